/*
 * Builds the fixed-size window of the update helper and lets one timer tick drive the whole run.
 * The constructor creates the widgets, starts the timer and makes the installer, which calls back
 * into this class to switch pages, move the gauge and handle events. The run blocks its timer
 * slot, so painting and clicks reach the window only through ProcessMessages. While it lasts,
 * running_ makes closeEvent refuse to close; afterwards the window closes and Finished is emitted.
 */
#include "updatehelper/qt/_frmPravlo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

#include "controls/LookAndFeel.h"
#include "controls/_AnimatedProgressBar.h"
#include "controls/_BorderPanel.h"
#include "controls/_QeltButton.h"
#include "controls/dxSkinCorvane.h"

namespace {

constexpr TColor kPageBorderColor = 0xFF6666;
constexpr TColor kGaugeColor = 0xA56E3A;

// Reads the table at the moment of the call, so a caption set from it stays in the old language
// until LanguageChanged sets it again.
QString Text(const char* key) { return QString::fromStdString(PravloTexts().GetText(key)); }

// The pages get the same rectangle and lie on top of each other, so ShowPage has to leave just one
// visible.
TBorderPanel* Page(QWidget* parent) {
  auto* page = new TBorderPanel(parent);
  page->setGeometry(8, 9, 365, 81);
  page->SetUseCorvaneStyle(false);
  page->SetBorderColor(kPageBorderColor);
  return page;
}

QLabel* CentredLabel(QWidget* parent, int left, int top, int width, int height) {
  auto* label = new QLabel(parent);
  label->setGeometry(left, top, width, height);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  return label;
}

}  // namespace

namespace updatehelper {

TfrmPravlo::TfrmPravlo(const std::string& ownFolder, const std::string& tempFolder,
                       TPravloTimings timings, QWidget* parent)
    : QWidget(parent),
      // The standard boxes speak German also for the languages without texts of their own.
      qtTexts_([] { return PravloTexts().Language() == TLanguageDispatcher::German; }) {
  // A fixed frame without a close box: the run ends the program itself.
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint);
  setWindowTitle("Pravlo");
  setFixedSize(382, 141);
  QFont font("Arial");
  font.setPointSize(8);
  setFont(font);

  Panel1 = new QWidget(this);
  Panel1->setGeometry(0, 0, 382, 42);
  // A child widget does not paint its palette's Window colour by itself; without this the strip
  // would not turn white.
  Panel1->setAutoFillBackground(true);
  QPalette white = Panel1->palette();
  white.setColor(QPalette::Window, Qt::white);
  Panel1->setPalette(white);
  Label1 = new QLabel("Pravlo", Panel1);
  QFont bold = font;
  bold.setBold(true);
  Label1->setFont(bold);
  Label1->move(20, 14);
  Label1->adjustSize();
  Image = new QLabel(Panel1);
  Image->setGeometry(382 - 5 - 32, 5, 32, 32);

  Panel2 = new QWidget(this);
  Panel2->setGeometry(0, 42, 382, 141 - 42);

  pnlStartUp = Page(Panel2);

  pnlWaiting = Page(Panel2);
  Label3 = CentredLabel(pnlWaiting, 10, 11, 346, 16);
  Label3->setWordWrap(true);
  AnimatedProgressBar1 = new TAnimatedProgressBar(pnlWaiting);
  AnimatedProgressBar1->setGeometry(12, 31, 341, 9);
  AnimatedProgressBar1->SetBarSpeed(10);
  AnimatedProgressBar1->SetAnimate(true);
  btnCloseNow = new TQeltButton(pnlWaiting);
  btnCloseNow->SetAutoSize(false);
  btnCloseNow->setGeometry(115, 51, 136, 20);
  connect(btnCloseNow, &TQeltButton::OnClick, this, &TfrmPravlo::btnCloseNowClick);

