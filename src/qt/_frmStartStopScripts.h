#pragma once
// Edits one pair of a tunnel's scripts: the remote pair (lines for the remote shell) or the
// local pair (command lines run here). It neither checks nor runs them.
#include <string>

#include "src/qt/TunnelDialogQt.h"

class QLineEdit;

class TfrmStartStopScripts : public TTunnelDialog {
  Q_OBJECT
 public:
  explicit TfrmStartStopScripts(TLanguageDispatcher* dispatcher, QWidget* parent = nullptr);

  std::string StartScript;
  std::string StopScript;
  bool LocalMode = false;

  void SetStartScript(const std::string& text) { StartScript = text; }
  void SetStopScript(const std::string& text) { StopScript = text; }
  void SetLocalMode(bool local);
  void Retranslate() override;

  QLineEdit* edtStartScript;
  QLineEdit* edtStopScript;
  TQeltButton* btnStartLookup;
  TQeltButton* btnRemoteLookup;
  TQeltButton* btnSave;
  TQeltButton* btnClose;

  void btnStartLookupClick() { BrowseInto(edtStartScript); }
  void btnRemoteLookupClick() { BrowseInto(edtStopScript); }
  void btnSaveClick();
  void btnCloseClick();

 protected:
  // The browse dialog; a chosen file's full path replaces the field's text.
  void BrowseInto(QLineEdit* field);
  void showEvent(QShowEvent* event) override;  // FormShow
};
