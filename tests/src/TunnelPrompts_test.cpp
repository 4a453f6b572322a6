// The program's prompts: every question of the model and the engine becomes a box of the dialog
// wrappers, so the wrappers' hook and their standard-dialog switch reach them as they reach the
// windows' boxes.
#include "src/TunnelPrompts.h"

#include <gtest/gtest.h>

#include <vector>

#include "Tools/QeltDialogs.h"

namespace dlg = QeltDialogs;

namespace {

struct Box {
  std::string message;
  dlg::TMsgDlgType type;
  dlg::TMsgDlgButtons buttons;
};

// Records the boxes the hook takes over and answers each with `answer`.
class DialogPromptsTest : public testing::Test {
 protected:
  void Answer(int answer) {
    dlg::MessageDlgHook = [this, answer](const std::string& msg, dlg::TMsgDlgType type, dlg::TMsgDlgButtons buttons,
                                         int) {
      boxes_.push_back({msg, type, buttons});
      return answer;
    };
  }
  void TearDown() override {
    dlg::MessageDlgHook = nullptr;
    dlg::UseStandardDialogs = true;
    dlg::SetDialogBackend(saved_);
  }

  TDialogPrompts prompts_;
  std::vector<Box> boxes_;
  dlg::TDialogBackend saved_ = dlg::DialogBackend();
};

}  // namespace

TEST_F(DialogPromptsTest, HostKeyIsAWarningWithYesNoAbort) {
  using A = ITunnelPrompts::THostKeyAnswer;
  const struct {
    int pressed;
    A answer;
  } cases[] = {{dlg::mrYes, A::Store}, {dlg::mrNo, A::Once}, {dlg::mrAbort, A::Abort},
               {dlg::mrCancel, A::Abort}, {dlg::mrNone, A::Abort}};  // the box closed some other way
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pressed);
    boxes_.clear();
    Answer(c.pressed);
    EXPECT_EQ(prompts_.HostKey("new key"), c.answer);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].message, "new key");
    EXPECT_EQ(boxes_[0].type, dlg::mtWarning);
    EXPECT_EQ(boxes_[0].buttons, (dlg::TMsgDlgButtons{dlg::mbYes, dlg::mbNo, dlg::mbAbort}));
  }
}

TEST_F(DialogPromptsTest, ConfirmInformationAndErrorBoxes) {
  for (int pressed : {dlg::mrYes, dlg::mrNo, dlg::mrCancel}) {
    boxes_.clear();
    Answer(pressed);
    EXPECT_EQ(prompts_.Confirm("overwrite?"), pressed == dlg::mrYes);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].type, dlg::mtConfirmation);
    EXPECT_EQ(boxes_[0].buttons, (dlg::TMsgDlgButtons{dlg::mbYes, dlg::mbNo, dlg::mbCancel}));
  }
  boxes_.clear();
  Answer(dlg::mrOk);
  prompts_.Information("done");
  prompts_.Error("", "failed");
  prompts_.Error("Tunnel 'web'", "lost");  // the hook gets the message alone
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[0].type, dlg::mtInformation);
  EXPECT_EQ(boxes_[1].message, "failed");
  EXPECT_EQ(boxes_[1].type, dlg::mtError);
  EXPECT_EQ(boxes_[2].message, "lost");
  for (const Box& b : boxes_) EXPECT_EQ(b.buttons, dlg::TMsgDlgButtons{dlg::mbOK});
}

// The pass phrase is a masked text prompt; with the hook set there is no prompt: a cancel.
TEST_F(DialogPromptsTest, PassPhraseIsAMaskedPromptAndTheHookCancelsIt) {
  dlg::TDialogBackend backend = saved_;
  std::string caption, prompt;
  bool masked = false;
  backend.StandardInputQuery = [&](const std::string& c, const std::string& p, std::string& v, bool m) {
    caption = c;
    prompt = p;
    masked = m;
    v = "typed";
    return true;
  };
  dlg::SetDialogBackend(backend);
  std::string passphrase;
  EXPECT_TRUE(prompts_.PassPhrase("Passphrase for key \"k\":", passphrase));
  EXPECT_EQ(passphrase, "typed");
  EXPECT_EQ(caption, "Passphrase");
  EXPECT_EQ(prompt, "Passphrase for key \"k\":");
  EXPECT_TRUE(masked);

  Answer(dlg::mrOk);
  passphrase = "kept";
  EXPECT_FALSE(prompts_.PassPhrase("Passphrase for key \"k\":", passphrase));
  EXPECT_EQ(passphrase, "kept");
  EXPECT_TRUE(boxes_.empty());
}

// Without the hook the boxes are the toolkit's, or the framework's own forms when the switch
// is off.
TEST_F(DialogPromptsTest, StandardDialogSwitchChoosesTheBox) {
  dlg::TDialogBackend backend = saved_;
  std::vector<std::string> shown;
  backend.StandardMessageDlg = [&](const std::string& msg, dlg::TMsgDlgType, dlg::TMsgDlgButtons, int) {
    shown.push_back("standard: " + msg);
    return int(dlg::mrYes);
  };
  backend.OwnMessageDlg = [&](const std::string& msg, dlg::TMsgDlgType, dlg::TMsgDlgButtons) {
    shown.push_back("own: " + msg);
    return int(dlg::mrNo);
  };
  dlg::SetDialogBackend(backend);
  EXPECT_EQ(prompts_.HostKey("k"), ITunnelPrompts::THostKeyAnswer::Store);
  dlg::UseStandardDialogs = false;
  EXPECT_EQ(prompts_.HostKey("k"), ITunnelPrompts::THostKeyAnswer::Once);
  EXPECT_EQ(shown, (std::vector<std::string>{"standard: k", "own: k"}));
}

// The session ends: every box from then on is a Cancel without waiting for anyone, and what it
// says goes to standard error.
TEST_F(DialogPromptsTest, AfterTheSessionEndsEveryBoxIsCancelled) {
  TDialogPrompts::CancelEveryBoxFromNowOn();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(prompts_.Confirm("overwrite?"));
  EXPECT_EQ(prompts_.HostKey("k"), ITunnelPrompts::THostKeyAnswer::Abort);
  EXPECT_EQ(dlg::MessageDlg("a window's box", dlg::mtConfirmation, {dlg::mbYes, dlg::mbNo}), dlg::mrCancel);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Tessaro: overwrite?\n"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Tessaro: a window's box\n"), std::string::npos) << errors;
}

TEST(GivenPrompts, AnOwnerWithoutPromptsIsToldSo) {
  TDialogPrompts prompts;
  EXPECT_EQ(&GivenPrompts(&prompts, "The tunnel list"), &prompts);
  try {
    GivenPrompts(nullptr, "The tunnel list");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "The tunnel list has no prompts to ask the user with");
  }
}
