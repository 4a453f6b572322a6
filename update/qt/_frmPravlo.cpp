/*
 * Draws the update wizard and passes its clicks on. The constructor builds the five pages once at
 * fixed positions; after that Refresh copies the current State() onto the controls, so the pages
 * hold no progress of their own. Clicks go to handlers such as NextClick and AbortClick, and the
 * change list is filled from the same state when its button is pressed. RunPravlo at the end
 * configures the engine, hands it a factory for this wizard and the proxy dialog, and starts it.
 */
#include "update/qt/_frmPravlo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QMainWindow>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <filesystem>

#include "Tools/QeltDialogs.h"
#include "controls/_AnimatedProgressBar.h"
#include "controls/_BorderPanel.h"
#include "controls/_Line.h"
#include "controls/_QeltButton.h"
#include "update/_Pravlo.h"
#include "update/qt/_frmCorvaneProxySettings.h"
#include "update/qt/_frmModuleChangeLog.h"

namespace {

const QColor kGaugeColor(0x3A, 0x6E, 0xA5);  // $A56E3A
constexpr TColor kWaitBorder = 0xFF6666;
// The pages get what the picture column and the two strips leave: 505 - 146 = 359 wide and 368 - 2
// * 42 = 284 high.
constexpr int kClientWidth = 505, kClientHeight = 368, kColumnWidth = 146, kStripHeight = 42;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The picture column: the wizard's colour fading to white, with a large arrow.
class TPictureColumn : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, kGaugeColor);
    g.setColorAt(1, QColor(0xEC, 0xE0, 0xD2).lighter(105));
    p.fillRect(rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    // In the column of 146 x 284 pixels this gives cx = 73 and cy = 94, so the arrow reaches from
    // x = 39 to 107 and from y = 54 to its tip at 130. Its white has an alpha of 170, which lets
    // the gradient shine through.
    const int cx = width() / 2, cy = height() / 3;
    const QPoint arrow[] = {{cx - 14, cy - 40}, {cx + 14, cy - 40}, {cx + 14, cy},       {cx + 34, cy},
                            {cx, cy + 36},      {cx - 34, cy},      {cx - 14, cy}};
    p.drawPolygon(arrow, 7);
  }
};

// With a maximum of 0 the range is 0 to 0, which QProgressBar shows as a busy indicator instead of
// a share. The download bar starts that way until a size is known.
QProgressBar* Gauge(QWidget* parent, int maximum) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, maximum);
  bar->setTextVisible(false);
  bar->setStyleSheet(QString("QProgressBar{border:1px solid #a0a0a0;background:white;}"
                             "QProgressBar::chunk{background:%1;}")
                         .arg(kGaugeColor.name()));
  return bar;
}

constexpr int kMarqueeWidth = 288, kMarqueeHeight = 9;

TAnimatedProgressBar* Marquee(QWidget* parent) {
  auto* bar = new TAnimatedProgressBar(parent);
  bar->resize(kMarqueeWidth, kMarqueeHeight);
  bar->SetBarWidth(30);
  bar->SetBarStep(30);
  bar->SetBarSpeed(300);
  // The same colour as kGaugeColor in the other byte order: TColor has blue first, so A5, 6E, 3A
  // here are blue, green and red.
  bar->SetBarColor(0xA56E3A);
  bar->SetAnimate(false);  // stands still until the wizard switches it on
  return bar;
}

// Switching the animation on puts the block back to the left: only a change of state may do
// that, never one of the many refreshes while the state stays.
void Animate(TAnimatedProgressBar* bar, bool on) {
  if (bar->Animate() != on) bar->SetAnimate(on);
}

QLabel* Label(QWidget* parent, int x, int y, int w, int h, bool bold = false) {
  auto* label = new QLabel(parent);
  // Texts from the server (an error page among them) are shown as they are, never as markup.
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(x, y, w, h);
  if (bold) {
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
  }
  return label;
}

