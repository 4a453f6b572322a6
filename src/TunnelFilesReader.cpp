#include "src/TunnelFilesReader.h"

#include <filesystem>

#include "Tools/_IniFile.h"
#include "src/_ClientList.h"

TTunnelFilesReader::TTunnelFilesReader(const std::string& programFile) {
  const std::filesystem::path file = std::filesystem::absolute(programFile);
  const std::string registryFile = TClientList::DefaultRegistryFile();
  std::error_code ec;
  if (!registryFile.empty() && std::filesystem::exists(registryFile, ec)) return;
  const std::string settingsFile = std::filesystem::path(file).replace_extension(".ini").string();
  started_ = true;
  list_ = std::make_unique<TClientList>();
  list_->ProgramDir = file.parent_path().string() + "/";
  list_->Prompts = &kept_;
  list_->Lang = &texts_;
  thread_ = std::thread([this, settingsFile] {
    try {
      // The window's settings file, as the window reads it: the language of the messages, the
      // pass phrase of the stored passwords and the bound of a tunnel file.
      TIniFile ini(settingsFile);
      texts_.SetLanguage(TLanguageDispatcher::English);  // also for a number that is no language
      texts_.SetLanguage(ini.ReadInteger("Global", "Language", TLanguageDispatcher::English));
      const std::string phrase = ini.ReadString("Global", "TunnelPassPhrase", "");
      list_->PassPhrase = [phrase] { return phrase; };
      list_->FileSizeLimit = TClientList::FileSizeLimitOf(ini);
      // This thread alone: it already runs beside the window's, and helpers of its own slow the
      // window's set-up more than they speed the reading.
      list_->LoadFromFiles(TClientList::TReadAhead::OnThisThreadOnly);
    } catch (...) {
      error_ = std::current_exception();
    }
  });
}

TTunnelFilesReader::~TTunnelFilesReader() {
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<TClientList> TTunnelFilesReader::Take(ITunnelPrompts& prompts) {
  if (thread_.joinable()) thread_.join();
  for (const auto& [title, message] : kept_.errors) prompts.Error(title, message);
  kept_.errors.clear();
  if (list_) {
    list_->Prompts = nullptr;
    list_->Lang = nullptr;
    list_->PassPhrase = nullptr;
  }
  return std::move(list_);
}
