#pragma once
// Qt's own texts in the language a program shows: while it shows German, the standard boxes'
// captions and buttons and the texts of Qt's other dialogs are German, from Debian's
// translation of Qt (qt6-translations-l10n) in Qt's translations folder.
#include <QString>
#include <QTranslator>
#include <functional>

class TGermanQtTexts : public QTranslator {
 public:
  // Installed in the application for its lifetime (QTranslator removes itself). german is
  // asked at every lookup, so a box made after a change of the language shows the new one.
  explicit TGermanQtTexts(std::function<bool()> german);

  bool isEmpty() const override { return false; }
  // German: the box captions and buttons of the framework's table, else Qt's translation.
  // Not German: the source text, so a translation installed earlier (a program showing German
  // around a window showing English) does not answer for this window.
  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override;

  // The file Qt's German texts are read from; empty when it is not installed.
  static QString QtFile();

 private:
  std::function<bool()> german_;
  QTranslator qt_;
};
