/*
 * Moves one tunnel between a TClient and the dialog's controls by way of a TTunnelFields record.
 * EditClient loads the record and ShowFields fills the controls from it; ReadFields builds a new
 * one from the controls for saving, for the connection test and for the rules that enable buttons
 * and copy ports. Those rules are free functions taking the record, so the methods here are mainly
 * layout and wiring. PuttySessions must be set before EditClient for the session list to be
 * filled, and EditClient must come before the window is shown. Both pages keep their contents, and
 * both are read whichever one is visible.
 */
#include "src/qt/_frmTunnelClientSettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "src/StartStopScripts.h"
#include "src/_ClientList.h"
#include "src/qt/_frmStartStopScripts.h"

namespace {
// Strings outside the controls are taken as UTF-8 here and given back as UTF-8 by S.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The hourglass while a command runs, also when it fails.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  // Qt keeps override cursors on a stack, so this takes off the one set above and leaves an outer
  // one in force.
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};
}  // namespace

TfrmTunnelClientSettings::TfrmTunnelClientSettings(TLanguageDispatcher* dispatcher, QWidget* parent)
    : TTunnelDialog(TunnelSettingsTexts(), dispatcher, parent) {
  setObjectName("frmTunnelClientSettings");
  // As a child it is destroyed with this window; EditScripts reuses it for the remote and the
  // local pair.
  frmStartStopScripts = new TfrmStartStopScripts(dispatcher, this);
  auto* body = new QVBoxLayout(Body);
  body->setContentsMargins(10, 8, 10, 8);
  chkUsePuttySession = new QCheckBox(Body);
  chkUsePuttySession->setObjectName("chkUsePuttySession");
  body->addWidget(chkUsePuttySession);
  pcPages = new QStackedWidget(Body);
  body->addWidget(pcPages, 1);

  tabTunnelSettings = new QWidget;
  auto* g = new QGridLayout(tabTunnelSettings);
  g->setContentsMargins(0, 4, 0, 0);
  // Puts the label at the given row and the field in the row below, so one call takes two grid
  // rows: edtTunnelHost with row 4 has its label in row 4 and its field in row 5. Callers
  // therefore step by two.
  auto edit = [&](const char* name, const char* label, int row, int col, int span = 1) {
    auto* l = new QLabel(tabTunnelSettings);
    l->setObjectName(label);
    auto* e = NewEdit(tabTunnelSettings, name);
    l->setBuddy(e);
    g->addWidget(l, row, col, 1, span);
    g->addWidget(e, row + 1, col, 1, span);
    return e;
  };
  auto check = [&](const char* name, int row, int col, int span = 1) {
    auto* c = new QCheckBox(tabTunnelSettings);
    c->setObjectName(name);
    g->addWidget(c, row, col, 1, span);
    return c;
  };
  edtClientName = edit("edtClientName", "lblClientName", 0, 0, 2);
  edtUser = edit("edtUser", "lblUser", 2, 0);
  // The check box stands in row 2, where a label would be, and heads the password field placed by
  // hand in row 3.
  cbAskPassword = check("cbAskPassword", 2, 1);
  edtPassword = NewEdit(tabTunnelSettings, "edtPassword");
  edtPassword->setEchoMode(QLineEdit::Password);
  g->addWidget(edtPassword, 3, 1);
  edtTunnelHost = edit("edtTunnelHost", "lblTunnelHost", 4, 0);
  edtSSHPort = edit("edtSSHPort", "lblSSHPort", 4, 1);
  edtClientKey = edit("edtClientKey", "lblClientKey", 6, 0, 2);
  btnOpenClient = NewButton(tabTunnelSettings, "btnOpenClient");
  btnOpenClient->SetCaption("...");
  btnOpenClient->setFixedWidth(28);
  g->addWidget(btnOpenClient, 7, 2);
  edtLocalHost = edit("edtLocalHost", "lblLocalHost", 8, 0);
  auto* fwLabel = new QLabel(tabTunnelSettings);
  fwLabel->setObjectName("lblFWType");
  drFWType = new QComboBox(tabTunnelSettings);
  drFWType->setObjectName("drFWType");
  // Three empty entries fix the valid indexes at 0 to 2. Retranslate only replaces their texts,
  // and setting the text of an entry that does not exist would do nothing.
  drFWType->addItems({"", "", ""});
  fwLabel->setBuddy(drFWType);
  g->addWidget(fwLabel, 8, 1);
  g->addWidget(drFWType, 9, 1);
  edtListenPort = edit("edtListenPort", "lblListenPort", 10, 0);
  edtRemoteHost = edit("edtRemoteHost", "lblRemoteHost", 12, 0);
  edtRemotePort = edit("edtRemotePort", "lblRemotePort", 12, 1);
  cbAutoConnect = check("cbAutoConnect", 14, 0);
  cbCompression = check("cbCompression", 14, 1);
  cbNeedPing = check("cbNeedPing", 15, 0);
  cbAutoReconnect = check("cbAutoReconnect", 15, 1);
  cbNoLoginShell = check("cbNoLoginShell", 16, 0);
  cbUsePageant = check("cbUsePageant", 16, 1);
  auto* protocols = new QHBoxLayout;
  // Qt makes radio buttons with the same parent exclusive, so these two need no button group;
  // another one given this parent would join them.
  rbSSH1 = new QRadioButton(tabTunnelSettings);
  rbSSH1->setObjectName("rbSSH1");
  rbSSH2 = new QRadioButton(tabTunnelSettings);
  rbSSH2->setObjectName("rbSSH2");
  protocols->addWidget(rbSSH1);
  protocols->addWidget(rbSSH2);
  protocols->addStretch(1);
  g->addLayout(protocols, 17, 0);
  auto* buttons = new QHBoxLayout;
  btnStartStopScripts = NewButton(tabTunnelSettings, "btnStartStopScripts");
  btnLocalScripts = NewButton(tabTunnelSettings, "btnLocalScripts");
  btnTestConnection = NewButton(tabTunnelSettings, "btnTestConnection");
  buttons->addWidget(btnStartStopScripts);
  buttons->addWidget(btnLocalScripts);
  buttons->addStretch(1);
  buttons->addWidget(btnTestConnection);
  g->addLayout(buttons, 18, 0, 1, 3);
  g->setRowStretch(19, 1);
  pcPages->addWidget(tabTunnelSettings);

  tabUsePuttySession = new QWidget;
  auto* s = new QGridLayout(tabUsePuttySession);
  s->setContentsMargins(0, 4, 0, 0);
  auto* nameLabel = new QLabel(tabUsePuttySession);
  nameLabel->setObjectName("lblClientNamePutty");
  edtClientNamePutty = NewEdit(tabUsePuttySession, "edtClientNamePutty");
  auto* sessionLabel = new QLabel(tabUsePuttySession);
  sessionLabel->setObjectName("lblPuttySessions");
  cbPuttySessions = new QComboBox(tabUsePuttySession);
  cbPuttySessions->setObjectName("cbPuttySessions");
  cbPuttySessions->setEditable(true);
  Unbounded(cbPuttySessions->lineEdit());
  // The box is editable so that a session missing from the list can still be shown and typed;
  // NoInsert keeps Enter from adding the typed text to the list.
  cbPuttySessions->setInsertPolicy(QComboBox::NoInsert);
  s->addWidget(nameLabel, 0, 0);
  s->addWidget(edtClientNamePutty, 1, 0);
  s->addWidget(sessionLabel, 2, 0);
  s->addWidget(cbPuttySessions, 3, 0);
  s->setRowStretch(4, 1);
  pcPages->addWidget(tabUsePuttySession);

  btnSave = AddFooterButton("btnSave");
  btnClose = AddFooterButton("btnClose");
  connect(btnSave, &TQeltButton::OnClick, this, &TfrmTunnelClientSettings::btnSaveClick);
  connect(btnClose, &TQeltButton::OnClick, this, &QDialog::reject);
  // The signal is clicked, not toggled, so setChecked in ShowFields does not start these handlers
  // and ShowFields calls them itself.
  connect(chkUsePuttySession, &QCheckBox::clicked, this, &TfrmTunnelClientSettings::chkUsePuttySessionClick);
  connect(cbAskPassword, &QCheckBox::clicked, this, &TfrmTunnelClientSettings::cbAskPasswordClick);
  connect(cbNoLoginShell, &QCheckBox::clicked, this, &TfrmTunnelClientSettings::cbNoLoginShellClick);
  connect(cbUsePageant, &QCheckBox::clicked, this, &TfrmTunnelClientSettings::cbNoLoginShellClick);
  connect(btnOpenClient, &TQeltButton::OnClick, this, &TfrmTunnelClientSettings::btnOpenClientClick);
  connect(btnStartStopScripts, &TQeltButton::OnClick, this, &TfrmTunnelClientSettings::btnStartStopScriptsClick);
  connect(btnLocalScripts, &TQeltButton::OnClick, this, &TfrmTunnelClientSettings::btnLocalScriptsClick);
  connect(btnTestConnection, &TQeltButton::OnClick, this, &TfrmTunnelClientSettings::btnTestConnectionClick);
  // eventFilter treats every watched field except edtRemotePort like edtListenPort, so a field
  // added here would copy the listen port as well.
  for (QLineEdit* e : {edtListenPort, edtLocalHost, edtRemotePort}) e->installEventFilter(this);
  resize(470, 600);
  // Comes last because it uses drFWType and the other controls. The base constructor cannot reach
  // this override, so the call has to be made here.
  Retranslate();
}

