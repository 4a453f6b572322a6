/*
 * Builds the frame the dialogs share, and the helpers for their texts, file dialogs and web
 * addresses. The constructor lays out header, body and footer and listens for language changes; a
 * derived constructor then fills Body and Footer and calls Retranslate once its controls have
 * their object names, which are the keys into the text table. File dialogs, asked for by the
 * member or the free function, meet in the free RunFileDialog, where the hook can answer first.
 * The functions at the end turn filters and extensions from the program's form into Qt's.
 */
#include "src/qt/TunnelDialogQt.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QProcess>
#include <QUrl>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <limits>

#include "Tools/QeltDialogs.h"
#include "controls/_BorderPanel.h"
#include "controls/_QeltButton.h"
#include "platform/Exception.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TTunnelDialog::TFileDialogHook TTunnelDialog::FileDialogHook;

// Sets no texts itself: the controls of a derived window do not exist yet, and a virtual call from
// here would not reach its Retranslate.
TTunnelDialog::TTunnelDialog(TTextTable texts, TLanguageDispatcher* dispatcher, QWidget* parent)
    : QDialog(parent), siLang(std::move(texts)) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  siLang.SetDispatcher(dispatcher);
  if (dispatcher) listener_ = dispatcher->AddListener([this] { Retranslate(); });

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  Header = new TDialogHeaderPanel(this);
  Header->setFixedHeight(48);
  auto* headerLayout = new QHBoxLayout(Header);
  headerLayout->setContentsMargins(8, 4, 8, 4);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  lblTitle = new QLabel(Header);
  lblTitle->setObjectName("lblTitle");
  QFont bold = lblTitle->font();
  bold.setBold(true);
  lblTitle->setFont(bold);
  lblText = new QLabel(Header);
  lblText->setObjectName("lblText");
  lblText->setWordWrap(true);
  titles->addWidget(lblTitle);
  titles->addWidget(lblText);
  headerLayout->addLayout(titles, 1);
  Image1 = new QLabel(Header);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(32, 32);
  headerLayout->addWidget(Image1);
  outer->addWidget(Header);

  Body = new QWidget(this);
  outer->addWidget(Body, 1);

  Footer = new TDialogFooterPanel(this);
  Footer->setFixedHeight(40);
  auto* footerLayout = new QHBoxLayout(Footer);
  footerLayout->setContentsMargins(8, 4, 8, 4);
  footerLayout->addStretch(1);
  outer->addWidget(Footer);
}

TTunnelDialog::~TTunnelDialog() {
  // The listener captured this window, so it must go before the window does; the dispatcher
  // therefore has to outlive the dialog. A listener_ of 0 means that none was added.
  if (siLang.Dispatcher() && listener_) siLang.Dispatcher()->RemoveListener(listener_);
}

