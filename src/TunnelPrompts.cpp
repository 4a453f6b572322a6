/*
 * Shows each question or message of the tunnel code as one box of the dialog wrappers and reduces
 * the box's result to the answer the caller acts on; the one lasting state is the wrappers' global
 * hook, which the last function replaces.
 */
#include "src/TunnelPrompts.h"

#include <iostream>

#include "Tools/QeltDialogs.h"
#include "platform/Exception.h"

namespace dlg = QeltDialogs;

// Gives back a reference to the owner's object, so a caller can ask at once without a null test;
// ownership does not move.
ITunnelPrompts& GivenPrompts(ITunnelPrompts* prompts, const char* owner) {
  if (!prompts) throw platform::Exception(std::string(owner) + " has no prompts to ask the user with");
  return *prompts;
}

// An unlisted result counts as a refusal: the hook's mrCancel, for example, reaches default and
// gives Abort, so no host key is accepted unattended.
ITunnelPrompts::THostKeyAnswer TDialogPrompts::HostKeyAnswer(int modalResult) {
  switch (modalResult) {
    case dlg::mrYes: return THostKeyAnswer::Store;
    case dlg::mrNo: return THostKeyAnswer::Once;
    default: return THostKeyAnswer::Abort;  // Abort, or the box closed some other way
  }
}

ITunnelPrompts::THostKeyAnswer TDialogPrompts::HostKey(const std::string& text) {
  return HostKeyAnswer(dlg::MessageDlg(text, dlg::mtWarning, {dlg::mbYes, dlg::mbNo, dlg::mbAbort}, 0));
}

bool TDialogPrompts::PassPhrase(const std::string& prompt, std::string& passphrase) {
  return dlg::InputQuery("Passphrase", prompt, passphrase, true);
}

bool TDialogPrompts::Confirm(const std::string& question) {
  return dlg::MessageDlg(question, dlg::mtConfirmation, {dlg::mbYes, dlg::mbNo, dlg::mbCancel}, 0) == dlg::mrYes;
}

void TDialogPrompts::Information(const std::string& message) {
  dlg::MessageDlg(message, dlg::mtInformation, {dlg::mbOK}, 0);
}

void TDialogPrompts::Error(const std::string& title, const std::string& message) {
  // Without a title the plain call is used, which leaves the caption to the wrappers.
  if (title.empty())
    dlg::MessageDlg(message, dlg::mtError, {dlg::mbOK}, 0);
  else
    dlg::TitledMessageDlg(title, message, dlg::mtError, {dlg::mbOK});
}

void TDialogPrompts::CancelEveryBoxFromNowOn() {
  // The lambda captures nothing, so it stays valid after any prompts object is gone.
  dlg::MessageDlgHook = [](const std::string& text, dlg::TMsgDlgType, dlg::TMsgDlgButtons, int) {
    std::cerr << "Tessaro: " << text << "\n";
    return int(dlg::mrCancel);
  };
}
