#pragma once
// Shows PuTTY's licence text (in English in both languages).
#include "src/qt/TunnelDialogQt.h"

class QPlainTextEdit;

class TfrmPuttyLicense : public TTunnelDialog {
  Q_OBJECT
 public:
  explicit TfrmPuttyLicense(TLanguageDispatcher* dispatcher, QWidget* parent = nullptr);
  QPlainTextEdit* Memo1;
  TQeltButton* btnClose;
};
