#pragma once
// What the tunnel engine and the tunnel model ask the user, or tell them, while they work: the
// host-key question, a key's pass phrase when no password event answers it, and error boxes.
// Their owner sets the prompts: the main window the program's boxes, tests a scripted set. The
// password event of the model stays as it is.
#include <string>

class ITunnelPrompts {
 public:
  enum class THostKeyAnswer { Store, Once, Abort };

  virtual ~ITunnelPrompts() = default;
  // plink does not know the host key (or it changed): store it, accept it once, or give up.
  virtual THostKeyAnswer HostKey(const std::string& text) = 0;
  // A key's pass phrase; false when the user cancels.
  virtual bool PassPhrase(const std::string& prompt, std::string& passphrase) = 0;
  // An error box; an empty title is the program's.
  virtual void Error(const std::string& title, const std::string& message) = 0;
};

// The boxes of the dialog wrappers (Tools/QeltDialogs.h), as windows show them.
class TDialogPrompts : public ITunnelPrompts {
 public:
  THostKeyAnswer HostKey(const std::string& text) override;
  bool PassPhrase(const std::string& prompt, std::string& passphrase) override;
  void Error(const std::string& title, const std::string& message) override;
};

// The prompts of an engine or model whose owner set none: the dialog wrappers' boxes.
ITunnelPrompts& DefaultTunnelPrompts();
