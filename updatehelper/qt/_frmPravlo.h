#pragma once
// Pravlo's only window: a title strip and three pages (start-up, waiting for Tessaro to end,
// installing). A one-shot timer starts the installer about a second after the window shows.
#include <QTimer>
#include <QWidget>
#include <memory>

#include "controls/GermanQtTexts.h"
#include "updatehelper/PravloInstaller.h"

class QLabel;
class QProgressBar;
class TAnimatedProgressBar;
class TBorderPanel;
class TQeltButton;
class TSkinController;

namespace updatehelper {

// Pravlo's window (the update wizard of Tessaro has a window of the same name of its own).
class TfrmPravlo : public QWidget, public IPravloView {
  Q_OBJECT
 public:
  explicit TfrmPravlo(const std::string& ownFolder, const std::string& tempFolder,
                      TPravloTimings timings = {}, QWidget* parent = nullptr);
  ~TfrmPravlo() override;

  TPravloInstaller& Installer() { return *installer_; }

  void ShowPage(TPage page) override;
  void SetFileNameText(const std::string& text) override;
  void SetProgress(int position, int maximum) override;
  void ProcessMessages(std::chrono::milliseconds wait) override;
  void BringToFront() override;
  void HideWindow() override;
  void LanguageChanged() override;

  QWidget* Panel1;
  QLabel* Label1;
  QLabel* Image;
  QWidget* Panel2;
  TBorderPanel* pnlStartUp;
  TBorderPanel* pnlWaiting;
  QLabel* Label3;
  TAnimatedProgressBar* AnimatedProgressBar1;
  TQeltButton* btnCloseNow;
  TBorderPanel* pnlInstall;
  QLabel* Label2;
  QProgressBar* pbProgress;
  QLabel* lblFileName;
  QTimer* Timer;
  TSkinController* dxSkinController;

 signals:
  // The run is over and the window closed (it may have been hidden before, so its close alone
  // does not end the program).
  void Finished();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormShow();
  void TimerTimer();
  void btnCloseNowClick();

  TGermanQtTexts qtTexts_;
  std::unique_ptr<TPravloInstaller> installer_;
  bool running_ = false;
};

}  // namespace updatehelper
