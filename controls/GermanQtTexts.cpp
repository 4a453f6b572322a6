/*
 * Answers Qt's text lookups: each one asks the callback for the language, and for German tries a
 * small table of box captions and buttons before Qt's own German file, which the constructor loads
 * once. No looked-up text is kept, so a change of language takes effect at the next lookup.
 */
#include "controls/GermanQtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <cstring>
#include <string>
#include <utility>

#include "platform/UnicodeText.h"

namespace {

// The captions of the standard boxes and their buttons as the framework's German table gives
// them; Qt's translation has no captions and other accelerators.
QString BoxText(const char* context, const char* sourceText) {
  static const std::pair<const char*, const char*> kGerman[] = {
      {"Warning", "Warnung"},       {"Error", "Fehler"},       {"Information", "Informationen"},
      {"Confirm", "Bestätigung"},   {"Yes", "&Ja"},            {"No", "&Nein"},
      {"OK", "OK"},                 {"Cancel", "Abbrechen"},   {"Abort", "&Abbrechen"},
      {"Retry", "&Wiederholen"},    {"Ignore", "&Ignorieren"}, {"All", "&Alle"},
      {"No to All", "&Alle Nein"},  {"Yes to All", "A&lle Ja"}, {"Help", "&Hilfe"}};
  // Texts of the standard buttons can come from the platform theme as well as from the message
  // box; for other contexts the empty answer sends translate on to Qt's file.
  if (std::strcmp(context, "QMessageBox") != 0 && std::strcmp(context, "QPlatformTheme") != 0) return {};
  std::string source(sourceText);
  // The table's keys have no accelerators: "&Yes" becomes "Yes" and finds "&Ja".
  std::erase(source, '&');
  for (const auto& [english, german] : kGerman)
    if (platform::SameTextIgnoreCase(source, english)) return QString::fromUtf8(german);
  return {};
}

bool LoadQtGerman(QTranslator& translator) {
  return translator.load(QLocale(QLocale::German), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace

TGermanQtTexts::TGermanQtTexts(std::function<bool()> german) : german_(std::move(german)) {
  (void)LoadQtGerman(qt_);  // without it, the table's texts still come
  QCoreApplication::installTranslator(this);
}

QString TGermanQtTexts::translate(const char* context, const char* sourceText, const char* disambiguation,
                                  int n) const {
  if (!context || !sourceText) return {};
  if (!german_()) return QString::fromUtf8(sourceText);
  QString text = BoxText(context, sourceText);
  // A text missing there too comes back null, and Qt goes on to translators installed earlier.
  return text.isEmpty() ? qt_.translate(context, sourceText, disambiguation, n) : text;
}

QString TGermanQtTexts::QtFile() {
  QTranslator probe;
  return LoadQtGerman(probe) ? probe.filePath() : QString();
}
