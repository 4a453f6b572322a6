#pragma once
// The tunnel files of the program folder, read on a thread of their own while the main window
// builds its controls. The list read is handed over whole once the thread is done, so the model
// is only ever used by one thread at a time; the error boxes the reading would have shown are
// kept and shown by the window, in order.
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Tools/_TextTable.h"
#include "src/TunnelPrompts.h"

class TClientList;

class TTunnelFilesReader {
 public:
  // Starts reading the tunnel files beside programFile. Not when an older version's store is
  // there: what it holds is taken over at start, and the files are then read only when it held
  // nothing (on the window's thread, as ever).
  explicit TTunnelFilesReader(const std::string& programFile);
  ~TTunnelFilesReader();  // waits for the thread
  TTunnelFilesReader(const TTunnelFilesReader&) = delete;
  TTunnelFilesReader& operator=(const TTunnelFilesReader&) = delete;

  bool Started() const { return started_; }
  // Waits for the thread, shows the error boxes met on prompts and hands the list over
  // (nullptr when nothing was started).
  std::unique_ptr<TClientList> Take(ITunnelPrompts& prompts);
  // The error that ended the reading early, if one did (the list holds what was read before).
  std::exception_ptr Error() const { return error_; }

 private:
  // Error boxes, kept for later. Reading files asks no other question.
  class TKeptPrompts : public ITunnelPrompts {
   public:
    THostKeyAnswer HostKey(const std::string&) override { return THostKeyAnswer::Abort; }
    bool PassPhrase(const std::string&, std::string&) override { return false; }
    bool Confirm(const std::string&) override { return false; }
    void Information(const std::string&) override {}
    void Error(const std::string& title, const std::string& message) override { errors.emplace_back(title, message); }
    std::vector<std::pair<std::string, std::string>> errors;
  };

  std::unique_ptr<TClientList> list_;
  TKeptPrompts kept_;
  TTextTable texts_;  // only its language: the one the settings give the window
  std::exception_ptr error_;
  bool started_ = false;
  std::thread thread_;
};
