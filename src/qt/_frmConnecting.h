#pragma once
// A connect that waits on plink: the small window that shows it ("Connecting to 'NAME'…", a
// marquee and Cancel), and the program's prompts that keep the windows going meanwhile.
#include <QPointer>
#include <chrono>
#include <functional>
#include <string>

#include "src/TunnelPrompts.h"
#include "src/qt/TunnelDialogQt.h"

class TAnimatedProgressBar;

class TfrmConnecting : public TTunnelDialog {
  Q_OBJECT
 public:
  explicit TfrmConnecting(TLanguageDispatcher* dispatcher, QWidget* parent = nullptr);

  void SetTunnelName(const std::string& name);
  void Retranslate() override;

  TAnimatedProgressBar* Marquee;
  TQeltButton* btnCancel;

 private:
  std::string tunnelName_;
};

// The program's boxes, and the waits of the engine: while a connect or close waits, the windows
// paint (user input waits until the connecting window is up), the owner's timers are held, and
// a connect that has waited ShowAfter gets the connecting window, which is modal; its Cancel
// (or Esc, or its close box) cancels that connect.
class TWindowPrompts : public TDialogPrompts {
 public:
  static constexpr std::chrono::milliseconds ShowAfter{300};

  // The window's language and parent, and what holds and releases the owner's timers.
  TLanguageDispatcher* Language = nullptr;
  QWidget* Parent = nullptr;
  std::function<void()> OnHold;
  std::function<void()> OnRelease;
  // The connecting window shows without taking the keyboard focus (a reconnect nobody asked for).
  bool Quiet = false;

  // A connect or close waits.
  bool Busy() const { return depth_ > 0; }
  // The connecting window, once it was made.
  TfrmConnecting* Window() const { return window_; }

  // Return (and Enter) in the host-key box give up: Abort is its default button, never Yes.
  THostKeyAnswer HostKey(const std::string& text) override;
  void WaitBegins(const std::string& tunnel, bool cancellable) override;
  bool Waiting() override;
  void WaitEnds() override;

 private:
  int depth_ = 0;
  bool cancellable_ = false;
  bool cancelled_ = false;
  std::string tunnel_;
  std::chrono::steady_clock::time_point started_;
  QPointer<TfrmConnecting> window_;
  QObject* hideLater_ = nullptr;  // the window's child that hides it once the windows have painted
};
