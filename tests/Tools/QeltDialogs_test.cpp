/*
 * Tests how message boxes, text prompts and sounds find their way to a dialog. MessageDlgHook
 * comes first: it answers message boxes on worker threads too and makes prompts fail. Without it a
 * call from a worker thread raises, and one from the main thread goes to the installed
 * TDialogBackend, where UseStandardDialogs chooses between standard and own forms. Backend, hook
 * and switch are globals that the fixture resets after a test. Centring a form over a window and
 * the live tour hooks are tested through replaced functions as well.
 */
#include "Tools/QeltDialogs.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/Exception.h"

using namespace QeltDialogs;

namespace {

// Installs a recording backend for one test and puts the globals back afterwards.
class QeltDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = DialogBackend();
    // Starts empty: OwnMessageDlg and TitledMessageDlg stay unset, which the tests of the fallback
    // to the standard box rely on.
    TDialogBackend b;
    // The functions capture the fixture, so TearDown has to take them out of the global backend
    // before the fixture dies.
    b.StandardMessageDlg = [this](const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int help) {
      calls.push_back("standard box " + msg);
      lastType = type;
      lastButtons = buttons;
      lastHelp = help;
      return mrYes;
    };
    b.StandardInputQuery = [this](const std::string& c, const std::string& p, std::string& v, bool masked) {
      calls.push_back("standard prompt " + c + "|" + p + "|" + v + (masked ? "|masked" : ""));
      // Writes to the text even when the answer is a cancel, so a test can show that the caller's
      // value is shielded from it.
      v = "typed";
      return confirm;
    };
    b.PlaySound = [this](const std::string& name) { calls.push_back("sound " + name); };
    b.ActiveWindow = [this] { return activeWindow; };
    b.WindowRect = [this](TWindowHandle w, TRect& r) {
      // Handle 7 is the one window that has a rectangle; others report failure.
      if (w != 7) return false;
      r = windowRect;
      return true;
    };
    SetDialogBackend(b);
  }
  void TearDown() override {
    SetDialogBackend(saved_);
    MessageDlgHook = nullptr;
    UseStandardDialogs = true;
  }
  // Runs f on a worker thread and returns the message of what it raised ("" for nothing).
  static std::string RaisedOnWorker(const std::function<void()>& f) {
    std::string raised;
    // An exception that leaves a thread function ends the program, so it is caught inside and
    // carried out as text. The join comes before raised is read.
    std::thread([&] {
      try {
        f();
      } catch (const platform::Exception& x) {
        raised = x.Message();
      }
    }).join();
    return raised;
  }

  std::vector<std::string> calls;
  TMsgDlgType lastType = mtCustom;
  TMsgDlgButtons lastButtons;
  // Differs from the 0 that callers pass, so a help number that was not handed on would show.
  int lastHelp = -1;
  bool confirm = true;
  TWindowHandle activeWindow = 0;
  // 401 wide and 200 high; the odd width makes the halving in the centring code drop a remainder.
  TRect windowRect{100, 50, 501, 250};

 private:
  TDialogBackend saved_;
};

}  // namespace

TEST_F(QeltDialogsTest, HookTakesOverMessageBoxesEvenOnAWorkerThread) {
  std::vector<std::string> seen;
  MessageDlgHook = [&](const std::string& msg, TMsgDlgType type, TMsgDlgButtons b, int help) {
    seen.push_back(msg + "/" + std::to_string(type) + "/" + std::to_string(b.Bits()) + "/" + std::to_string(help));
    // Not one of the usual results, which shows that the hook's answer is returned unchanged.
    return 4711;
  };
  EXPECT_EQ(MessageDlg("m", mtError, {mbOK}, 3), 4711);
  int onWorker = 0;
  std::thread([&] { onWorker = MessageDlg("w", mtWarning, {mbYes, mbNo, mbAbort}, 0); }).join();
  EXPECT_EQ(onWorker, 4711);
  // The third number is the button set as bits: yes 1, no 2 and abort 16 make 19, and OK alone is
  // 4.
  EXPECT_EQ(seen, (std::vector<std::string>{"m/1/4/3", "w/0/19/0"}));
  EXPECT_TRUE(calls.empty());  // no box, no sound
}

TEST_F(QeltDialogsTest, HookMakesTextPromptsFailWithoutAsking) {
  // Even a hook that answers mrOk does not let a prompt succeed, since it has no text to give
  // back.
  MessageDlgHook = [](const std::string&, TMsgDlgType, TMsgDlgButtons, int) { return mrOk; };
  std::string value = "before";
  EXPECT_FALSE(InputQuery("c", "p", value));
  EXPECT_EQ(value, "before");
  EXPECT_TRUE(calls.empty());
}