// An update gets a green disc with a white arrow pointing up, anything else a plain grey disc.
QIcon RowIcon(bool update) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(update ? QColor(0x2E, 0x9E, 0x3E) : QColor(0xB0, 0xB0, 0xB0));
  p.drawEllipse(2, 2, 12, 12);
  if (update) {
    p.setBrush(Qt::white);
    const QPoint arrow[] = {{8, 4}, {12, 9}, {9, 9}, {9, 12}, {7, 12}, {7, 9}, {4, 9}};
    p.drawPolygon(arrow, 7);
  }
  return QIcon(pm);
}

QTreeWidget* ModuleList(QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setColumnCount(5);
  // The widths add up to 510, more than the 327 pixels of the tab widget, so the list scrolls
  // sideways. The order of the columns is shared with the headings in ApplyTexts and the cells in
  // FillList; all three have to change together.
  const int widths[] = {190, 60, 60, 100, 100};
  for (int i = 0; i < 5; ++i) list->setColumnWidth(i, widths[i]);
  return list;
}

}  // namespace

namespace updateclient {

// The standard boxes shown over the wizard speak its language (German also for the languages
// without texts of their own).
TfrmPravlo::TfrmPravlo(QWidget* parent)
    : QDialog(parent), qtTexts_([this] { return LanguageName() == "German"; }) {
  // A title bar without any button: no close box that would bypass the Close step.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(kClientWidth, kClientHeight);
  QFont font("Arial");
  font.setPointSize(8);
  setFont(font);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(pal);

  auto* header = new TDialogHeaderPanel(this);
  header->setGeometry(0, 0, kClientWidth, kStripHeight);
  lblTitle = Label(header, 12, 10, 400, 22);
  QFont titleFont("Arial");
  titleFont.setPointSize(12);
  titleFont.setBold(true);
  lblTitle->setFont(titleFont);
  Image = Label(header, kClientWidth - 40, 5, 32, 32);

  auto* column = new TPictureColumn(this);
  column->setGeometry(0, kStripHeight, kColumnWidth, kClientHeight - 2 * kStripHeight);

  auto* footer = new TDialogFooterPanel(this);
  footer->setGeometry(0, kClientHeight - kStripHeight, kClientWidth, kStripHeight);
  footer->SetColor(0xE2E2E2);
  btnProxySettings = new TQeltButton(footer);
  btnProxySettings->setGeometry(8, 8, 120, 25);
  btnNext = new TQeltButton(footer);
  // Next covers x = 313 to 402 and Close 408 to 497, which leaves 6 pixels between them and 8 to
  // the edge.
  btnNext->setGeometry(kClientWidth - 192, 8, 89, 25);
  btnClose = new TQeltButton(footer);
  btnClose->setGeometry(kClientWidth - 97, 8, 89, 25);

  // State().Page is used directly as the index into this stack, so the order of the addWidget
  // calls below is part of the contract: a page inserted in between would shift the ones after it.
  PageControl = new QStackedWidget(this);
  const int pw = kClientWidth - kColumnWidth, ph = kClientHeight - 2 * kStripHeight;
  PageControl->setGeometry(kColumnWidth, kStripHeight, pw, ph);

  // 0: welcome
  auto* welcome = new QWidget;
  lblWelcome = Label(welcome, 12, 12, pw - 24, 36, true);
  lblWelcome->setWordWrap(true);
  auto* welcomePanel = new TBorderPanel(welcome);
  welcomePanel->setGeometry(12, 56, pw - 24, ph - 68);
  lblText = Label(welcomePanel, 8, 8, pw - 40, ph - 84);
  lblText->setWordWrap(true);
  lblText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  PageControl->addWidget(welcome);

  // 1: searching
  auto* tabSearching = new QWidget;
  lblConnectingTo = Label(tabSearching, 12, 60, pw - 24, 16);
  lblConnectingTo->setAlignment(Qt::AlignCenter);
  pbStatusSearching = Gauge(tabSearching, 100);
  pbStatusSearching->setGeometry(24, 84, pw - 48, 16);
  PanelDownloadInfos = new QWidget(tabSearching);
  PanelDownloadInfos->setGeometry(24, 120, pw - 48, 50);
  Label3 = Label(PanelDownloadInfos, 0, 0, pw - 48, 16);
  AnimatedProgressBar1 = Marquee(PanelDownloadInfos);
  AnimatedProgressBar1->move(0, 22);
  PageControl->addWidget(tabSearching);

  // 2: modules
  auto* showUpdates = new QWidget;
  auto* modulesPanel = new TBorderPanel(showUpdates);
  modulesPanel->setGeometry(8, 8, pw - 16, ph - 16);
  lblProductName = Label(modulesPanel, 8, 6, pw - 40, 16, true);
  auto* line = new TLine(modulesPanel);
  line->setGeometry(8, 24, pw - 32, 2);
  pcModules = new QTabWidget(modulesPanel);
  pcModules->setGeometry(8, 30, pw - 32, ph - 86);
  lvUpdatedModules = ModuleList(pcModules);
  lvModules = ModuleList(pcModules);
  // The tabs are added without names; ApplyTexts names them by index, 0 for the updated modules
  // and 1 for the full list.
  pcModules->addTab(lvUpdatedModules, {});
  pcModules->addTab(lvModules, {});
  btnShowDetails = new TQeltButton(modulesPanel);
  btnShowDetails->setGeometry(pw - 24 - 89, ph - 50, 89, 25);
  btnShowDetails->setEnabled(false);
  PageControl->addWidget(showUpdates);

  // 3: download
  auto* tabDownload = new QWidget;
  Label5 = Label(tabDownload, 12, 8, pw - 24, 32);
  Label5->setWordWrap(true);
  // The three panels of this page lie on the same rectangle. Refresh shows the one whose number
  // equals DownloadPanel (0 waiting, 1 download, 2 decompression) and hides the others; another
  // number hides all three.
  const QRect panelRect(12, 46, pw - 24, 150);
  BorderPanelWaitingForDownload = new TBorderPanel(tabDownload);
  BorderPanelWaitingForDownload->setGeometry(panelRect);
  BorderPanelWaitingForDownload->SetBorderColor(kWaitBorder);
  Label10 = Label(BorderPanelWaitingForDownload, 10, 8, 200, 16, true);
  Label11 = Label(BorderPanelWaitingForDownload, 10, 40, 260, 16);
  AnimatedProgressBar2 = Marquee(BorderPanelWaitingForDownload);
  AnimatedProgressBar2->move(10, 64);
  BorderPanelDownlaod = new TBorderPanel(tabDownload);
  BorderPanelDownlaod->setGeometry(panelRect);
  Label6 = Label(BorderPanelDownlaod, 10, 8, 200, 16, true);
  // Holds the addresses of the member pointers, so that the loop can create caption and value of a
  // row and store both in the members. Row i lies at y = 28 + 18 * i; the last one, at 100, ends
  // at 116 and stays clear of the bar at 124.
  QLabel** pairs[][2] = {{&Label7, &lblTotalSize},
                         {&Label8, &lblSizeDownloaded},
                         {&Label9, &lblPercent},
                         {&Label13, &lblSpeed},
                         {&Label14, &lblEstimatedTime}};
  for (int i = 0; i < 5; ++i) {
    *pairs[i][0] = Label(BorderPanelDownlaod, 10, 28 + 18 * i, 110, 16);
    *pairs[i][1] = Label(BorderPanelDownlaod, 124, 28 + 18 * i, 150, 16);
  }
  pbStatus = Gauge(BorderPanelDownlaod, 0);
  pbStatus->setGeometry(10, 124, panelRect.width() - 20, 14);
  BorderPanelCompression = new TBorderPanel(tabDownload);
  BorderPanelCompression->setGeometry(panelRect);
  BorderPanelCompression->SetBorderColor(kWaitBorder);
  Label4 = Label(BorderPanelCompression, 10, 8, 220, 16, true);
  Label12 = Label(BorderPanelCompression, 10, 40, 110, 16);
  lblDecompressionPercent = Label(BorderPanelCompression, 124, 40, 100, 16);
  pbDecompressionProgress = Gauge(BorderPanelCompression, 100);
  pbDecompressionProgress->setGeometry(10, 64, panelRect.width() - 20, 14);
  btnAbort = new TQeltButton(tabDownload);
  btnAbort->setGeometry(pw - 12 - 89, 206, 89, 25);
  PageControl->addWidget(tabDownload);

  // 4: finished
  auto* finished = new QWidget;
  // Created before the label because later siblings lie on top in Qt: the text is drawn over the
  // frame. Both get their final place in Refresh.
  Shape = new QWidget(finished);
  Shape->setStyleSheet("border:2px solid red;background:transparent;");
  lblFinished = Label(finished, 0, 0, pw - 40, 60);
  lblFinished->setWordWrap(true);
  lblFinished->setAlignment(Qt::AlignCenter);
  PageControl->addWidget(finished);

  connect(btnNext, &TQeltButton::OnClick, this, [this] { NextClick(); });
  connect(btnClose, &TQeltButton::OnClick, this, [this] { CloseClick(); });
  connect(btnAbort, &TQeltButton::OnClick, this, [this] { AbortClick(); });
  connect(btnProxySettings, &TQeltButton::OnClick, this, [this] { ProxySettingsClick(); });
  connect(btnShowDetails, &TQeltButton::OnClick, this, [this] { btnShowDetailsClick(); });
  // Has no Qt parent; the smart pointer owns it. One window serves all clicks on the details
  // button, which is why it is cleared before each filling.
  ChangeLog = std::make_unique<TfrmModuleChangeLog>();
  ApplyTexts();
  Refresh();
}

// Defined here, where TfrmModuleChangeLog is a complete type, as the smart pointer needs that to
// delete it.
TfrmPravlo::~TfrmPravlo() = default;

// Runs in the constructor and again on each show, so a product, server or language set in between
// still reaches the controls. The caption of btnClose is left out: it changes with the step and
// comes from State() in Refresh.
void TfrmPravlo::ApplyTexts() {
  setWindowTitle(Q(Text("Caption")));
  lblTitle->setText(Q(Text("lblTitle") + " " + ProductName()));
  lblWelcome->setText(Q(FormatText(Text("lblWelcome"), {ProductName()})));
  lblText->setText(Q(FormatText(Text("lblText"), {ProductName(), ProductName(), ProductName()})));
  lblConnectingTo->setText(Q(FormatText(Text("lblConnectingTo"), {ServerName()})));
  lblProductName->setText(Q(ProductName()));
  for (auto [label, key] : {std::pair{Label3, "Label3"}, {Label5, "Label5"}, {Label10, "Label10"}, {Label11, "Label11"},
                            {Label6, "Label6"}, {Label7, "Label7"}, {Label8, "Label8"}, {Label9, "Label9"},
                            {Label13, "Label13"}, {Label14, "Label14"}, {Label4, "Label4"}, {Label12, "Label12"}})
    label->setText(Q(Text(key)));
  pcModules->setTabText(0, Q(Text("tabUpdatedModules")));
  pcModules->setTabText(1, Q(Text("tabModules")));
  const QStringList columns = {Q(Text("colName")), Q(Text("colInstalled")), Q(Text("colNew")), Q(Text("colRelease")),
                               Q(Text("colNewRelease"))};
  lvUpdatedModules->setHeaderLabels(columns);
  lvModules->setHeaderLabels(columns);
  btnNext->SetCaption(Q(Text("btnNext")));
  btnProxySettings->SetCaption(Q(Text("btnProxySettings")));
  btnShowDetails->SetCaption(Q(Text("btnShowDetails")));
  btnAbort->SetCaption(Q(Text("btnAbort")));
  if (!QApplication::windowIcon().isNull()) Image->setPixmap(QApplication::windowIcon().pixmap(32, 32));
}

// Rebuilds the list from nothing, which also drops the user's selection; Refresh therefore calls
// it just for a new revision of the modules.
void TfrmPravlo::FillList(QTreeWidget* list, const std::vector<TPravloModuleRow>& rows) {
  list->clear();
  for (const auto& row : rows) {
    auto* item = new QTreeWidgetItem(list, {Q(row.Caption), Q(row.InstalledVersion), Q(row.NewVersion),
                                            Q(row.InstalledRelease), Q(row.NewRelease)});
    item->setData(0, Qt::UserRole, row.Id);
    // A negative index leaves the row without an icon, 1 gives the update mark, and other values
    // give the grey one.
    if (row.ImageIndex >= 0) item->setIcon(0, RowIcon(row.ImageIndex == 1));
  }
}

// Brings the controls in line with State(). It adds nothing up and can run any number of times for
// the same state; the steps that would be visible when repeated, restarting an animation or
// refilling a list, are guarded by a comparison.
void TfrmPravlo::Refresh() {
  const TView& v = State();
  PageControl->setCurrentIndex(v.Page);
  btnNext->setEnabled(v.NextEnabled);
  btnClose->setEnabled(v.CloseEnabled);
  btnClose->SetCaption(Q(v.CloseCaption));
  btnProxySettings->setVisible(v.ProxyVisible);
  btnShowDetails->setEnabled(v.DetailsEnabled);
  pbStatusSearching->setValue(v.SearchProgress);
  PanelDownloadInfos->setVisible(v.SearchActivity);
  Animate(AnimatedProgressBar1, v.SearchActivity);
  BorderPanelWaitingForDownload->setVisible(v.DownloadPanel == 0);
  BorderPanelDownlaod->setVisible(v.DownloadPanel == 1);
  BorderPanelCompression->setVisible(v.DownloadPanel == 2);
  // DownloadPanel can be 0 while another page is open, so the page is tested as well; the bar does
  // not run unseen.
  Animate(AnimatedProgressBar2, v.DownloadPanel == 0 && v.Page == tabDownloadFiles);
  lblTotalSize->setText(Q(v.TotalSize));
  lblSizeDownloaded->setText(Q(v.SizeDownloaded));
  lblPercent->setText(Q(v.Percent));
  lblSpeed->setText(Q(v.Speed));
  lblEstimatedTime->setText(Q(v.EstimatedTime));
  // The maximum goes first, because QProgressBar ignores a value outside its range. The position
  // is then capped: with a maximum of 1000, a position of 1200 is shown as 1000. A negative
  // maximum becomes 0.
  pbStatus->setMaximum(std::max(v.DownloadMaximum, 0));
  pbStatus->setValue(std::min(v.DownloadPosition, pbStatus->maximum()));
  lblDecompressionPercent->setText(Q(v.DecompressionPercent));
  pbDecompressionProgress->setValue(v.DecompressionProgress);
  // Progress changes far more often than the module lists, so they are filled again when their
  // revision number differs from the one shown last.
  if (shownRevision_ != v.ModulesRevision) {
    FillList(lvModules, v.Modules);
    FillList(lvUpdatedModules, v.UpdatedModules);
    shownRevision_ = v.ModulesRevision;
  }
  // The finish text centred on its page, the red frame 4 pixels outside it.
  lblFinished->setText(Q(v.Finished));
  // The order matters: the width decides the wrapping and so the height, both decide the position,
  // and the frame follows the finished rectangle. On a page 359 wide the label is 319 wide and
  // lies at x = 20, so the frame starts at x = 16 and is 327 wide. heightForWidth() can return -1,
  // which is raised to 0.
  const int pageWidth = PageControl->width(), pageHeight = PageControl->height();
  lblFinished->setFixedWidth(pageWidth - 40);
  lblFinished->setFixedHeight(std::max(lblFinished->heightForWidth(pageWidth - 40), 0));
  lblFinished->move((pageWidth - lblFinished->width()) / 2, (pageHeight - lblFinished->height()) / 2);
  Shape->setGeometry(lblFinished->geometry().adjusted(-4, -4, 4, 4));
  Shape->setVisible(v.ShapeVisible);
  // Disabling or hiding the focused control (Next while the engine works, Cancel of a page that
  // goes) leaves the focus nowhere, or on the new page itself, which takes no key: Return would
  // do nothing. The page's way forward takes it then.
  const QWidget* focused = focusWidget();
  // A control on a page that is not showing counts as not visible here, even if it was not hidden
  // itself.
  const bool takesKeys =
      focused && focused->isVisible() && focused->isEnabled() && focused->focusPolicy() != Qt::NoFocus;
  // The finish page leads on with Close, the others with Next. A usable control keeps the focus,
  // so repeated refreshes do not pull it away from the user. If the button is still disabled
  // nothing happens, and a later Refresh tries again.
  TQeltButton* forward = v.Page == tabFinished ? btnClose : btnNext;
  if (isActiveWindow() && !takesKeys && forward->isEnabled()) forward->setFocus(Qt::OtherFocusReason);
}

void TfrmPravlo::btnShowDetailsClick() {
  ChangeLog->Clear();
  ChangeLog->BeginUpdate();
  // The state holds one flat list in which a module entry is followed by its changes; the window
  // depends on that order to put each change below the right module.
  for (const auto& entry : State().ChangeLog) {
    if (entry.Module) ChangeLog->AddModule(entry.Id, entry.Text);
    else ChangeLog->AddChange(entry.Id, entry.Text);
  }
  ChangeLog->EndUpdate();
  // Name and language must be set before exec(), because the window puts its heading together when
  // it is shown.
  ChangeLog->SetProductName(ProductName());
  ChangeLog->SetLanguage(LanguageName());
  ChangeLog->exec();
}

void TfrmPravlo::ShowModal() { exec(); }

// Texts and state are brought up to date before the window appears. It is centred in the area the
// desktop leaves free, whose origin need not be 0: with 1920 x 1040 at the origin it lands at x =
// 707, y = 336.
void TfrmPravlo::showEvent(QShowEvent* event) {
  ApplyTexts();
  Refresh();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
  QDialog::showEvent(event);
}

// done() ends the exec() of ShowModal without a close event, so CloseQuery is not asked on this
// way out.
void TfrmPravlo::Close() { done(QDialog::Accepted); }

// Click handlers can run inside this call, an abort among them, so the caller has to look at its
// state again afterwards.
void TfrmPravlo::ProcessMessages() { QCoreApplication::processEvents(); }

void TfrmPravlo::ShowAdminRightsRequired() { ShowError(Text("IDS_ADMRREQ")); }

void TfrmPravlo::ShowError(const std::string& text) {
  QeltDialogs::MessageDlg(text, QeltDialogs::mtError, {QeltDialogs::mbOK});
}

// Goes through the top-level windows of this process and closes the main windows. The wizard is a
// QDialog and is passed over. A window may refuse its close event; the result of close() is not
// looked at.
void TfrmPravlo::CloseMainForm() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w)) w->close();
}

