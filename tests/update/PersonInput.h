#pragma once
// What a person does in the update windows' gui tests, as input events on the shown widget.
#include <QCheckBox>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include "controls/_QeltButton.h"

namespace person {

// Replaces an edit's text by typing. A character beyond ASCII comes as a key's text, as from an
// input method; the two halves of a surrogate pair come as one.
inline void Type(QLineEdit* edit, const QString& text) {
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].unicode() < 0x80) {
      QTest::keyClick(edit, static_cast<char>(text[i].unicode()));
      continue;
    }
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
    i += n - 1;
  }
}

// Clicks a check box on its indicator.
inline void Tick(QCheckBox* box) {
  QStyleOptionButton option;
  option.initFrom(box);
  const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
  QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

inline void Press(TQeltButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

}  // namespace person
