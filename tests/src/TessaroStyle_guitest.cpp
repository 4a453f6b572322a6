#include "src/qt/TessaroStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyleFactory>
#include <QToolButton>

// The extension buttons' icons look as the wrapped style's own; every other icon comes from it
// unchanged.
TEST(TessaroStyle, ExtensionIconsAreTheWrappedStylesOwn) {
  const QString name = QApplication::style()->name();
  TTessaroStyle tessaro(name);
  const QStyle& style = tessaro;
  std::unique_ptr<QStyle> plain(QStyleFactory::create(name));
  for (QStyle::StandardPixmap icon : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton,
                                      QStyle::SP_MessageBoxWarning}) {
    for (int size : {8, 16, 32}) {
      const QImage got = style.standardIcon(icon).pixmap(size).toImage();
      EXPECT_FALSE(got.isNull()) << icon << " " << size;
      EXPECT_EQ(got, plain->standardIcon(icon).pixmap(size).toImage()) << icon << " " << size;
    }
  }
}

// A menu bar made under the style (the application's, as the program sets it) gets an
// extension button whose icon draws like the plain style's.
TEST(TessaroStyle, MenuBarExtensionButtonDrawsItsIcon) {
  const QString name = QApplication::style()->name();
  QApplication::setStyle(new TTessaroStyle(name));
  QImage got;
  {
    QMainWindow window;
    auto* extension = window.menuBar()->findChild<QToolButton*>("qt_menubar_ext_button");
    ASSERT_TRUE(extension);
    got = extension->icon().pixmap(16).toImage();
  }
  QApplication::setStyle(name);
  std::unique_ptr<QStyle> plain(QStyleFactory::create(name));
  EXPECT_FALSE(got.isNull());
  EXPECT_EQ(got, plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16).toImage());
}
