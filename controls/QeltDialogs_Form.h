#pragma once
// What the framework's own message and input forms share: a light bordered panel with an icon
// column above a strip for the buttons, the form placed over the active window and on the
// screen, and the tour hooks told when the form closes.
#include <QDialog>
#include <memory>

#include "controls/logic/QeltDialogs_FormsLogic.h"

class QLabel;
class TBorderPanel;

// The screen rectangle of a widget's client area.
TRect ScreenRectOf(const QWidget* w);

class TQeltDialogForm : public QDialog {
  Q_OBJECT
 public:
  explicit TQeltDialogForm(QWidget* parent = nullptr);
  ~TQeltDialogForm() override;

  QWidget* PanelMain;
  QWidget* PanelControls;
  TBorderPanel* BorderPanel;
  QLabel* Image;

  // The result the form closed with; 0 while it is open.
  int ModalResult() const { return modalResult_; }
  ILiveTourTarget* TourTarget() const { return tour_.get(); }
  // Outer size, the window frame included. The client area is what the frame leaves; the frame
  // is known once the window is shown (taken as none before), and the client area follows it.
  void SetFrameSize(int width, int height);
  QSize FrameSize() const { return frameSize_; }
  // The window frame around the client area (none before the window is shown).
  QMargins FrameMargins() const;

  // Closes the form with a modal result (0 does nothing, as for a button without one).
  void done(int result) override;
  // Esc and the close box: mrCancel.
  void reject() override;

 protected:
  // Called as the form closes, before and after it is hidden.
  virtual void FormClose() {}
  virtual void FormClosed() {}
  // Over the active window, or the centre of the screen without one; always on the screen and
  // never larger than it.
  void PlaceForm();
  // Moves and, when it must, shrinks the form onto its screen.
  void KeepOnScreen();
  // Once its frame is known the form is kept on the screen again.
  void showEvent(QShowEvent* e) override;
  // Client size; the panels follow.
  void SetFormSize(int width, int height);
  // Fits the client area to the window frame once the frame is known.
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  // Places the panels and controls for the form's size (also before it is first shown).
  virtual void LayoutForm();
  // The tour target's view of the form; elements answered by subclasses.
  QeltDialogForms::TDialogTourView BaseTourView();
  std::unique_ptr<QeltDialogForms::TDialogTourAction> tour_;
  // SetFrameSize never makes the client area narrower than this.
  int minClientWidth_ = 0;

 private:
  void ApplyFrameSize();
  int modalResult_ = 0;
  bool closing_ = false;
  QSize frameSize_;         // empty: the form is sized by its client area
  QMargins appliedMargins_;  // the frame the client area was last sized for
};