void TfrmTunnelClientSettings::Retranslate() {
  TTunnelDialog::Retranslate();
  // Changing an entry's text leaves the current index alone, so switching the language keeps the
  // chosen forwarding.
  for (int i = 0; i < 3; ++i) drFWType->setItemText(i, Q(Text("FW" + std::to_string(i))));
}

// Copies without checking. The three ports stay text, so unusable input gets as far as the
// functions that judge it, and the password is taken even while its field is disabled.
TTunnelFields TfrmTunnelClientSettings::ReadFields() const {
  TTunnelFields f;
  f.UsePuttySession = chkUsePuttySession->isChecked();
  f.ClientName = S(edtClientName->text());
  f.Settings.User = S(edtUser->text());
  f.SavePassword = cbAskPassword->isChecked();
  f.Settings.Password = S(edtPassword->text());
  f.Settings.TunnelHost = S(edtTunnelHost->text());
  f.SSHPort = S(edtSSHPort->text());
  f.Settings.IdentityFileName = S(edtClientKey->text());
  f.Settings.LocalHost = S(edtLocalHost->text());
  f.Forwarding = drFWType->currentIndex();
  f.ListenPort = S(edtListenPort->text());
  f.Settings.RemoteHost = S(edtRemoteHost->text());
  f.RemotePort = S(edtRemotePort->text());
  f.Settings.AutoConnect = cbAutoConnect->isChecked();
  f.Settings.Compression = cbCompression->isChecked();
  f.Settings.NeedPing = cbNeedPing->isChecked();
  f.Settings.AutoReConnect = cbAutoReconnect->isChecked();
  f.Settings.NoLoginShell = cbNoLoginShell->isChecked();
  f.Settings.EnablePageant = cbUsePageant->isChecked();
  // Everything but a checked rbSSH1 counts as 1, also when neither button is checked.
  f.Settings.Protocol = rbSSH1->isChecked() ? 0 : 1;
  f.ClientNamePutty = S(edtClientNamePutty->text());
  f.PuttySession = S(cbPuttySessions->currentText());
  return f;
}