bool TfrmPravlo::Confirm(const std::string& text) {
  using namespace QeltDialogs;
  // Any other answer than Yes counts as No, also a box closed without a choice.
  return MessageDlg(text, mtConfirmation, {mbYes, mbNo}) == mrYes;
}

// The window system can ask for closing even without a close box, for example by a key
// combination. QDialog's own handler, which would call reject(), is replaced, so CloseQuery is
// asked once.
void TfrmPravlo::closeEvent(QCloseEvent* event) {
  if (CloseQuery()) event->accept();
  else event->ignore();
}

// QDialog calls this for Escape. It acts like a click on Close and is bound to the same condition:
// while the button is disabled the key does nothing. The base reject() is not called, so whether
// the dialog ends is left to CloseClick.
void TfrmPravlo::reject() {
  if (btnClose->isEnabled() && CloseQuery()) CloseClick();
}

}  // namespace updateclient

// Everything is set on the engine before Execute, which comes last because the run works with
// these settings.
void RunPravlo(const TPravloCommand& command) {
  TPravlo engine(command.ProxyPassPhrase);
  // The application's root is the folder of the program file: "/opt/app/run" gives "/opt/app". A
  // bare file name gives an empty path.
  engine.SetApplicationRootPath(std::filesystem::path(command.ProgramFile).parent_path().string());
  engine.SetProductName("Tessaro");
  engine.SetUpdateServer(command.UpdateServer);
  engine.SetFileToStart(command.ProgramFile);
  engine.ClientIdentifier = command.ClientIdentifier;
  engine.AnswerKey = command.AnswerKey;
  engine.WriteParamFile = false;
  engine.SetOnCloseApplication(command.OnCloseApplication);
  engine.SetLanguage(command.German ? "German" : "English");
  engine.SetSignatureKey(command.SignatureKey);
  engine.SetLimits(command.Limits);
  // The proxy dialog and the wizard are handed over as functions, so a window is created when one
  // of them is called and not while the engine is being set up.
  engine.ProxySettings->Dialog = updateclient::ExecuteProxySettingsDialog;
  engine.SetWizardFactory([] { return std::make_unique<updateclient::TfrmPravlo>(); });
  engine.Execute();
}
