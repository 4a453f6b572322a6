#pragma once
// What the tunnel manager's dialogs share: a modal window with a header strip (picture, title,
// text), a body, and a footer strip of buttons; texts from the window's table in the program's
// language, set again when the language changes; Esc closes as Cancel.
#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <functional>
#include <string>

#include "Tools/_TextTable.h"
#include "controls/_QeltButton.h"


class QHBoxLayout;
class QUrl;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class TDialogFooterPanel;
class TDialogHeaderPanel;

class TTunnelDialog : public QDialog {
  Q_OBJECT
 public:
  // dispatcher: the program's language (none: German until SetLanguage on the table).
  TTunnelDialog(TTextTable texts, TLanguageDispatcher* dispatcher, QWidget* parent = nullptr);
  ~TTunnelDialog() override;

  TTextTable siLang;
  TDialogHeaderPanel* Header;
  QLabel* Image1;    // 32 x 32 picture of the header
  QLabel* lblTitle;  // bold title of the header
  QLabel* lblText;   // text under the title
  QWidget* Body;     // the controls of the window
  TDialogFooterPanel* Footer;

  // Replaces the header's picture (the branding module's).
  void SetHeaderPicture(const QPixmap& picture);
  // Sets every text of the window from the table: the caption from "Caption", each child
  // whose object name is a key of the table (labels, buttons, check boxes, group titles).
  virtual void Retranslate();
  std::string Text(const std::string& key) const { return siLang.GetText(key); }

  // A button of the footer strip, right-aligned in the order made.
  TQeltButton* AddFooterButton(const char* name);
  // A button anywhere in the window, in the framework's look.
  static TQeltButton* NewButton(QWidget* parent, const char* name);
  // A text field that takes a text of any length, as a tunnel's values may have (the toolkit's
  // own cuts after 32767 characters); Unbounded makes an existing one so.
  static QLineEdit* NewEdit(QWidget* parent, const char* name);
  static void Unbounded(QLineEdit* field);

  // Runs a file dialog (open or save) with a filter in the "text|patterns|text|patterns"
  // form and a default extension ("xmlt", ".xmlt", "*.*"); empty when nothing was chosen.
  // Tests set the hook instead of answering a dialog.
  using TFileDialogHook = std::function<QString(bool save, const QString& title, const QString& filter)>;
  static TFileDialogHook FileDialogHook;
  QString RunFileDialog(bool save, const std::string& titleKey, const std::string& filterKey,
                        const QString& folder = QString(), const QString& defaultSuffix = QString());

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Handles a failure of a command the way the application's exception event does.
  template <class F>
  void Guarded(F&& body) {
    try {
      body();
    } catch (const std::exception& e) {
      ShowError(e);
    }
  }
  static void ShowError(const std::exception& e);

 private:
  int listener_ = 0;
};

// The pictures of the lists of groups and tunnels: an image list of the main window's
// pictures, in which image 0 shows a group and image 1 a tunnel.
constexpr int kGroupImage = 0;
constexpr int kTunnelImage = 1;

// The file dialog of RunFileDialog for a window that is no TTunnelDialog (same hook).
QString RunFileDialog(QWidget* parent, bool save, const QString& title, const QString& filter,
                      const QString& folder = QString(), const QString& defaultSuffix = QString());

// A web address (http or https with a host) from a setting's text; empty for anything else, so
// that no local file or program is ever opened.
QUrl WebAddress(const std::string& text);
// Opens a web address in the desktop's default browser (through the desktop's services, else
// xdg-open); nothing for an empty one.
void OpenInBrowser(const QUrl& url);

// A default extension as a file dialog adds it: "xmlt", ".xmlt" and "*.xmlt" are "xmlt"; a
// wildcard ("*.*", any extension) adds none.
QString QtDefaultSuffix(QString extension);

// A file name typed without an extension gets `suffix`, as a file dialog with a default
// extension gives it; an empty name, or a folder's ending in "/", stays as it is.
QString WithDefaultSuffix(const QString& file, const QString& suffix);

// "text|patterns|..." as Qt's name filters ("text (p1 p2);;...").
QString QtNameFilters(const std::string& filter);
