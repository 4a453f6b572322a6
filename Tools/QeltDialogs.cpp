/*
 * Routes each message box to the redirect hook, an own form or a standard dialog, in that order;
 * text prompts go the same way except that a set hook answers them with false. The hook is tested
 * before the thread check and so also runs on worker threads, while the backend's dialogs are
 * reached only after CheckMainThread has passed. A missing standard dialog raises an exception,
 * but a missing sound or window slot just means that nothing happens.
 */
#include "Tools/QeltDialogs.h"

#include <unistd.h>

#include "platform/Exception.h"

namespace QeltDialogs {

TMessageDlgHook MessageDlgHook;
bool UseStandardDialogs = true;

namespace {
// A local static is built on first use, so a backend can be installed even from another unit's
// static initialisation.
TDialogBackend& Backend() {
  static TDialogBackend backend;
  return backend;
}

[[noreturn]] void NoBackend() { throw platform::Exception("No dialogs available in this program."); }
}  // namespace

void SetDialogBackend(TDialogBackend backend) { Backend() = std::move(backend); }
const TDialogBackend& DialogBackend() { return Backend(); }

void CheckMainThread(const std::string& Context) {
  // The main thread's id is the process id.
  if (gettid() != getpid())
    throw platform::Exception("Can call MessageDialog only in MainThread!\r\n" + Context);
}

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) {
  if (MessageDlgHook) return MessageDlgHook(Msg, DlgType, Buttons, HelpCtx);
  CheckMainThread(Msg);
  const auto& b = Backend();
  if (!UseStandardDialogs && b.OwnMessageDlg) return b.OwnMessageDlg(Msg, DlgType, Buttons);
  if (!b.StandardMessageDlg) NoBackend();
  return b.StandardMessageDlg(Msg, DlgType, Buttons, HelpCtx);
}

int TitledMessageDlg(const std::string& Title, const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
  const auto& b = Backend();
  // In these cases the hook, the own form or the untitled standard box has to answer; MessageDlg
  // picks among them and checks the thread itself.
  if (MessageDlgHook || (!UseStandardDialogs && b.OwnMessageDlg) || !b.TitledMessageDlg)
    return MessageDlg(Msg, DlgType, Buttons);
  CheckMainThread(Msg);
  return b.TitledMessageDlg(Title, Msg, DlgType, Buttons);
}

bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value, bool Masked) {
  if (MessageDlgHook) return false;
  CheckMainThread("InputQuery " + Caption);
  const auto& b = Backend();
  // Answers go into a copy so that Value stays unchanged unless the user confirms.
  std::string answer = Value;
  bool ok;
  if (!UseStandardDialogs && b.OwnInputQuery) {
    ok = b.OwnInputQuery(Caption, Prompt, answer, Masked);
  } else {
    if (!b.StandardInputQuery) NoBackend();
    ok = b.StandardInputQuery(Caption, Prompt, answer, Masked);
  }
  if (ok) Value = std::move(answer);
  return ok;
}

std::string DialogSoundName(TMsgDlgType DlgType) {
  switch (DlgType) {
    case mtWarning: return "SYSTEMDEFAULT";
    case mtError: return "SYSTEMEXCLAMATION";
    case mtInformation: return "SYSTEMASTERISK";
    case mtConfirmation: return "SYSTEMQUESTION";
    case mtCustom: break;
  }
  return {};
}

void PlayDialogSound(TMsgDlgType DlgType) {
  std::string name = DialogSoundName(DlgType);
  if (!name.empty() && Backend().PlaySound) Backend().PlaySound(name);
}

void CenterFormOnWindow(TFormPlacement& Form, TWindowHandle Wnd) {
  // An exception from a backend call ends here, and the form is changed only once the rectangle is
  // known, so it is still untouched then.
  try {
    const auto& b = Backend();
    if (Wnd == 0 && b.ActiveWindow) Wnd = b.ActiveWindow();
    TRect r;
    if (Wnd <= 0 || !b.WindowRect || !b.WindowRect(Wnd, r)) return;
    if (Form.Position != poDesigned && Form.Position != poDefaultPosOnly && Form.Position != poDefaultSizeOnly)
      Form.Position = poDefaultPosOnly;  // so that showing the form does not place it again
    // A window from 100 to 500 and a form 300 wide give 400 / 2 + 100 - 150 = 150. A form wider
    // than the window starts to the left of it.
    Form.Left = (r.Right - r.Left) / 2 + r.Left - Form.Width / 2;
    Form.Top = (r.Bottom - r.Top) / 2 + r.Top - Form.Height / 2;
  } catch (...) {
  }
}

}  // namespace QeltDialogs

// Constant initialisation makes these null before any static constructor runs, so the functions
// below can be called that early.
TLiveTourTargetEvent LiveTourBeforeShowHook = nullptr;
TLiveTourTargetEvent LiveTourAfterCloseHook = nullptr;
TLiveTourResultEvent LiveTourResultHook = nullptr;

void LiveTourBeforeShow(ILiveTourTarget* Target) {
  if (LiveTourBeforeShowHook) LiveTourBeforeShowHook(Target);
}
void LiveTourAfterClose(ILiveTourTarget* Target) {
  if (LiveTourAfterCloseHook) LiveTourAfterCloseHook(Target);
}
void LiveTourResult(ILiveTourTarget* Target, int Index, int Extra) {
  if (LiveTourResultHook) LiveTourResultHook(Target, Index, Extra);
}