void TTunnelDialog::SetHeaderPicture(const QPixmap& picture) {
  // The proportions are kept, so a picture of 64 x 32 becomes 32 x 16.
  Image1->setPixmap(picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TTunnelDialog::Retranslate() {
  if (siLang.Contains("Caption")) setWindowTitle(Q(Text("Caption")));
  for (QWidget* w : findChildren<QWidget*>()) {
    // A dialog owned by this one (the scripts dialog of the editor) has texts of its own.
    QWidget* owner = w->parentWidget();
    while (owner && !qobject_cast<TTunnelDialog*>(owner)) owner = owner->parentWidget();
    // owner is now the nearest TTunnelDialog above the widget. findChildren also goes down into
    // owned dialogs, where the same object name could be a key of this table too.
    if (owner != this) continue;
    const std::string key = w->objectName().toStdString();
    // Widgets without a key keep the text they have, such as edit fields and captions set in code.
    if (key.empty() || !siLang.Contains(key)) continue;
    const QString text = Q(Text(key));
    if (auto* label = qobject_cast<QLabel*>(w)) {
      label->setText(text);
    } else if (auto* qelt = qobject_cast<TQeltButton*>(w)) {
      // Asked before the general button case, so that the caption goes through the button's own
      // setter.
      qelt->SetCaption(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      button->setText(text);
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
      box->setTitle(text);
    }
  }
}

TQeltButton* TTunnelDialog::NewButton(QWidget* parent, const char* name) {
  auto* b = new TQeltButton(parent);
  b->setObjectName(name);
  // In a QDialog, an auto-default button can become the one that Enter presses.
  b->setAutoDefault(false);
  return b;
}

QLineEdit* TTunnelDialog::NewEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  Unbounded(e);
  return e;
}

void TTunnelDialog::Unbounded(QLineEdit* field) {
  // The toolkit cuts a field's text after 32767 characters; a tunnel's values may be longer.
  field->setMaxLength(std::numeric_limits<int>::max());
}

TQeltButton* TTunnelDialog::AddFooterButton(const char* name) {
  TQeltButton* b = NewButton(Footer, name);
  b->setMinimumWidth(90);
  // The cast relies on the constructor having given Footer a QHBoxLayout. The stretch put there
  // first pushes the buttons to the right.
  static_cast<QHBoxLayout*>(Footer->layout())->addWidget(b);
  return b;
}

QString TTunnelDialog::RunFileDialog(bool save, const std::string& titleKey, const std::string& filterKey,
                                     const QString& folder, const QString& defaultSuffix) {
  // The leading :: is needed, as the member of the same name hides the free function. Title and
  // filter arrive as table keys and are looked up here.
  return ::RunFileDialog(this, save, Q(Text(titleKey)), QtNameFilters(Text(filterKey)), folder, defaultSuffix);
}

QString RunFileDialog(QWidget* parent, bool save, const QString& title, const QString& filter, const QString& folder,
                      const QString& defaultSuffix) {
  // The hook's answer goes back as it is: folder and default suffix are not applied to it.
  if (TTunnelDialog::FileDialogHook) return TTunnelDialog::FileDialogHook(save, title, filter);
  QFileDialog dialog(parent, title, folder, filter);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // The window asks itself before it writes over a file.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setDefaultSuffix(QtDefaultSuffix(defaultSuffix));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void TTunnelDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    reject();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TTunnelDialog::ShowError(const std::exception& e) {
  // An EAbort ends the command silently, without a box.
  if (dynamic_cast<const platform::EAbort*>(&e)) return;
  QeltDialogs::MessageDlg(e.what(), QeltDialogs::mtError, {QeltDialogs::mbOK}, 0);
}

QUrl WebAddress(const std::string& text) {
  const QUrl url(Q(text), QUrl::StrictMode);
  // StrictMode repairs nothing, so a blank in the address makes it invalid. QUrl holds the scheme
  // in lower case, so "HTTP" passes as well, while a bare host name has no scheme and gives an
  // empty address.
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") || url.host().isEmpty()) return {};
  return url;
}

void OpenInBrowser(const QUrl& url) {
  if (url.isEmpty() || QDesktopServices::openUrl(url)) return;
  // A platform without desktop services (offscreen, a bare X server): the desktop's opener.
  QProcess::startDetached("xdg-open", {url.toString()});
}

QString QtDefaultSuffix(QString extension) {
  while (extension.startsWith('*') || extension.startsWith('.')) extension.remove(0, 1);
  // Stripping takes "*.xmlt" to "xmlt" and "*.*" to an empty text. A star still left, as in
  // "xml*", names no fixed extension, so none is added.
  return extension.contains('*') ? QString() : extension;
}

QString WithDefaultSuffix(const QString& file, const QString& suffix) {
  // A folder ("…/") is no name to complete: it would become a hidden ".xmlt" in it.
  if (file.isEmpty() || file.endsWith('/') || !QFileInfo(file).suffix().isEmpty()) return file;
  // The suffix comes without its dot. "office" becomes "office.xmlt" with "xmlt", but "office.v2"
  // counts as having an extension and stays.
  return file + "." + suffix;
}

QString QtNameFilters(const std::string& filter) {
  const QStringList parts = Q(filter).split('|');
  QStringList out;
  // Texts and patterns come in pairs; a last text without patterns is dropped, and an empty filter
  // gives an empty result.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString text = parts[i].trimmed();
    const int paren = text.indexOf('(');
    // Qt takes the patterns from the parentheses, so those already in the text are cut off first:
    // "Tunnels (*.xmlt)|*.xmlt;*.xml" becomes "Tunnels (*.xmlt *.xml)".
    if (paren > 0) text = text.left(paren).trimmed();
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    out << text + " (" + patterns + ")";
  }
  return out.join(";;");
}
