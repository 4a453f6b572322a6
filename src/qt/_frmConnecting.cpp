#include "src/qt/_frmConnecting.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "Tools/QeltDialogs.h"
#include "controls/QeltDialogsQt.h"
#include "controls/_AnimatedProgressBar.h"
#include "src/EnterPassword.h"

namespace {
// Posted below the priority of the windows' repaint requests, an event comes after them.
constexpr int kAfterRepaint = Qt::LowEventPriority - 1;

// Hides the connecting window (its parent) on its event, unless the next wait has begun.
class THideLater : public QObject {
 public:
  static const QEvent::Type kType;
  THideLater(QWidget* window, const int& depth) : QObject(window), depth_(depth) {}
  bool event(QEvent* e) override {
    if (e->type() != kType) return QObject::event(e);
    if (depth_ == 0) static_cast<QWidget*>(parent())->hide();
    return true;
  }

 private:
  const int& depth_;
};
const QEvent::Type THideLater::kType = static_cast<QEvent::Type>(QEvent::registerEventType());

const std::initializer_list<TTextItem> kTexts = {
    {"Caption", "Verbinden", "Connecting"},
    {"lblTitle", "Verbindung wird aufgebaut", "Connecting"},
    {"lblConnecting", "Verbinde mit '%s'…", "Connecting to '%s'…"},
    {"btnCancel", "Abbrechen", "Cancel"},
};
}  // namespace

TfrmConnecting::TfrmConnecting(TLanguageDispatcher* dispatcher, QWidget* parent)
    : TTunnelDialog(TTextTable(kTexts), dispatcher, parent) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setObjectName("frmConnecting");
  lblText->setTextFormat(Qt::PlainText);  // the tunnel's name is the user's text
  auto* body = new QVBoxLayout(Body);
  body->setContentsMargins(12, 12, 12, 12);
  Marquee = new TAnimatedProgressBar(Body);
  Marquee->setObjectName("Marquee");
  Marquee->setFixedHeight(12);
  Marquee->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  body->addWidget(Marquee);
  btnCancel = AddFooterButton("btnCancel");
  btnCancel->SetCancel(true);
  connect(btnCancel, &TQeltButton::OnClick, this, &QDialog::reject);
  resize(360, 150);
  Retranslate();
}

void TfrmConnecting::SetTunnelName(const std::string& name) {
  tunnelName_ = name;
  Retranslate();
}

void TfrmConnecting::Retranslate() {
  TTunnelDialog::Retranslate();
  lblText->setText(QString::fromStdString(InsertTunnelName(Text("lblConnecting"), tunnelName_)));
}

ITunnelPrompts::THostKeyAnswer TWindowPrompts::HostKey(const std::string& text) {
  namespace dlg = QeltDialogs;
  // A box the program redirects, or the framework's own form, goes the usual way.
  if (dlg::MessageDlgHook || !dlg::UseStandardDialogs) return TDialogPrompts::HostKey(text);
  dlg::CheckMainThread("The host-key question");
  auto box = dlg::CreateMessageBox(text, dlg::mtWarning, {dlg::mbYes, dlg::mbNo, dlg::mbAbort}, QApplication::activeWindow());
  box->setDefaultButton(QMessageBox::Abort);
  box->exec();
  return HostKeyAnswer(dlg::ModalResultOf(*box));
}

void TWindowPrompts::WaitBegins(const std::string& tunnel, bool cancellable) {
  if (depth_++ > 0) return;
  if (window_ && window_->isVisible()) window_->hide();  // the last wait's, not yet hidden
  if (OnHold) OnHold();
  tunnel_ = tunnel;
  cancellable_ = cancellable;
  cancelled_ = false;
  started_ = std::chrono::steady_clock::now();
}

bool TWindowPrompts::Waiting() {
  const bool shown = window_ && window_->isVisible();
  if (!shown && cancellable_ && !cancelled_ && std::chrono::steady_clock::now() - started_ >= ShowAfter) {
    if (!window_) {
      window_ = new TfrmConnecting(Language, Parent);
      hideLater_ = new THideLater(window_, depth_);
      QObject::connect(window_, &QDialog::rejected, window_, [this] { cancelled_ = true; });
    }
    window_->SetTunnelName(tunnel_);
    window_->setWindowModality(Qt::ApplicationModal);
    window_->setAttribute(Qt::WA_ShowWithoutActivating, Quiet);
    window_->Marquee->SetAnimate(true);
    window_->show();
  }
  // Before the window is up nothing may start, close or change a tunnel: the user's input
  // waits; once it is up, it is modal and takes it.
  QCoreApplication::processEvents(window_ && window_->isVisible() ? QEventLoop::AllEvents
                                                                  : QEventLoop::ExcludeUserInputEvents);
  return !cancelled_;
}

void TWindowPrompts::WaitEnds() {
  if (--depth_ > 0) return;
  if (window_ && window_->isVisible()) {
    window_->Marquee->SetAnimate(false);
    // Hiding a modal window waits on the X server several times: the windows paint what the
    // end of the wait changed (a tunnel's icon) first. A failure's box comes at once, though,
    // and must not come over a window about to go.
    if (std::uncaught_exceptions() > 0) {
      window_->hide();
    } else {
      QCoreApplication::postEvent(hideLater_, new QEvent(THideLater::kType), kAfterRepaint);
    }
  }
  if (OnRelease) OnRelease();
}
