/*
 * Drives the message and input dialogs as real widgets, with simulated keys and mouse clicks, and
 * checks the value returned, the layout and what the tour hooks hear. A test that opens a dialog
 * by MessageDlg or InputQuery first gives WhenShown a callback, which receives the shown form and
 * answers it; the checks on the result follow once the call returns. Layout tests prepare a form
 * directly instead. The hooks write to one shared list, which the fixture and the table loops
 * clear, so the order of the calls can be compared as well.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTest>

#include "controls/QeltDialogsQt.h"
#include "controls/QeltDialogs_InputQuery.h"
#include "controls/QeltDialogs_MessageDlg.h"
#include "tests/fixtures/QtTestApp.h"
#include "tests/fixtures/gui/WhenShown.h"
#include "platform/UnicodeText.h"

using namespace QeltDialogs;
using namespace QeltDialogForms;
using testing_support::WhenShown;

namespace {
// What the tour hooks were told, as "show", "result <index>", "close".
std::vector<std::string> tourCalls;
void OnShow(ILiveTourTarget*) { tourCalls.push_back("show"); }
void OnClose(ILiveTourTarget*) { tourCalls.push_back("close"); }
// A non-zero extra changes the recorded text, so it fails the comparison in tests that expect a
// plain "result <index>".
void OnResult(ILiveTourTarget*, int index, int extra) {
  tourCalls.push_back("result " + std::to_string(index) + (extra ? " extra" : ""));
}

// The own forms switched on and the tour hooks recording, for one test.
class OwnForms : public ::testing::Test {
 protected:
  // The application must exist before a widget is made. The dialog switch and the three hooks are
  // global state, so what is set here has to be undone in TearDown.
  void SetUp() override {
    testing_support::TestApplication();
    InstallQtDialogs();
    UseStandardDialogs = false;
    tourCalls.clear();
    LiveTourBeforeShowHook = OnShow;
    LiveTourAfterCloseHook = OnClose;
    LiveTourResultHook = OnResult;
  }
  // Runs after a failed assertion in the test body too, so a later test does not inherit the hooks
  // or the switched-on forms.
  void TearDown() override {
    UseStandardDialogs = true;
    LiveTourBeforeShowHook = nullptr;
    LiveTourAfterCloseHook = nullptr;
    LiveTourResultHook = nullptr;
  }
};

enum Answer { PressEsc, CloseBox, MouseYes, SpaceOnYes, ReturnOnClose, MouseClose, MouseHelpThenEsc };

// The point is relative to the button itself, just inside its top left corner.
void MouseClick(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5)); }

// Tab moves the focus until it reaches the widget, as a person would move it.
void TabTo(QWidget* form, QWidget* target) {
  // A widget has the focus only in an active window; without this wait hasFocus() could stay false
  // however often Tab is sent.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  // The limit of 20 turns an unreachable widget into a test failure instead of an endless loop.
  // Each Tab goes to the widget that has the focus at that moment, or to the form while there is
  // none.
  for (int i = 0; i < 20 && !target->hasFocus(); ++i) QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form, Qt::Key_Tab);
  ASSERT_TRUE(target->hasFocus()) << "Tab never reached " << target->objectName().toStdString();
}

// Called while MessageDlg is still waiting for its answer. The cast proves that the own form was
// opened and not some other dialog.
void Give(QWidget* w, Answer a) {
  auto* form = qobject_cast<TfrmMessageDlg*>(w);
  ASSERT_TRUE(form) << "not the own message form";
  switch (a) {
    case PressEsc: QTest::keyClick(form, Qt::Key_Escape); break;
    case CloseBox: form->close(); break;
    case MouseYes: MouseClick(form->Button(mbYes)); break;
    case SpaceOnYes:
      TabTo(form, form->Button(mbYes));
      QTest::keyClick(form->Button(mbYes), Qt::Key_Space);
      break;
    case ReturnOnClose:
      TabTo(form, form->Button(mbClose));
      QTest::keyClick(form->Button(mbClose), Qt::Key_Return);
      break;
    case MouseClose: MouseClick(form->Button(mbClose)); break;
    // The click on Help leaves the dialog open, so Esc is needed afterwards to end it; the case
    // therefore expects mrCancel.
    case MouseHelpThenEsc:
      MouseClick(form->Button(mbHelp));
      EXPECT_TRUE(form->isVisible()) << "Help has no result and must not close";
      QTest::keyClick(form, Qt::Key_Escape);
      break;
  }
}

std::string Str(const TIntf<IStringData>& s) { return platform::Utf16ToUtf8(StringDataToStr(s.get(), false)); }
}  // namespace

// The index told to the tour is the number of the button kind that owns the result, not the place
// in the shown row: Close is the second button of {mbOK, mbClose} but is reported as 11. The same
// rule gives 3 for mrCancel even where no Cancel button is shown.
TEST_F(OwnForms, MessageFormKeysCloseBoxAndButtons) {
  struct {
    TMsgDlgButtons buttons;
    Answer answer;
    int result;
    int index;  // reported to the tour
  } cases[] = {
      // Without a button the answer is mrCancel, whichever buttons are shown.
      {{mbYes, mbNo, mbCancel}, PressEsc, mrCancel, 3}, {{mbYes, mbNo}, PressEsc, mrCancel, 3},
      {{mbYes, mbNo}, CloseBox, mrCancel, 3},           {{mbAbort, mbRetry}, CloseBox, mrCancel, 3},
      {{mbOK, mbClose}, CloseBox, mrCancel, 3},         {{mbYes, mbNo, mbAbort}, CloseBox, mrCancel, 3},
      {{}, CloseBox, mrCancel, 3},                      {{mbOK}, PressEsc, mrCancel, 3},
      {{mbYes, mbNo}, MouseYes, mrYes, 0},              {{mbOK, mbClose}, MouseClose, mrClose, 11},
      {{mbNo, mbYes}, SpaceOnYes, mrYes, 0},            {{mbOK, mbClose}, ReturnOnClose, mrClose, 11},
      {{mbOK, mbHelp}, MouseHelpThenEsc, mrCancel, 3},
  };
  for (const auto& c : cases) {
    tourCalls.clear();
    // The answer has to be arranged first, because the next call returns only after the form is
    // closed.
    WhenShown([&](QWidget* w) { Give(w, c.answer); });
    EXPECT_EQ(MessageDlg("Sure?", mtConfirmation, c.buttons), c.result) << c.buttons.Bits() << " " << c.answer;
    EXPECT_EQ(tourCalls, (std::vector<std::string>{"show", "result " + std::to_string(c.index), "close"}));
  }
}

TEST_F(OwnForms, MessageFormShowsTypeTextAndButtonRow) {
  auto* form = new TfrmMessageDlg;
  form->setAttribute(Qt::WA_DeleteOnClose);
  // The buttons are given in reverse and the text mixes two kinds of line break; the checks below
  // expect the fixed order Yes, No, Cancel and three separate lines.
  form->Prepare("one\r\ntwo\nthree", mtWarning, {mbCancel, mbNo, mbYes});
  EXPECT_EQ(form->windowTitle(), "Warnung");
  EXPECT_FALSE(form->Image->pixmap().isNull());
  ASSERT_EQ(form->lbText->count(), 3);
  EXPECT_EQ(form->lbText->item(2)->text(), "three");
  // Three lines give (3 + 2) * 16 + 31 + 40 = 151.
  EXPECT_EQ(form->height(), 151);
  EXPECT_GE(form->width(), kDesignWidth);
  // Computed from the actual width, since the text may have widened the form beyond kDesignWidth.
  const std::vector<int> lefts = ButtonLefts(3, form->width());
  const char* captions[] = {"&Ja", "&Nein", "Abbrechen"};
  const int kinds[] = {mbYes, mbNo, mbCancel};
  for (int i = 0; i < 3; ++i) {
    QPushButton* b = form->Button(kinds[i]);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->text(), captions[i]);
    EXPECT_EQ(b->geometry(), QRect(lefts[i], 2, 80, 25));
    EXPECT_FALSE(b->isDefault());
  }
  // A kind that was not asked for has no button, and Button() answers null for it.
  EXPECT_EQ(form->Button(mbOK), nullptr);
  // A second Prepare on the same form must replace the title and remove the earlier picture.
  form->Prepare("", mtCustom, {});
  EXPECT_EQ(form->windowTitle(), "");
  EXPECT_TRUE(form->Image->pixmap().isNull());
  // With WA_DeleteOnClose set, closing also gives the form up for deletion, so nothing may use the
  // pointer after this.
  form->close();
}

// The fitted height (and width) is the outer one: the window frame is part of it, so the client
// area is that much smaller once the form is shown in its frame.
TEST_F(OwnForms, MessageFormOuterSizeIsTheFittedSize) {
  TfrmMessageDlg form;
  form.Prepare("one\ntwo\nthree", mtWarning, {mbYes, mbNo, mbCancel});
  EXPECT_EQ(form.FrameSize(), QSize(kDesignWidth, 151));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QMargins m = form.FrameMargins();  // the test platform draws a frame of 2 pixels
  // Without a frame the outer and the client size would be equal and the checks below would prove
  // nothing.
  ASSERT_FALSE(m.isNull());
  // Height and width differ here: 151 already includes the top and bottom margins, while the side
  // margins are added outside kDesignWidth. With margins of 2 pixels the client height is 147.
  EXPECT_EQ(form.frameGeometry().size(), QSize(kDesignWidth + m.left() + m.right(), 151));
  EXPECT_EQ(form.size(), QSize(kDesignWidth, 151 - m.top() - m.bottom()));
  // The row is centred on the outer width.
  const std::vector<int> lefts = ButtonLefts(3, form.frameGeometry().width());
  EXPECT_EQ(form.Button(mbYes)->x(), lefts[0]);
  EXPECT_EQ(form.Button(mbCancel)->x(), lefts[2]);
  form.close();
}

TEST_F(OwnForms, MessageFormTourTargetWhileShown) {
  std::vector<bool> shown;
  std::string caption, name;
  int count = 0;
  // The form can be examined only while the dialog is open, so the callback copies the answers
  // into locals that are checked after MessageDlg returns.
  WhenShown([&](QWidget* w) {
    auto* form = qobject_cast<TfrmMessageDlg*>(w);
    ASSERT_TRUE(form);
    ILiveTourTarget* t = form->TourTarget();
    name = Str(t->GetTargetName());
    caption = Str(t->GetTargetCaption());
    count = t->GetElementCount();
    for (int i = 0; i < count; ++i) shown.push_back(t->IsElementShown(i));
    TRect r;
    t->GetElementRect(mbClose, r);
    const QRect g(form->Button(mbClose)->mapToGlobal(QPoint(0, 0)), QSize(80, 25));
    // The tour rectangle is in screen coordinates and its right and bottom lie one past the last
    // pixel. QRect::right() would be one less, so 80 and 25 are added to the left and top instead.
    EXPECT_EQ((std::vector<int>{r.Left, r.Top, r.Right, r.Bottom}),
              (std::vector<int>{g.left(), g.top(), g.left() + 80, g.top() + 25}));
    MouseClick(form->Button(mbClose));
    // The click has already given the form its result, so its buttons no longer count as shown.
    EXPECT_FALSE(t->IsElementShown(mbClose));
  });
  EXPECT_EQ(MessageDlg("x", mtInformation, {mbOK, mbClose}), mrClose);
  EXPECT_EQ(name, "Globale_MSG_Dlg");
  EXPECT_EQ(caption, "Informationen");
  EXPECT_EQ(count, 12);
  std::vector<bool> expected(12, false);
  expected[mbOK] = expected[mbClose] = true;
  EXPECT_EQ(shown, expected);
}

TEST_F(OwnForms, MessageFormStaysOnTheScreen) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_TRUE(screen);
  const QRect avail = screen->availableGeometry();
  std::string msg;
  // Together with the long last line this makes 201 lines, which by the height rule would need 203
  // * 16 + 31 + 40 = 3319 pixels.
  for (int i = 0; i < 200; ++i) msg += "line " + std::to_string(i) + "\n";
  msg += std::string(2000, 'W');
  QRect placed;
  WhenShown([&](QWidget* w) {
    // Read before Esc closes the form, and with the frame included, since the frame must stay on
    // the screen too.
    placed = w->frameGeometry();
    QTest::keyClick(w, Qt::Key_Escape);
  });
  EXPECT_EQ(MessageDlg(msg, mtError, {mbOK}), mrCancel);
  EXPECT_TRUE(avail.contains(placed)) << avail.width() << "x" << avail.height() << " " << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                      << placed.height();
}

TEST_F(OwnForms, InputFormAnswers) {
  struct {
    std::function<void(TfrmInputQuery*)> answer;
    bool ok;
    std::string value;
    int index;
  } cases[] = {
      // Neither button is a cancel button: Esc leaves the form open, the close box then cancels.
      {[](TfrmInputQuery* f) {
         // Esc is sent to the edit and then to the form itself, so neither route may close it.
         QTest::keyClick(f->edtInput, Qt::Key_Escape);
         QTest::keyClick(f, Qt::Key_Escape);
         EXPECT_TRUE(f->isVisible()) << "Esc closed the input form";
         f->close();
       },
       false, "kept", 1},
      {[](TfrmInputQuery* f) { f->close(); }, false, "kept", 1},
      {[](TfrmInputQuery* f) { MouseClick(f->btnCancel); }, false, "kept", 1},
      {[](TfrmInputQuery* f) {
         TabTo(f, f->btnCancel);
         QTest::keyClick(f->btnCancel, Qt::Key_Space);
       },
       false, "kept", 1},
      {[](TfrmInputQuery* f) {
         TabTo(f, f->btnCancel);
         QTest::keyClick(f->btnCancel, Qt::Key_Return);
       },
       false, "kept", 1},
      {[](TfrmInputQuery* f) { MouseClick(f->btnOk); }, true, "kept", 0},
      {[](TfrmInputQuery* f) {
         TabTo(f, f->btnOk);
         QTest::keyClick(f->btnOk, Qt::Key_Space);
       },
       true, "kept", 0},
      {[](TfrmInputQuery* f) {
         // Typing replaces a selection; without this the new text would be added to "kept".
         f->edtInput->selectAll();
         QTest::keyClicks(f->edtInput, "new");
         // Return in the edit answers with OK, which is the form's default button.
         QTest::keyClick(f->edtInput, Qt::Key_Return);
       },
       true, "new", 0},
  };
  for (const auto& c : cases) {
    tourCalls.clear();
    WhenShown([&](QWidget* w) {
      auto* form = qobject_cast<TfrmInputQuery*>(w);
      ASSERT_TRUE(form) << "not the own input form";
      c.answer(form);
    });
    // Serves as both the starting text and the output: a cancelled dialog must leave it alone.
    std::string value = "kept";
    EXPECT_EQ(InputQuery("Name", "Neuer Name:", value), c.ok);
    EXPECT_EQ(value, c.value);
    std::vector<std::string> expected{"show"};
    // Element 2 is the input field; its report comes before that of the button that ends the
    // dialog.
    if (c.value != "kept") expected.push_back("result 2");  // once, however many keys were typed
    expected.push_back("result " + std::to_string(c.index));
    expected.push_back("close");
    EXPECT_EQ(tourCalls, expected);
  }
}

TEST_F(OwnForms, InputFormLayoutTourAndMask) {
  TfrmInputQuery form;
  form.Prepare("Kennwort", "Passphrase:", "abc", true);
  EXPECT_EQ(form.windowTitle(), "Kennwort");
  EXPECT_EQ(form.lblPrompt->text(), "Passphrase:");
  EXPECT_EQ(form.edtInput->text(), "abc");
  EXPECT_EQ(form.edtInput->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form.size(), QSize(kInputWidth, kInputHeight));
  // The first button ends at 91 + 86 = 177, which leaves a gap of 10 before the second at 187.
  EXPECT_EQ(form.btnOk->geometry(), QRect(91, 2, 86, 25));
  EXPECT_EQ(form.btnCancel->geometry(), QRect(187, 2, 86, 25));
  EXPECT_TRUE(form.btnOk->isDefault());
  ILiveTourTarget* t = form.TourTarget();
  EXPECT_EQ(Str(t->GetTargetName()), "Globale_IQR_Dlg");
  EXPECT_EQ(Str(t->GetTargetCaption()), "Kennwort");
  TIntf<IStringData> caption, hint;
  t->GetElementTexts(1, caption, hint);
  EXPECT_EQ(Str(caption), "Abbrechen");
  // The form was never shown in this test; an element counts as shown as long as the form has not
  // been answered.
  EXPECT_TRUE(t->IsElementShown(0));
}
