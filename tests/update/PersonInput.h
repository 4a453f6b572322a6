#pragma once
// What a person does in the update windows' gui tests, as input events on the shown widget.
#include <QCheckBox>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include "controls/_QeltButton.h"

namespace person {

// Replaces an edit's text by typing.
inline void Type(QLineEdit* edit, const QString& text) {
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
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