void TfrmTunnelClientSettings::ShowFields(const TTunnelFields& f) {
  chkUsePuttySession->setChecked(f.UsePuttySession);
  edtClientName->setText(Q(f.ClientName));
  edtUser->setText(Q(f.Settings.User));
  cbAskPassword->setChecked(f.SavePassword);
  edtPassword->setText(Q(f.Settings.Password));
  edtTunnelHost->setText(Q(f.Settings.TunnelHost));
  edtSSHPort->setText(Q(f.SSHPort));
  edtClientKey->setText(Q(f.Settings.IdentityFileName));
  edtLocalHost->setText(Q(f.Settings.LocalHost));
  drFWType->setCurrentIndex(f.Forwarding);
  edtListenPort->setText(Q(f.ListenPort));
  edtRemoteHost->setText(Q(f.Settings.RemoteHost));
  edtRemotePort->setText(Q(f.RemotePort));
  cbAutoConnect->setChecked(f.Settings.AutoConnect);
  cbCompression->setChecked(f.Settings.Compression);
  cbNeedPing->setChecked(f.Settings.NeedPing);
  cbAutoReconnect->setChecked(f.Settings.AutoReConnect);
  cbNoLoginShell->setChecked(f.Settings.NoLoginShell);
  cbUsePageant->setChecked(f.Settings.EnablePageant);
  rbSSH1->setChecked(f.Settings.Protocol == 0);
  rbSSH2->setChecked(f.Settings.Protocol != 0);
  edtClientNamePutty->setText(Q(f.ClientNamePutty));
  // findText gives -1 for a session that is not in the list, which clears the selection and the
  // text. The stored name is therefore written afterwards; in the other order it would be lost.
  cbPuttySessions->setCurrentIndex(cbPuttySessions->findText(Q(f.PuttySession)));
  cbPuttySessions->setEditText(Q(f.PuttySession));
  // These calls read the controls back through ReadFields, so they must follow all the assignments
  // above.
  cbAskPasswordClick();
  cbNoLoginShellClick();
  ShowActivePage();
}

// The client must not be null, and the pointer is kept for the later handlers.
void TfrmTunnelClientSettings::EditClient(TClient* client) {
  Client = client;
  // The window is used for one tunnel after another; without clearing, the session names would
  // pile up.
  cbPuttySessions->clear();
  // With no list set, the box and LoadTunnelFields both get an empty one.
  std::vector<std::string> sessions = PuttySessions ? *PuttySessions : std::vector<std::string>();
  for (const auto& name : sessions) cbPuttySessions->addItem(Q(name));
  ShowFields(LoadTunnelFields(*client, sessions));
}

