#pragma once
// What the framework's own message and input forms show and how they are laid out, free of Qt:
// captions of the message types, the button table, the text split, sizes fitted to the text,
// the button row, the result of closing without a button, placement on the screen, and the
// answers both forms give a guided tour.
#include <functional>
#include <string>
#include <vector>

#include "Tools/QeltDialogs.h"
#include "Tools/_LiveTourAction.h"
#include "controls/logic/_ControlTypes.h"

namespace QeltDialogForms {

using QeltDialogs::TMsgDlgButtons;
using QeltDialogs::TMsgDlgType;

// The message form as designed (its client area), and the pieces the sizes are built from.
constexpr int kDesignWidth = 298;
constexpr int kDesignHeight = 96;
constexpr int kItemHeight = 16;      // one line of text
constexpr int kControlsHeight = 31;  // the button strip
constexpr int kImageWidth = 53;      // the icon column
constexpr int kButtonWidth = 80;
constexpr int kButtonStep = 85;      // left edge to left edge

// The input form as designed.
constexpr int kInputWidth = 365;
constexpr int kInputHeight = 101;

// The caption of a message type ("" for mtCustom).
std::string TypeCaption(TMsgDlgType type);

struct TButtonKind {
  const char* Caption;  // with its accelerator
  int ModalResult;      // 0: the button does not close the form
};
// Indexed by TMsgDlgBtn.
const TButtonKind& ButtonKind(int index);
// The kinds of a set in the table's order.
std::vector<int> ButtonKinds(TMsgDlgButtons buttons);

// The lines of a message, split at CR LF, LF or CR.
std::vector<std::string> SplitLines(const std::string& text);

// The pixel width of a line in the form's text font.
using TTextWidth = std::function<int(const std::string& line)>;

// The form's size fitted to its lines: high enough for every line with room above and below,
// wide enough for the widest line beside the icon, never narrower than `width`, and wide enough
// for a row of `buttonCount` buttons.
TSize FitToText(const std::vector<std::string>& lines, const TTextWidth& textWidth, int width, int buttonCount);

// The left edges of a centred row of n buttons on a form of the given width.
std::vector<int> ButtonLefts(int count, int formWidth);

// The table index of the first kind with that modal result, -1 when none has it.
int IndexOfModalResult(int modalResult);

// The form's outer rectangle moved and, when it must, shrunk so that it lies on the screen area.
TRect PlaceOnScreen(TRect form, const TRect& screen);

// What the toolkit side tells a form's tour target.
struct TDialogTourView {
  std::function<std::string()> Caption;
  std::function<bool()> HasModalResult;
  // The element's client rectangle in screen coordinates; false when there is no such element.
  std::function<bool(int index, TRect& rect)> ElementRect;
  // The element's caption; false when there is no such element.
  std::function<bool(int index, std::string& caption)> ElementCaption;
};

// The tour target of a form: named after the form kind, element identifiers are the indexes as
// decimal text. It belongs to its form and is not reference counted.
class TDialogTourAction : public TCustomLiveTourAction {
 public:
  explicit TDialogTourAction(TDialogTourView view) : TCustomLiveTourAction(nullptr), view_(std::move(view)) {}
  void DoGetTargetCaption(std::string& caption) override { caption = view_.Caption(); }
  void DoGetElementId(int index, std::string& id) override { id = std::to_string(index); }
  std::int32_t IndexOfElementId(IStringData* id) override;

 protected:
  TDialogTourView view_;
};

// The message form: one element per button kind, found among the shown buttons.
class TMessageDlgTourAction : public TDialogTourAction {
 public:
  using TDialogTourAction::TDialogTourAction;
  void DoGetTargetName(std::string& name) override { name = "Globale_MSG_Dlg"; }
  int DoGetElementCount() override { return QeltDialogs::kButtonKinds; }
  void DoGetElementRect(int index, TRect& rect) override;
  void DoGetElementTexts(int index, std::string& caption, std::string& hint) override;
  bool DoIsElementShown(int index) override;
};

// The input form: OK (0), Cancel (1) and the edit field (2).
class TInputQueryTourAction : public TDialogTourAction {
 public:
  using TDialogTourAction::TDialogTourAction;
  void DoGetTargetName(std::string& name) override { name = "Globale_IQR_Dlg"; }
  int DoGetElementCount() override { return 3; }
  void DoGetElementRect(int index, TRect& rect) override;
  void DoGetElementTexts(int index, std::string& caption, std::string& hint) override;
  bool DoIsElementShown(int) override { return !view_.HasModalResult(); }
};

}  // namespace QeltDialogForms
