#pragma once
// What the tunnel engine and the tunnel model ask the user, or tell them, while they work: the
// host-key question, a key's pass phrase when no password event answers it, a confirmation,
// information and error boxes. Their owner must give them the prompts (the main window the
// program's boxes, tests a scripted set); asking without raises. The password event of the
// model stays as it is.
#include <string>

class ITunnelPrompts {
 public:
  enum class THostKeyAnswer { Store, Once, Abort };

  virtual ~ITunnelPrompts() = default;
  // plink does not know the host key (or it changed): store it, accept it once, or give up.
  virtual THostKeyAnswer HostKey(const std::string& text) = 0;
  // A key's pass phrase; false when the user cancels.
  virtual bool PassPhrase(const std::string& prompt, std::string& passphrase) = 0;
  // A question whose Yes goes on (No and Cancel do not).
  virtual bool Confirm(const std::string& question) = 0;
  virtual void Information(const std::string& message) = 0;
  // An error box; an empty title is the program's.
  virtual void Error(const std::string& title, const std::string& message) = 0;

  // A connect (cancellable) or a close of the tunnel `tunnel` waits on plink or the key agent.
  // WaitBegins and WaitEnds enclose the whole of it, prompts included, and may nest; Waiting is
  // called at least every ~10 ms meanwhile, so the owner's windows keep going, and returns false
  // once the user cancelled the connect. By default the wait blocks as it is.
  virtual void WaitBegins(const std::string& /*tunnel*/, bool /*cancellable*/) {}
  virtual bool Waiting() { return true; }
  virtual void WaitEnds() {}
};

// The prompts an owner gave; raises platform::Exception naming `owner` when it gave none.
ITunnelPrompts& GivenPrompts(ITunnelPrompts* prompts, const char* owner);

// The program's prompts: the boxes of the dialog wrappers (Tools/QeltDialogs.h), as windows
// show them, so the wrappers' hook and standard-dialog switch apply to them too.
class TDialogPrompts : public ITunnelPrompts {
 public:
  THostKeyAnswer HostKey(const std::string& text) override;
  bool PassPhrase(const std::string& prompt, std::string& passphrase) override;
  bool Confirm(const std::string& question) override;
  void Information(const std::string& message) override;
  void Error(const std::string& title, const std::string& message) override;

  // The desktop session ends: from now on every box of the program (these and the windows')
  // is answered with Cancel at once instead of waiting for the user; what it would say goes to
  // standard error.
  static void CancelEveryBoxFromNowOn();

 protected:
  // The answer a host-key box's modal result stands for: Abort, or the box closed any other way,
  // gives up.
  static THostKeyAnswer HostKeyAnswer(int modalResult);
};
