// The update wizard's page logic without widgets: page steps, the busy state, the finish texts,
// the module rows and the download figures.
#include "update/_PravloWizard.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Wizard : public TPravloWizard {
 public:
  bool answer = true;
  std::vector<std::string> asked;

 protected:
  bool Confirm(const std::string& text) override {
    asked.push_back(text);
    return answer;
  }
};

TEST(PravloWizard, FinishTextsFollowStateAndLanguage) {
  const struct {
    std::uint8_t state;
    const char* language;
    std::string text;
    bool frame;
  } cases[] = {
      {TPravloWizard::fsSuccess, "English", "The Pravlo has finished. Click Finish to restart Tessaro.", false},
      {TPravloWizard::fsSuccess, "German",
       "Der Download ist abgeschlossen. Klicken Sie auf Beenden um Tessaro zu schliessen und die neuen Dateien zu "
       "kopieren..",
       false},
      {TPravloWizard::fsAborted, "English", "The Pravlo has cancel. Click Finish to close the Pravlo.", true},
      {TPravloWizard::fsError, "English",
       "In the Pravlo occured an error. Check your internet connection.\n\n\nError:\n\nboom", true},
      {TPravloWizard::fsNoUpdates, "German",
       "Das Pravlo ist abgeschlossen. Es sind keine neueren Programmteile verfügbar.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Wizard w;
    w.SetProductName("Tessaro");
    w.SetLanguage(c.language);
    w.Show();
    w.SetErrorText("boom");
    w.SetFinishState(c.state);
    w.GoToFinish();
    EXPECT_EQ(w.State().Page, TPravloWizard::tabFinished);
    EXPECT_EQ(w.State().Finished, c.text);
    EXPECT_EQ(w.State().ShapeVisible, c.frame);
    EXPECT_TRUE(w.State().CloseEnabled);
  }
  Wizard unset;
  unset.Show();
  EXPECT_THROW(unset.GoToFinish(), std::exception);
}

TEST(PravloWizard, TheSuccessTextNamesEntriesNotInstalledUpToTen) {
  Wizard w;
  w.SetProductName("Tessaro");
  w.SetLanguage("English");
  w.Show();
  std::vector<std::string> names;
  for (int i = 1; i <= 12; ++i) names.push_back("link" + std::to_string(i));
  w.SetSkippedEntries(names);
  w.SetFinishState(TPravloWizard::fsSuccess);
  w.GoToFinish();
  EXPECT_EQ(w.State().Finished,
            "The Pravlo has finished. Click Finish to restart Tessaro.\n\nThese entries of the update are no files "
            "or folders, or lead out of its folder, and are not installed:\nlink1\nlink2\nlink3\nlink4\nlink5\n"
            "link6\nlink7\nlink8\nlink9\nlink10\nand 2 more");
}

TEST(PravloWizard, PagesButtonsAndTheCloseQuestion) {
  Wizard w;
  std::vector<int> steps;
  int panelAtDownload = -1;
  w.OnStep = [&](int step) {
    steps.push_back(step);
    if (step != 2) return;
    panelAtDownload = w.State().DownloadPanel;
    w.ShowDownloadPanel(1);  // as the download's figures do
  };
  w.SetLanguage("English");
  w.Show();
  EXPECT_TRUE(w.State().NextEnabled);
  EXPECT_TRUE(w.State().ProxyVisible);
  EXPECT_EQ(w.State().CloseCaption, "Cancel");

  // Close on the welcome page asks first; No leaves everything as it was.
  w.answer = false;
  w.CloseClick();
  EXPECT_EQ(w.asked, std::vector<std::string>{"Do you really want to cancel?"});
  EXPECT_TRUE(steps.empty());

  w.NextClick();
  EXPECT_EQ(steps, std::vector<int>{0});
  EXPECT_FALSE(w.State().ProxyVisible);
  w.NextClick();
  // The download step runs first and finds the panel as it was; the waiting panel comes after it.
  w.ShowDownloadPanel(2);
  w.NextClick();
  EXPECT_EQ(steps, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(panelAtDownload, 2);
  EXPECT_EQ(w.State().DownloadPanel, 0);

  // Busy: nothing may close the window.
  w.BeginBusy();
  EXPECT_FALSE(w.CloseQuery());
  EXPECT_FALSE(w.State().NextEnabled);
  EXPECT_FALSE(w.State().CloseEnabled);
  w.EndBusy();
  EXPECT_TRUE(w.CloseQuery());

  w.SetFinishState(TPravloWizard::fsSuccess);
  w.NextClick();
  EXPECT_EQ(w.State().Page, TPravloWizard::tabFinished);
  EXPECT_FALSE(w.State().NextEnabled);
  EXPECT_EQ(w.State().CloseCaption, "Close");
  w.NextClick();  // the finish page is the last one
  EXPECT_EQ(w.State().Page, TPravloWizard::tabFinished);
  // Close on the finish page does not ask.
  w.asked.clear();
  w.CloseClick();
  EXPECT_TRUE(w.asked.empty());
  EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3}));
}

// An id that comes twice is marked on its first row, both times.
TEST(PravloWizard, MarkModuleMarksTheFirstRowOfTheId) {
  Wizard w;
  w.ClearModules();
  w.AddModule(7, "first", "1", "2", "", "");
  w.MarkModule(7, false);
  w.AddModule(7, "second", "1", "3", "", "");
  w.MarkModule(7, true);
  w.EndModules();
  ASSERT_EQ(w.State().Modules.size(), 2u);
  EXPECT_EQ(w.State().Modules[0].ImageIndex, 1);
  EXPECT_EQ(w.State().Modules[1].ImageIndex, -1);
  ASSERT_EQ(w.State().UpdatedModules.size(), 1u);
  EXPECT_EQ(w.State().UpdatedModules[0].Caption, "first");
  EXPECT_TRUE(w.State().DetailsEnabled);
}

TEST(PravloWizard, DownloadFiguresOnlyWhileTheDisplayIsOn) {
  Wizard w;
  w.DownloadBegin(1000);
  EXPECT_TRUE(w.State().TotalSize.empty());
  w.SetDownloadActive(true);
  // Unknown size: no percentage.
  w.DownloadBegin(0);
  w.DownloadProgress(5000);
  EXPECT_EQ(w.State().Percent, "0 %");
  w.DownloadBegin(200);
  EXPECT_EQ(w.State().DownloadPanel, 1);
  w.DownloadProgress(1);
  EXPECT_EQ(w.State().Percent, "1 %");  // rounded up
  w.DownloadProgress(200);
  EXPECT_EQ(w.State().Percent, "100 %");
}

TEST(PravloWizard, ServerNameLosesItsScheme) {
  Wizard w;
  w.SetServerName("http://updates.example/http://x");
  EXPECT_EQ(w.ServerName(), "updates.example/x");
}

}  // namespace
