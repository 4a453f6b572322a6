#pragma once
// The extractor of the update engine: after a complete unpacking it writes the hand-over file
// pravlo.xml into the program folder, from which the update helper Pravlo learns what to
// install, and deletes the archive.
#include <string>

#include "update/_TarGzExtractor.h"

class TPravloTarGzExtractor : public TTarGzExtractor {
 public:
  // The program folder; kept with one trailing '/' (an empty text stays empty).
  const std::string& ApplicationRootPath() const { return applicationRootPath_; }
  void SetApplicationRootPath(const std::string& value);
  // The program the helper starts after installing.
  const std::string& FileToStart() const { return fileToStart_; }
  void SetFileToStart(const std::string& value) { fileToStart_ = value; }
  bool SaveParameters() const { return saveParameters_; }
  void SetSaveParameters(bool value) { saveParameters_ = value; }
  // Restart parameters, each followed by one blank.
  const std::string& Params() const { return params_; }
  void SetParams(const std::string& value) { params_ = value; }
  // "German" or "English"; written only when not empty.
  const std::string& Language() const { return language_; }
  void SetLanguage(const std::string& value) { language_ = value; }
  bool WriteParamFile() const { return writeParamFile_; }
  void SetWriteParamFile(bool value) { writeParamFile_ = value; }

  // Unpacks, then writes the hand-over file when SaveParameters is set, then deletes the
  // archive. A failed or aborted unpacking raises before anything is handed over.
  void Execute() override;
  // False when there was no archive to delete.
  bool DeleteArchive();
  // Whether `text` occurs, case-sensitively, in an entry name.
  bool ContainsFile(const std::string& text) const;
  // Section "Pravlo" of ApplicationRootPath + "pravlo.xml": its keys are rewritten where they
  // stand, other keys and sections stay. The file is replaced in one step; then the extract
  // folder it named before, an update never installed, is removed.
  void SaveParameterFile();

 private:
  std::string applicationRootPath_;
  std::string fileToStart_;
  bool saveParameters_ = false;
  std::string params_;
  std::string language_;
  bool writeParamFile_ = false;
};

// Whether a new file can be created in `folder`. Probes with a file of a new, unique name that
// is removed again, so an existing file (or a link planted under the probe's name) is never
// touched. Never raises.
bool CheckWriteAccess(const std::string& folder);