TEST_F(QeltDialogsTest, WorkerThreadWithoutHookIsRefused) {
  // The text that would have been shown follows the line break, so it is not lost with the
  // refusal.
  EXPECT_EQ(RaisedOnWorker([] { MessageDlg("x", mtError, {mbOK}); }),
            "Can call MessageDialog only in MainThread!\r\nx");
  // A prompt names itself and its caption in the message; its prompt text is left out.
  EXPECT_EQ(RaisedOnWorker([] {
              std::string v;
              InputQuery("c", "p", v);
            }),
            "Can call MessageDialog only in MainThread!\r\nInputQuery c");
  EXPECT_EQ(RaisedOnWorker([] { CheckMainThread(""); }), "Can call MessageDialog only in MainThread!\r\n");
  EXPECT_TRUE(calls.empty());
  EXPECT_NO_THROW(CheckMainThread("main"));
}

TEST_F(QeltDialogsTest, MainThreadUsesTheStandardDialogs) {
  EXPECT_EQ(MessageDlg("hello", mtConfirmation, {mbYes, mbNo}, 0), mrYes);
  EXPECT_EQ(lastType, mtConfirmation);
  // A set compares by content, so the order of the buttons does not matter.
  EXPECT_EQ(lastButtons, (TMsgDlgButtons{mbNo, mbYes}));
  EXPECT_EQ(lastHelp, 0);

  std::string value = "pre";
  EXPECT_TRUE(InputQuery("Caption", "Prompt", value, true));
  EXPECT_EQ(value, "typed");
  confirm = false;
  value = "pre";
  EXPECT_FALSE(InputQuery("Caption", "Prompt", value));
  EXPECT_EQ(value, "pre");  // unchanged, whatever the dialog did with its copy
  EXPECT_EQ(calls, (std::vector<std::string>{"standard box hello", "standard prompt Caption|Prompt|pre|masked",
                                             "standard prompt Caption|Prompt|pre"}));
}

TEST_F(QeltDialogsTest, SwitchChoosesTheOwnFormsWhenThereAreAny) {
  UseStandardDialogs = false;
  EXPECT_EQ(MessageDlg("a", mtInformation, {mbOK}), mrYes);  // no own form yet: the standard box
  // Takes a copy of the recording backend and adds an own box, so the standard one is still there
  // and must be passed over by choice.
  TDialogBackend b = DialogBackend();
  b.OwnMessageDlg = [&](const std::string& msg, TMsgDlgType, TMsgDlgButtons) {
    calls.push_back("own box " + msg);
    return mrOk;
  };
  SetDialogBackend(b);
  EXPECT_EQ(MessageDlg("b", mtInformation, {mbOK}), mrOk);
  EXPECT_EQ(calls, (std::vector<std::string>{"standard box a", "own box b"}));
}

TEST_F(QeltDialogsTest, WithoutAnyDialogsAMessageBoxRaises) {
  SetDialogBackend({});
  // Raising beats returning some answer to a question that nobody saw.
  EXPECT_THROW(MessageDlg("x", mtError, {mbOK}), platform::Exception);
}

TEST_F(QeltDialogsTest, SoundTable) {
  struct {
    TMsgDlgType type;
    const char* name;
  } table[] = {{mtWarning, "SYSTEMDEFAULT"},
               {mtError, "SYSTEMEXCLAMATION"},
               {mtInformation, "SYSTEMASTERISK"},
               {mtConfirmation, "SYSTEMQUESTION"},
               {mtCustom, ""}};
  for (auto& row : table) {
    calls.clear();
    EXPECT_EQ(DialogSoundName(row.type), row.name);
    PlayDialogSound(row.type);
    // A custom box has an empty sound name, and then the backend is not called at all rather than
    // with an empty text.
    EXPECT_EQ(calls, *row.name ? std::vector<std::string>{std::string("sound ") + row.name}
                               : std::vector<std::string>{});
  }
}

TEST_F(QeltDialogsTest, CenterFormOnWindow) {
  struct {
    TPosition before, after;
  } table[] = {
      {poScreenCenter, poDefaultPosOnly},  {poDefault, poDefaultPosOnly},
      {poMainFormCenter, poDefaultPosOnly}, {poDesigned, poDesigned},
      {poDefaultPosOnly, poDefaultPosOnly}, {poDefaultSizeOnly, poDefaultSizeOnly},
  };
  // Three settings become poDefaultPosOnly and three stay as they are, but the coordinates are
  // computed in all six cases.
  for (auto& row : table) {
    TFormPlacement form{row.before, 0, 0, 301, 101};
    CenterFormOnWindow(form, 7);
    EXPECT_EQ(form.Position, row.after);
    EXPECT_EQ(form.Left, 150);  // 200 + 100 - 150: odd widths round toward zero
    EXPECT_EQ(form.Top, 100);   // 100 + 50 - 50
  }
}

