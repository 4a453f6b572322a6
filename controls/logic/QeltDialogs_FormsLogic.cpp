/*
 * Holds the parts of the message and input dialogs that need no window: captions, button tables,
 * text splitting, size and position arithmetic, and the answers tour actions give about dialog
 * elements. ButtonKind is the central table; ButtonKinds yields indexes into it and
 * IndexOfModalResult searches it. The tour actions get their element data from a view object.
 */
#include "controls/logic/QeltDialogs_FormsLogic.h"

#include <algorithm>

#include "platform/Convert.h"
#include "platform/UnicodeText.h"

namespace QeltDialogForms {

using namespace QeltDialogs;

std::string TypeCaption(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return "Warnung";
    case mtError: return "Fehler";
    case mtInformation: return "Informationen";
    case mtConfirmation: return "Bestätigung";
    case mtCustom: break;
  }
  return {};
}

// The order of the entries must match TMsgDlgBtn, because ButtonKinds uses the enum's values as
// indexes. The index is not checked and must lie in 0 to kButtonKinds - 1.
const TButtonKind& ButtonKind(int index) {
  static const TButtonKind kinds[kButtonKinds] = {
      {"&Ja", mrYes},         {"&Nein", mrNo},         {"OK", mrOk},           {"Abbrechen", mrCancel},
      {"&Abbrechen", mrAbort}, {"&Wiederholen", mrRetry}, {"&Ignorieren", mrIgnore}, {"&Alle", mrAll},
      {"&Alle Nein", mrNoToAll}, {"A&lle Ja", mrYesToAll}, {"&Hilfe", mrNone},    {"&Schliessen", mrClose},
  };
  return kinds[index];
}

std::vector<int> ButtonKinds(TMsgDlgButtons buttons) {
  std::vector<int> kinds;
  for (int i = 0; i < kButtonKinds; ++i)
    if (buttons.Contains(static_cast<TMsgDlgBtn>(i))) kinds.push_back(i);
  return kinds;
}

// CR, LF and CR LF each end one line, and empty lines inside the text are kept: "a\r\nb\n\nc"
// gives "a", "b", "" and "c".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      // A moved-from string has an unspecified value, so it is cleared before reuse.
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // A text ending in a line break has no empty last line, as in a string list.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// The given width is a minimum that text or buttons can only raise; the height depends on the
// number of lines alone.
TSize FitToText(const std::vector<std::string>& lines, const TTextWidth& textWidth, int width, int buttonCount) {
  const int height = (int(lines.size()) + 2) * kItemHeight + kControlsHeight + 40;
  int widest = 0;
  for (const auto& l : lines) widest = std::max(widest, textWidth(l));
  width = std::max(width, widest + kImageWidth + 80);
  // The row of buttons is centred with 5 pixels to spare on each side; a row wider than the
  // form would push its outer buttons off it.
  if (buttonCount > 0) width = std::max(width, (buttonCount - 1) * kButtonStep + kButtonWidth + 20);
  return {width, height};
}

std::vector<int> ButtonLefts(int count, int formWidth) {
  std::vector<int> lefts;
  // At the least width FitToText allows for the buttons, 20 pixels more than the row, the first
  // one starts at 20 / 2 - 5 = 5.
  const int left0 = (formWidth - ((count - 1) * kButtonStep + kButtonWidth)) / 2 - 5;
  for (int i = 0; i < count; ++i) lefts.push_back(left0 + i * kButtonStep);
  return lefts;
}

// The first match wins; mrNone finds the help button at index 10.
int IndexOfModalResult(int modalResult) {
  for (int i = 0; i < kButtonKinds; ++i)
    if (ButtonKind(i).ModalResult == modalResult) return i;
  return -1;
}

TRect PlaceOnScreen(TRect form, const TRect& screen) {
  // The size is cut to the screen first, since std::clamp needs its upper bound not below its
  // lower one. On a screen from 0 to 1000, a form from 900 to 1200 keeps its width of 300 and
  // moves to 700.
  const int w = std::min(RectWidth(form), RectWidth(screen));
  const int h = std::min(RectHeight(form), RectHeight(screen));
  const int left = std::clamp(form.Left, screen.Left, screen.Right - w);
  const int top = std::clamp(form.Top, screen.Top, screen.Bottom - h);
  return {left, top, left + w, top + h};
}

// An id that is no number gives -1.
std::int32_t TDialogTourAction::IndexOfElementId(IStringData* id) {
  return platform::StrToIntDef(platform::Utf16ToUtf8(StringDataToStr(id, true)), -1);
}

void TMessageDlgTourAction::DoGetElementRect(int index, TRect& rect) {
  if (!view_.ElementRect(index, rect)) rect = {};
}

void TMessageDlgTourAction::DoGetElementTexts(int index, std::string& caption, std::string& hint) {
  if (!view_.ElementCaption(index, caption)) caption.clear();
  hint.clear();
}

// Nothing counts as shown once the dialog has a result; before that, an element is shown if the
// view has a caption for it.
bool TMessageDlgTourAction::DoIsElementShown(int index) {
  if (view_.HasModalResult()) return false;
  std::string unused;
  return view_.ElementCaption(index, unused);
}

// Unlike the message dialog's version, this leaves the caller's rectangle as it was when the view
// has no such element.
void TInputQueryTourAction::DoGetElementRect(int index, TRect& rect) {
  TRect r;
  if (view_.ElementRect(index, r)) rect = r;
}

void TInputQueryTourAction::DoGetElementTexts(int index, std::string& caption, std::string& hint) {
  // Element 2 gets a fixed caption without asking the view.
  if (index == 2)
    caption = "Input";
  else if (!view_.ElementCaption(index, caption))
    caption.clear();
  hint.clear();
}

}  // namespace QeltDialogForms
