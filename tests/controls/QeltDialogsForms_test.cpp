/*
 * Checks the dialog logic that needs no window: the tables of captions and results, line
 * splitting, form size, button row, placement on the screen and the answers given to a tour. Text
 * width comes from a measuring function passed in, and the tour actions read their form through
 * callbacks, so plain numbers and lambdas replace fonts and widgets. The size and row calculations
 * belong together: the width from FitToText is what ButtonLefts centres the row on.
 */
#include <gtest/gtest.h>

#include "controls/logic/QeltDialogs_FormsLogic.h"
#include "platform/UnicodeText.h"

using namespace QeltDialogForms;
using namespace QeltDialogs;

namespace {
// Every character 10 pixels wide, so a line's width is plain to see.
int TenPerChar(const std::string& line) { return int(line.size()) * 10; }

// Converts to UTF-8 so that the answers compare directly with the narrow literals used here.
std::string Str(const TIntf<IStringData>& s) { return platform::Utf16ToUtf8(StringDataToStr(s.get(), false)); }
}  // namespace

TEST(QeltDialogsForms, TablesOfTypesAndButtons) {
  EXPECT_EQ(TypeCaption(mtWarning), "Warnung");
  EXPECT_EQ(TypeCaption(mtError), "Fehler");
  EXPECT_EQ(TypeCaption(mtInformation), "Informationen");
  EXPECT_EQ(TypeCaption(mtConfirmation), "Bestätigung");
  EXPECT_EQ(TypeCaption(mtCustom), "");
  struct {
    // Rows are looked up by kind, so their order in this table does not matter. Cancel and Abort
    // share a word and differ only in the accelerator mark.
    TMsgDlgBtn kind;
    std::string caption;
    int result;
  } rows[] = {{mbYes, "&Ja", mrYes},           {mbNo, "&Nein", mrNo},
              {mbOK, "OK", mrOk},              {mbCancel, "Abbrechen", mrCancel},
              {mbAbort, "&Abbrechen", mrAbort}, {mbRetry, "&Wiederholen", mrRetry},
              {mbIgnore, "&Ignorieren", mrIgnore}, {mbAll, "&Alle", mrAll},
              {mbNoToAll, "&Alle Nein", mrNoToAll}, {mbYesToAll, "A&lle Ja", mrYesToAll},
              {mbHelp, "&Hilfe", mrNone},      {mbClose, "&Schliessen", mrClose}};
  for (const auto& r : rows) {
    EXPECT_EQ(ButtonKind(r.kind).Caption, r.caption);
    EXPECT_EQ(ButtonKind(r.kind).ModalResult, r.result) << r.caption;
  }
  // The kinds come back in ascending order, whatever order the set was written in.
  EXPECT_EQ(ButtonKinds({mbClose, mbYes, mbCancel}), (std::vector<int>{0, 3, 11}));
  EXPECT_EQ(IndexOfModalResult(mrCancel), 3);
  EXPECT_EQ(IndexOfModalResult(mrClose), 11);
  // Help is the kind without a result of its own, so mrNone finds index 10; a result that no kind
  // has gives -1.
  EXPECT_EQ(IndexOfModalResult(mrNone), 10);
  EXPECT_EQ(IndexOfModalResult(99), -1);
}