TEST_F(QeltDialogsTest, CenterFormOnWindowLeavesTheFormAloneWithoutAWindow) {
  const TFormPlacement before{poScreenCenter, 1, 2, 301, 101};
  // The fixture's active window is 0 here, so asking for the active one finds nothing either.
  for (TWindowHandle wnd : {TWindowHandle(0), TWindowHandle(-5), TWindowHandle(8)}) {
    TFormPlacement form = before;
    CenterFormOnWindow(form, wnd);  // 0: no active window; -5: not a window; 8: no rectangle
    EXPECT_EQ(form.Left, 1);
    EXPECT_EQ(form.Position, poScreenCenter);
  }
  activeWindow = 7;  // 0 means the active window
  TFormPlacement form = before;
  CenterFormOnWindow(form, 0);
  EXPECT_EQ(form.Left, 150);
}

TEST_F(QeltDialogsTest, CenterFormOnWindowSwallowsFailures) {
  TDialogBackend b = DialogBackend();
  // Throws a standard exception rather than a platform one; centring is a nicety and must not stop
  // a form from opening.
  b.WindowRect = [](TWindowHandle, TRect&) -> bool { throw std::runtime_error("gone"); };
  SetDialogBackend(b);
  TFormPlacement form{poDefault, 1, 2, 3, 4};
  EXPECT_NO_THROW(CenterFormOnWindow(form, 7));
  EXPECT_EQ(form.Left, 1);
}

TEST(LiveTourHooks, CallTheirHookOnlyWhenSet) {
  // Static, so the hooks below can reach it without a capture.
  static int calls = 0;
  LiveTourBeforeShow(nullptr);
  LiveTourResult(nullptr, 1, 0);
  LiveTourAfterClose(nullptr);
  LiveTourResultHook = [](ILiveTourTarget*, int index, int extra) { calls += 10 * index + extra; };
  LiveTourBeforeShowHook = [](ILiveTourTarget*) { calls += 100; };
  LiveTourResult(nullptr, 2, 1);
  LiveTourBeforeShow(nullptr);
  LiveTourAfterClose(nullptr);
  // This test has no fixture to clean up after it, so it takes its hooks out itself.
  LiveTourResultHook = nullptr;
  LiveTourBeforeShowHook = nullptr;
  // The result hook adds 10 * 2 + 1 and the show hook 100. The three calls before the hooks were
  // set, and the close call that has none, add nothing.
  EXPECT_EQ(calls, 121);
}

TEST_F(QeltDialogsTest, TitledBoxCarriesItsTitleWhereTheBackendCanShowIt) {
  // Without a titled backend entry: the standard box, with the message alone.
  EXPECT_EQ(TitledMessageDlg("Tunnel 'a'", "gone", mtError, {mbOK}), mrYes);
  EXPECT_EQ(calls, std::vector<std::string>{"standard box gone"});
  calls.clear();

  TDialogBackend b = DialogBackend();
  b.TitledMessageDlg = [this](const std::string& title, const std::string& msg, TMsgDlgType, TMsgDlgButtons) {
    calls.push_back("titled box " + title + "|" + msg);
    return int(mrOk);
  };
  SetDialogBackend(b);
  EXPECT_EQ(TitledMessageDlg("Tunnel 'a'", "gone", mtError, {mbOK}), mrOk);
  EXPECT_EQ(calls, std::vector<std::string>{"titled box Tunnel 'a'|gone"});
  // Searching backwards from position 0 can match at the start alone, so this checks what the
  // message begins with.
  EXPECT_EQ(RaisedOnWorker([] { TitledMessageDlg("t", "m", mtError, {mbOK}); }).rfind("Can call MessageDialog", 0), 0u);

  // The redirect hook answers it like any other box.
  MessageDlgHook = [this](const std::string& msg, TMsgDlgType, TMsgDlgButtons, int) {
    calls.push_back("hook " + msg);
    return int(mrCancel);
  };
  // The hook goes ahead of the titled entry installed above and receives the message without its
  // title.
  EXPECT_EQ(TitledMessageDlg("Tunnel 'a'", "gone", mtError, {mbOK}), mrCancel);
  EXPECT_EQ(calls.back(), "hook gone");
}
