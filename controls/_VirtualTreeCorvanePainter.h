#pragma once
// Gives a tree view the flat look of the program's other controls: flat header buttons drawn by
// the look-and-feel (so they follow the active skin), a header as high as its text needs.
// Attached to a tree, it draws the tree's header cells itself until it is detached or the tree
// goes.
#include <QObject>
#include <QPointer>
#include <QTreeView>
#include <memory>

#include "controls/LookAndFeel.h"

// Sides of a header cell: the ones it shares with a neighbour and the ones it draws a border on.
enum THeaderSide : unsigned { hsLeft = 1, hsTop = 2, hsRight = 4, hsBottom = 8 };
struct THeaderCellSides {
  unsigned Neighbours = 0;
  unsigned Borders = 0;
  bool operator==(const THeaderCellSides&) const = default;
};
// The first column always has a right border; the others only with RightBorder.
THeaderCellSides HeaderCellSides(int ColumnIndex, bool RightBorder);

class TVirtualTreeCorvanePainter : public QObject {
  Q_OBJECT
 public:
  explicit TVirtualTreeCorvanePainter(QObject* owner = nullptr);
  ~TVirtualTreeCorvanePainter() override;

  QTreeView* VirtualTree() const { return tree_; }
  // Detaches from the old tree and attaches to the new one (nullptr: none).
  void SetVirtualTree(QTreeView* tree);
  TLookAndFeel& LookAndFeel() const { return *lookAndFeel_; }
  void SetLookAndFeel(const TLookAndFeel& value) { lookAndFeel_->Assign(value); }

  // The header height for the tree's font: text height of "Qq" + 4 + twice the border.
  int HeaderHeight() const;
  // Draws one header cell (column `logical`) as the look-and-feel does.
  virtual void AdvancedHeaderDraw(QPainter& p, int logical, const QRect& rect);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AttachTree();
  void DetachTree();
  void LookAndFeelChanged();
  QPointer<QTreeView> tree_;
  QObject* headerViewport_ = nullptr;  // compared only, never used through this pointer
  std::unique_ptr<TLookAndFeel> lookAndFeel_;
};
