/*
 * Builds the about box once in its constructor and refreshes the version text and the header icon
 * each time it is shown. The logo is a plain label made clickable by an event filter, which turns
 * a mouse release on it into opening the web site. The licence window is created together with the
 * box and runs modally from its button. No text is set while the controls are built; Retranslate
 * runs last, when they all exist and have their object names.
 */
#include "src/qt/_frmTessaroAbout.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "src/TessaroAbout.h"
#include "src/qt/_frmPuttyLicense.h"

// The resources of a static library are linked in only when asked for.
static void InitResources() { Q_INIT_RESOURCE(TunnelUi); }

namespace {
// The logo, built into the program, decoded with libpng.
QPixmap Logo() {
  // The resource has to be registered before its path can be opened; a failed open gives a null
  // pixmap and the box appears without a logo.
  InitResources();
  QFile file(":/TessaroLogo.png");
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = file.readAll();
  try {
    TRgbaImage png = DecodePng(std::vector<std::uint8_t>(data.begin(), data.end()));
    QImage image(png.Pixels.data(), png.Width, png.Height, png.Width * 4, QImage::Format_RGBA8888);
    // QImage only wraps the decoded buffer, with rows of 4 bytes a pixel (100 pixels make 400
    // bytes). copy() takes the pixels out of it, because png is gone when the block ends.
    return QPixmap::fromImage(image.copy());
  } catch (const std::exception&) {
    return {};
  }
}
}  // namespace

TfrmTessaroAbout::TfrmTessaroAbout(TLanguageDispatcher* dispatcher, QWidget* parent)
    : TTunnelDialog(TessaroAboutTexts(), dispatcher, parent),
      ProgramFile(QCoreApplication::applicationFilePath().toStdString()) {
  setObjectName("frmTessaroAbout");
  lblTitle->setObjectName("Label1");
  // The version line is the base dialog's own text label under a second name, not a new control.
  lblVersion = lblText;
  lblVersion->setObjectName("lblVersion");
  frmPuttyLicense = new TfrmPuttyLicense(dispatcher, this);
  auto* body = new QVBoxLayout(Body);
  body->setContentsMargins(12, 10, 12, 10);
  Image2 = new QLabel(Body);
  Image2->setObjectName("Image2");
  Image2->setPixmap(Logo());
  Image2->setCursor(Qt::PointingHandCursor);
  Image2->installEventFilter(this);
  auto* note = new QLabel(Body);
  note->setObjectName("Label8");
  note->setWordWrap(true);
  auto* legal = new QLabel(Body);
  legal->setObjectName("Label2");
  legal->setWordWrap(true);
  QFont bold = legal->font();
  bold.setBold(true);
  legal->setFont(bold);
  body->addWidget(Image2, 0, Qt::AlignHCenter);
  body->addWidget(note);
  body->addWidget(legal);
  body->addStretch(1);
  btnPuttyLicense = AddFooterButton("btnPuttyLicense");
  btnClose = AddFooterButton("btnClose");
  connect(btnPuttyLicense, &TQeltButton::OnClick, this, &TfrmTessaroAbout::btnPuttyLicenseClick);
  connect(btnClose, &TQeltButton::OnClick, this, &QDialog::reject);
  resize(380, 260);
  Retranslate();
}

void TfrmTessaroAbout::showEvent(QShowEvent* event) {
  // Read at each show rather than in the constructor, because ProgramFile is public and may be set
  // after the box is made.
  lblVersion->setText(QString::fromStdString(AboutVersionText(ProgramFile)));
  SetHeaderPicture(windowIcon().pixmap(32, 32));  // the program's icon, branded or not
  TTunnelDialog::showEvent(event);
}

void TfrmTessaroAbout::btnPuttyLicenseClick() { frmPuttyLicense->exec(); }

void TfrmTessaroAbout::Image2Click() { OpenInBrowser(WebAddress(WebSiteAddress)); }

bool TfrmTessaroAbout::eventFilter(QObject* watched, QEvent* event) {
  // The button is not looked at, so releasing any mouse button on the logo counts. The event still
  // goes on to the base class.
  if (watched == Image2 && event->type() == QEvent::MouseButtonRelease) Image2Click();
  return TTunnelDialog::eventFilter(watched, event);
}
