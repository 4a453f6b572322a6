#include "controls/GermanQtTexts.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>

#include "controls/QeltDialogsQt.h"

using namespace QeltDialogs;

namespace {

// A box's caption, then its buttons' texts in alphabetical order.
std::string Shown(TMsgDlgType type, TMsgDlgButtons buttons) {
  auto box = CreateMessageBox("x", type, buttons);
  QStringList texts;
  for (QAbstractButton* b : box->buttons()) texts << b->text();
  texts.sort();
  return (box->windowTitle() + ": " + texts.join(", ")).toStdString();
}

}  // namespace

// Debian's translation of Qt lies where Qt looks for it (scripts/install-deps.sh installs it).
TEST(GermanQtTexts, QtsGermanTranslationIsFound) {
  EXPECT_TRUE(TGermanQtTexts::QtFile().endsWith("/qtbase_de.qm")) << TGermanQtTexts::QtFile().toStdString();
}

TEST(GermanQtTexts, BoxesSpeakTheLanguageOfTheMoment) {
  bool german = true;
  {
    TGermanQtTexts texts([&german] { return german; });
    EXPECT_EQ(Shown(mtConfirmation, {mbYes, mbNo}), "Bestätigung: &Ja, &Nein");
    // The framework's table first, Qt's translation for the rest.
    EXPECT_EQ(Shown(mtError, {mbAbort, mbRetry, mbClose}), "Fehler: &Abbrechen, &Wiederholen, Schließen");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), "Datei&name:");
    german = false;  // switched at run time
    EXPECT_EQ(Shown(mtConfirmation, {mbYes, mbNo}), "Confirm: &No, &Yes");
  }
  EXPECT_EQ(Shown(mtWarning, {mbOK}), "Warning: OK") << "gone with its object";
}

// A window showing English over a program showing German: its boxes speak English.
TEST(GermanQtTexts, TheLatestAnswers) {
  TGermanQtTexts program([] { return true; });
  {
    TGermanQtTexts window([] { return false; });
    EXPECT_EQ(Shown(mtInformation, {mbOK, mbCancel}), "Information: Cancel, OK");
  }
  EXPECT_EQ(Shown(mtInformation, {mbOK, mbCancel}), "Informationen: Abbrechen, OK");
}