  pnlInstall = Page(Panel2);
  Label2 = CentredLabel(pnlInstall, 8, 12, 349, 16);
  pbProgress = new QProgressBar(pnlInstall);
  pbProgress->setGeometry(11, 36, 342, 9);
  pbProgress->setTextVisible(false);
  pbProgress->setStyleSheet(
      QString("QProgressBar { border: 1px solid gray; background: palette(button); }"
              "QProgressBar::chunk { background: %1; }")
          .arg(ToQColor(kGaugeColor).name()));
  lblFileName = CentredLabel(pnlInstall, 8, 60, 349, 16);

  Timer = new QTimer(this);
  Timer->setSingleShot(true);
  Timer->setInterval(1000);
  connect(Timer, &QTimer::timeout, this, &TfrmPravlo::TimerTimer);
  // The timeout needs a running event loop, so it cannot fire before the constructor has gone on
  // to create installer_.
  Timer->start();

  dxSkinController = new TSkinController(this);
  LoadBuiltInSkin(*dxSkinController);

  installer_ = std::make_unique<TPravloInstaller>(*this, ownFolder, tempFolder, timings);
  LanguageChanged();
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

TfrmPravlo::~TfrmPravlo() = default;

void TfrmPravlo::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for instance after minimising; resetting
  // the page and gauge on those would disturb a run.
  if (!event->spontaneous()) FormShow();
}

void TfrmPravlo::FormShow() {
  ShowPage(pgStartUp);
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_BrowserReload);
  Image->setPixmap(icon.pixmap(32, 32));
  lblFileName->clear();
  pbProgress->setValue(pbProgress->minimum());
}

void TfrmPravlo::closeEvent(QCloseEvent* event) {
  // The run waits in nested event loops; the window goes only once it is over.
  if (running_) event->ignore();
}

void TfrmPravlo::TimerTimer() {
  Timer->stop();
  running_ = true;
  installer_->Run();
  // Must be cleared before close(), or closeEvent would ignore the request.
  running_ = false;
  close();
  emit Finished();
}

// The click arrives inside ProcessMessages, with Run still on the call stack, so the run goes on
// only after CloseNow returns.
void TfrmPravlo::btnCloseNowClick() { installer_->CloseNow(); }

void TfrmPravlo::ShowPage(TPage page) {
  pnlStartUp->setVisible(page == pgStartUp);
  pnlWaiting->setVisible(page == pgWaiting);
  pnlInstall->setVisible(page == pgInstall);
}

void TfrmPravlo::SetFileNameText(const std::string& text) {
  lblFileName->setText(QString::fromStdString(text));
}

void TfrmPravlo::SetProgress(int position, int maximum) {
  // A range of 0 to 0 would turn the Qt bar into a busy indicator, hence at least 1. Values beyond
  // the maximum are ignored by setValue, so position 12 of 10 is cut to 10.
  pbProgress->setMaximum(std::max(maximum, 1));
  pbProgress->setValue(std::min(position, pbProgress->maximum()));
}

void TfrmPravlo::ProcessMessages(std::chrono::milliseconds wait) {
  if (wait.count() <= 0) {
    QApplication::processEvents();
    return;
  }
  // Sleeps in the event loop: the window paints and the button works, nothing spins.
  QEventLoop loop;
  // Started before exec(), yet it can only fire inside the loop, so the quit is not lost.
  QTimer::singleShot(wait, &loop, &QEventLoop::quit);
  loop.exec();
}

void TfrmPravlo::BringToFront() {
  raise();
  activateWindow();
}

void TfrmPravlo::HideWindow() { hide(); }

void TfrmPravlo::LanguageChanged() {
  Label2->setText(Text("Label2"));
  Label3->setText(Text("Label3"));
  btnCloseNow->SetCaption(Text("btnCloseNow"));
  // Fonts here are wider than the ones the layout was made for: the button grows to its
  // text and stays centred on the page.
  const int width = std::max(136, btnCloseNow->sizeHint().width());
  // A text needing 160 pixels gives left (365 - 160) / 2 = 102; at the minimum width of 136 it is
  // 114.
  btnCloseNow->setGeometry((pnlWaiting->width() - width) / 2, 51, width, 20);
}

}  // namespace updatehelper
