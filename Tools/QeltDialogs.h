#pragma once
// The one way every window and engine shows a message box or asks for one line of text.
// On top of the toolkit's dialogs it adds a redirect hook that takes over all message boxes,
// a guard that refuses dialogs outside the main thread, and the switch to the framework's own
// forms. The dialogs themselves are reached through a backend that the Qt side installs
// (controls/QeltDialogsQt.h), so engines using this unit stay free of Qt.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace QeltDialogs {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn {
  mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose
};
constexpr int kButtonKinds = 12;

// A set of buttons, bit n for button kind n.
class TMsgDlgButtons {
 public:
  constexpr TMsgDlgButtons() = default;
  constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
    for (auto b : buttons) bits_ |= static_cast<std::uint16_t>(1u << b);
  }
  constexpr bool Contains(TMsgDlgBtn b) const { return (bits_ >> b) & 1u; }
  constexpr std::uint16_t Bits() const { return bits_; }
  constexpr bool operator==(const TMsgDlgButtons&) const = default;

 private:
  std::uint16_t bits_ = 0;
};

// Modal results of a message box.
enum TModalResult {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
  mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11
};

using TMessageDlgHook =
    std::function<int(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx)>;
using TInputQueryFunc =
    std::function<bool(const std::string& Caption, const std::string& Prompt, std::string& Value, bool Masked)>;

// Redirect hook: when set it answers every message box (from any thread) and text prompts
// return false without asking.
extern TMessageDlgHook MessageDlgHook;
// True: the toolkit's dialogs; false: the framework's own message and input forms.
extern bool UseStandardDialogs;

// Window handles as plain numbers (0: none); the backend knows what they stand for.
using TWindowHandle = std::intptr_t;
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// What the toolkit side provides. Own-form slots left empty fall back to the standard ones.
struct TDialogBackend {
  TMessageDlgHook StandardMessageDlg;
  TInputQueryFunc StandardInputQuery;
  std::function<int(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons)> OwnMessageDlg;
  // A standard message box with a title of its own; unset: StandardMessageDlg.
  std::function<int(const std::string& Title, const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons)>
      TitledMessageDlg;
  TInputQueryFunc OwnInputQuery;
  std::function<void(const std::string& SoundName)> PlaySound;  // returns at once
  std::function<TWindowHandle()> ActiveWindow;
  std::function<bool(TWindowHandle, TRect&)> WindowRect;  // screen rectangle of the window
};
void SetDialogBackend(TDialogBackend backend);
const TDialogBackend& DialogBackend();

// Shows a message box and returns the modal result of the pressed button.
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx = 0);
// MessageDlg whose title says what the box is about (the title of its type when empty). The
// redirect hook and the own forms get the message alone.
int TitledMessageDlg(const std::string& Title, const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons);
// Asks for one line prefilled with Value: true and the new Value when confirmed, else false
// and Value unchanged. Masked hides what is typed (pass phrases).
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value, bool Masked = false);

// Raises platform::Exception when the caller is not the program's main thread.
void CheckMainThread(const std::string& Context);

// The system sound of a message type ("" for mtCustom), and playing it without waiting.
std::string DialogSoundName(TMsgDlgType DlgType);
void PlayDialogSound(TMsgDlgType DlgType);

// Where a form is placed when it is shown.
enum TPosition {
  poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
  poMainFormCenter, poOwnerFormCenter
};
struct TFormPlacement {
  TPosition Position = poDesigned;
  int Left = 0, Top = 0, Width = 0, Height = 0;
};
// Moves the form to the centre of window Wnd (the active window when 0). Never fails: when
// there is no such window the form stays as it is.
void CenterFormOnWindow(TFormPlacement& Form, TWindowHandle Wnd);

}  // namespace QeltDialogs

// Tour hooks through which an outside guide could follow the own forms and menus: what is
// shown, what the user answered. Unset unless a guide sets them.
struct ILiveTourTarget;
using TLiveTourTargetEvent = void (*)(ILiveTourTarget* Target);
using TLiveTourResultEvent = void (*)(ILiveTourTarget* Target, int Index, int Extra);
extern TLiveTourTargetEvent LiveTourBeforeShowHook;
extern TLiveTourTargetEvent LiveTourAfterCloseHook;
extern TLiveTourResultEvent LiveTourResultHook;
void LiveTourBeforeShow(ILiveTourTarget* Target);
void LiveTourAfterClose(ILiveTourTarget* Target);
void LiveTourResult(ILiveTourTarget* Target, int Index, int Extra);