// The leading :: below picks the free function; without it the name would find this method, which
// takes no arguments.
void TfrmTunnelClientSettings::ApplyToClient() {
  if (!Client) return;
  ::ApplyToClient(ReadFields(), *Client, siLang);
}

void TfrmTunnelClientSettings::btnSaveClick() {
  // An exception from ApplyToClient skips accept, so the window stays open with what was typed.
  Guarded([&] {
    ApplyToClient();
    accept();
  });
}

// Accepting and rejecting both arrive here, so a saved new tunnel is kept only if IsNew has been
// cleared before accept is called.
void TfrmTunnelClientSettings::done(int result) {
  // A new tunnel that was not saved is discarded, whichever way the window closes.
  if (Client && Client->IsNew) {
    Client->Delete();
    // With the pointer cleared, saving, the script buttons and the connection test do nothing
    // until the next EditClient.
    Client = nullptr;
  }
  TTunnelDialog::done(result);
}

// Each showing starts in the name field of the active page, not where the previous use of the
// window left the focus.
void TfrmTunnelClientSettings::showEvent(QShowEvent* event) {
  TTunnelDialog::showEvent(event);
  (chkUsePuttySession->isChecked() ? edtClientNamePutty : edtClientName)->setFocus();
}

void TfrmTunnelClientSettings::ShowActivePage() {
  pcPages->setCurrentWidget(chkUsePuttySession->isChecked() ? tabUsePuttySession : tabTunnelSettings);
}

void TfrmTunnelClientSettings::chkUsePuttySessionClick() { ShowActivePage(); }

// Only enables or disables the field; its text stays and comes back into use when the box is
// clicked again.
void TfrmTunnelClientSettings::cbAskPasswordClick() { edtPassword->setEnabled(PasswordEnabled(ReadFields())); }

// Serves both cbNoLoginShell and cbUsePageant, as the whole record is judged anew. The button for
// local scripts is not affected.
void TfrmTunnelClientSettings::cbNoLoginShellClick() {
  btnStartStopScripts->setEnabled(RemoteScriptsEnabled(ReadFields()));
}

// CopiedPort gets the present text of the field to be filled first and the port just left second.
// Setting text moves no focus, so this handler and edtRemotePortExit do not set each other off.
void TfrmTunnelClientSettings::edtListenPortExit() {
  if (!CopiesPorts(ReadFields())) return;
  edtRemotePort->setText(Q(CopiedPort(S(edtRemotePort->text()), S(edtListenPort->text()))));
}

void TfrmTunnelClientSettings::edtRemotePortExit() {
  if (!CopiesPorts(ReadFields())) return;
  edtListenPort->setText(Q(CopiedPort(S(edtListenPort->text()), S(edtRemotePort->text()))));
}

bool TfrmTunnelClientSettings::eventFilter(QObject* watched, QEvent* event) {
  // Focus is also lost when another window becomes active, so the copying may run several times
  // during one edit.
  if (event->type() == QEvent::FocusOut) {
    if (watched == edtRemotePort)
      edtRemotePortExit();
    else
      edtListenPortExit();
  }
  // The event is passed on, because the line edit needs its own FocusOut, for instance to hide the
  // cursor.
  return TTunnelDialog::eventFilter(watched, event);
}

void TfrmTunnelClientSettings::btnOpenClientClick() {
  QString file = RunFileDialog(false, "KeyFileTitle", "KeyFileFilter", QCoreApplication::applicationDirPath());
  // An empty name means no file was chosen; the key entered before then stays.
  if (!file.isEmpty()) edtClientKey->setText(file);
}

// Works on the client directly and not on the record from ReadFields, so accepted scripts go to
// StoreScripts at once, without waiting for Save.
void TfrmTunnelClientSettings::EditScripts(bool local) {
  if (!Client) return;
  TScriptPair pair = ScriptsOf(*Client, local);
  // Both texts and the mode are set before each run, since the window still holds those of the
  // last one.
  frmStartStopScripts->SetStartScript(pair.StartScript);
  frmStartStopScripts->SetStopScript(pair.StopScript);
  frmStartStopScripts->SetLocalMode(local);
  if (frmStartStopScripts->exec() != QDialog::Accepted) return;
  StoreScripts(*Client, local, {frmStartStopScripts->StartScript, frmStartStopScripts->StopScript});
}

// Tries what the controls show now, saved or not.
void TfrmTunnelClientSettings::btnTestConnectionClick() {
  if (!Client) return;
  Guarded([&] {
    // Declared inside the lambda, so the normal cursor is back before an exception leaves it.
    WaitCursor wait;
    TestConnection(*Client, ReadFields(), siLang);
  });
}
