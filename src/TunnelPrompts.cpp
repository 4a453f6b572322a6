#include "src/TunnelPrompts.h"

#include "Tools/QeltDialogs.h"

namespace dlg = QeltDialogs;

ITunnelPrompts::THostKeyAnswer TDialogPrompts::HostKey(const std::string& text) {
  switch (dlg::MessageDlg(text, dlg::mtWarning, {dlg::mbYes, dlg::mbNo, dlg::mbAbort}, 0)) {
    case dlg::mrYes: return THostKeyAnswer::Store;
    case dlg::mrNo: return THostKeyAnswer::Once;
    default: return THostKeyAnswer::Abort;  // Abort, or the box closed some other way
  }
}

bool TDialogPrompts::PassPhrase(const std::string& prompt, std::string& passphrase) {
  return dlg::InputQuery("Passphrase", prompt, passphrase, true);
}

void TDialogPrompts::Error(const std::string& title, const std::string& message) {
  if (title.empty())
    dlg::MessageDlg(message, dlg::mtError, {dlg::mbOK}, 0);
  else
    dlg::TitledMessageDlg(title, message, dlg::mtError, {dlg::mbOK});
}

ITunnelPrompts& DefaultTunnelPrompts() {
  static TDialogPrompts prompts;
  return prompts;
}