TEST(QeltDialogsForms, SplitsAtEveryKindOfLineBreak) {
  // "\r\n" counts as one break, otherwise an empty line would appear between "a" and "b".
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  // A break at the end finishes the last line and does not begin another, whereas an empty line in
  // the middle is kept.
  EXPECT_EQ(SplitLines("a\r\n"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(SplitLines("\n"), (std::vector<std::string>{""}));
  // Empty text has no lines at all, unlike a single break, which yields one empty line.
  EXPECT_TRUE(SplitLines("").empty());
}

TEST(QeltDialogsForms, FitToTextSizes) {
  // Three lines: (3 + 2) * 16 + 31 + 40.
  EXPECT_EQ(FitToText({"a", "b", "c"}, TenPerChar, kDesignWidth, 1), (TSize{kDesignWidth, 151}));
  // The widest line of 300 pixels widens the form to 300 + 53 + 80; a short one leaves it.
  EXPECT_EQ(FitToText({"x", std::string(30, 'w')}, TenPerChar, kDesignWidth, 3).cx, 433);
  // Five characters need 50 + 53 + 80 = 183 pixels, so the starting width stands.
  EXPECT_EQ(FitToText({"short"}, TenPerChar, kDesignWidth, 3).cx, kDesignWidth);
  // Never narrower than the width it has.
  EXPECT_EQ(FitToText({"short"}, TenPerChar, 500, 1).cx, 500);
  // Twelve buttons need 11 * 85 + 80 plus 10 on each side.
  EXPECT_EQ(FitToText({"short"}, TenPerChar, kDesignWidth, 12).cx, 1015 + 20);
  // With no lines the two extra line heights remain: 32 + 31 + 40 = 103.
  EXPECT_EQ(FitToText({}, TenPerChar, kDesignWidth, 0), (TSize{kDesignWidth, 2 * 16 + 31 + 40}));
}

TEST(QeltDialogsForms, ButtonRowIsCentred) {
  // Three buttons take 2 * 85 + 80 = 250 pixels. Half of the remaining 183 is 91, less 5 gives 86,
  // and each further button starts 85 later.
  EXPECT_EQ(ButtonLefts(3, 433), (std::vector<int>{86, 171, 256}));
  EXPECT_EQ(ButtonLefts(1, 298), (std::vector<int>{104}));  // (298 - 80) / 2 - 5
  EXPECT_EQ(ButtonLefts(2, 299), (std::vector<int>{62, 147}));  // 134 / 2
  EXPECT_EQ(ButtonLefts(2, 100), (std::vector<int>{-37, 48}));  // -65 / 2 rounds toward zero
  EXPECT_TRUE(ButtonLefts(0, 298).empty());
  // The widest row on the form FitToText makes for it starts 5 pixels in.
  const int w = FitToText({"x"}, TenPerChar, kDesignWidth, 12).cx;
  EXPECT_EQ(ButtonLefts(12, w).front(), 5);
  // The last button starts at 5 + 11 * 85 = 940 and ends at 1020 of 1035. The shift of 5 to the
  // left is why 15 pixels remain on the right and only 5 on the left.
  EXPECT_EQ(ButtonLefts(12, w).back() + kButtonWidth, w - 15);
}

// A form that fits is moved and keeps its size: one 300 by 150 off the bottom right goes to 1024 -
// 300 = 724 and 768 - 150 = 618. A side longer than the screen is cut to the screen's length.
TEST(QeltDialogsForms, FormIsPlacedOnTheScreen) {
  const TRect screen{0, 0, 1024, 768};
  struct {
    TRect form, expected;
  } cases[] = {
      {{100, 100, 400, 250}, {100, 100, 400, 250}},       // inside: unchanged
      {{-50, -20, 250, 130}, {0, 0, 300, 150}},            // off the top left
      {{900, 700, 1200, 850}, {724, 618, 1024, 768}},      // off the bottom right
      {{-300, 10, 1700, 110}, {0, 10, 1024, 110}},         // wider than the screen
      {{10, -500, 110, 1500}, {10, 0, 110, 768}},          // higher than the screen
  };
  for (const auto& c : cases) {
    const TRect r = PlaceOnScreen(c.form, screen);
    EXPECT_EQ((std::vector<int>{r.Left, r.Top, r.Right, r.Bottom}),
              (std::vector<int>{c.expected.Left, c.expected.Top, c.expected.Right, c.expected.Bottom}));
  }
  // A screen area that does not start at 0.
  const TRect r = PlaceOnScreen({0, 0, 100, 100}, {1024, 30, 2048, 798});
  // The form moves to the area's own corner, so the limits must come from its Left and Top and not
  // from 0.
  EXPECT_EQ(r.Left, 1024);
  EXPECT_EQ(r.Top, 30);
}

namespace {
// A message form showing Yes and Close, as its tour target sees it.
struct FakeForm {
  // The view reads this through the captured pointer at each call, so a change made after the
  // action was built still takes effect. The form must outlive the view for the same reason.
  bool closed = false;
  // The callbacks give the title, whether the form is closed, and the rectangle and caption of an
  // element. Returning false means there is no such button and leaves the output parameter
  // untouched.
  TDialogTourView View() {
    return {[] { return std::string("Bestätigung"); }, [this] { return closed; },
            [](int i, TRect& r) {
              if (i != mbYes && i != mbClose) return false;
              r = {i, 10, i + 80, 35};
              return true;
            },
            [](int i, std::string& c) {
              if (i != mbYes && i != mbClose) return false;
              c = ButtonKind(i).Caption;
              return true;
            }};
  }
};
}  // namespace

TEST(QeltDialogsForms, MessageFormTourAnswersReachEveryButtonKind) {
  FakeForm form;
  TMessageDlgTourAction action(form.View());
  ILiveTourTarget& t = action;
  EXPECT_EQ(Str(t.GetTargetName()), "Globale_MSG_Dlg");
  EXPECT_EQ(Str(t.GetTargetCaption()), "Bestätigung");
  ASSERT_EQ(t.GetElementCount(), 12);  // the Close button (11) is one of them
  EXPECT_TRUE(t.IsElementShown(mbClose));
  EXPECT_TRUE(t.IsElementShown(mbYes));
  EXPECT_FALSE(t.IsElementShown(mbNo));
  // Filled with 7 so that a rectangle set to zero can be told from one that was never written.
  TRect r{7, 7, 7, 7};
  t.GetElementRect(mbClose, r);
  EXPECT_EQ(r.Left, 11);
  // For a kind without a button the message action clears the rectangle, so the values of the
  // Close button do not linger.
  t.GetElementRect(mbNo, r);
  EXPECT_EQ((std::vector<int>{r.Left, r.Top, r.Right, r.Bottom}), (std::vector<int>{0, 0, 0, 0}));
  TIntf<IStringData> caption, hint;
  t.GetElementTexts(mbClose, caption, hint);
  EXPECT_EQ(Str(caption), "&Schliessen");
  EXPECT_EQ(Str(hint), "");
  // The caption still holds "&Schliessen" from the call above and must be emptied.
  t.GetElementTexts(mbNo, caption, hint);
  EXPECT_EQ(Str(caption), "");
  // An element's id is its index written in decimal; text that is no such number gives -1 on the
  // way back.
  EXPECT_EQ(Str(t.GetElementId(11)), "11");
  EXPECT_EQ(t.IndexOfElementId(new TStringData(u"11")), 11);
  EXPECT_EQ(t.IndexOfElementId(new TStringData(u"Yes")), -1);
  EXPECT_EQ(t.GetElementNumber(3), 0);
  bool a = true, b = true;
  EXPECT_FALSE(t.QueryOptions(0, a, b));
  TIntf<IStringData> first, second;
  EXPECT_EQ(t.QueryTexts(0, first, second), 0);
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  form.closed = true;  // once the form has a modal result nothing is shown
  EXPECT_FALSE(t.IsElementShown(mbYes));
}

TEST(QeltDialogsForms, InputFormTourAnswers) {
  bool closed = false;
  TInputQueryTourAction action({[] { return std::string("Name"); }, [&] { return closed; },
                                [](int i, TRect& r) {
                                  // Element 2, the input field, has a rectangle but gets no
                                  // caption from the callback below.
                                  if (i < 0 || i > 2) return false;
                                  r = {i, 0, i + 1, 1};
                                  return true;
                                },
                                [](int i, std::string& c) {
                                  if (i == 0) c = "Ok";
                                  if (i == 1) c = "Abbrechen";
                                  return i == 0 || i == 1;
                                }});
  ILiveTourTarget& t = action;
  EXPECT_EQ(Str(t.GetTargetName()), "Globale_IQR_Dlg");
  EXPECT_EQ(Str(t.GetTargetCaption()), "Name");
  EXPECT_EQ(t.GetElementCount(), 3);
  TIntf<IStringData> caption, hint;
  // "Input" is supplied by the action itself, since the callback returns false for 2; index 3 has
  // no text from either.
  const char* expected[] = {"Ok", "Abbrechen", "Input", ""};
  for (int i = 0; i < 4; ++i) {
    t.GetElementTexts(i, caption, hint);
    EXPECT_EQ(Str(caption), expected[i]);
  }
  TRect r{7, 7, 7, 7};
  t.GetElementRect(5, r);  // another index leaves the rectangle as it was
  EXPECT_EQ(r.Left, 7);
  t.GetElementRect(2, r);
  EXPECT_EQ(r.Left, 2);
  // The index is not checked here: the answer depends only on whether the form is closed.
  EXPECT_TRUE(t.IsElementShown(9));
  closed = true;
  EXPECT_FALSE(t.IsElementShown(0));
}
