/*
 * Takes over the painting of a tree view's header: an event filter on the header's viewport
 * catches each paint event and draws the visible sections one by one. SetVirtualTree detaches the
 * old tree before it attaches the new one, and both steps work on the shared tree_. Each cell gets
 * its sides from HeaderCellSides and its colours from the look-and-feel, which is handed the
 * tree's palette colours along with the skin colour names. A change of the look-and-feel sets the
 * height again and repaints.
 */
#include "controls/_VirtualTreeCorvanePainter.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionHeader>

namespace {
constexpr int kHeaderBorder = 1;
constexpr int kTextIndent = 5;
}  // namespace

// Top and bottom borders are unconditional, and hsLeft is never set in Borders, so a line between
// two cells comes from the right border of the left one. Column 2 without RightBorder gives
// Neighbours 1 and Borders 2 + 8 = 10; column 0 with it gives Neighbours 4 and Borders 14.
THeaderCellSides HeaderCellSides(int ColumnIndex, bool RightBorder) {
  THeaderCellSides s{hsLeft | hsRight, hsTop | hsBottom};
  if (!RightBorder) {
    s.Neighbours = hsLeft;
  } else {
    s.Borders |= hsRight;
  }
  if (ColumnIndex == 0) {
    s.Neighbours &= ~unsigned(hsLeft);
    s.Borders |= hsRight;
  }
  return s;
}

TVirtualTreeCorvanePainter::TVirtualTreeCorvanePainter(QObject* owner)
    : QObject(owner), lookAndFeel_(std::make_unique<TLookAndFeel>(this)) {
  connect(lookAndFeel_.get(), &TLookAndFeel::Changed, this, [this] { LookAndFeelChanged(); });
}

TVirtualTreeCorvanePainter::~TVirtualTreeCorvanePainter() { DetachTree(); }

void TVirtualTreeCorvanePainter::SetVirtualTree(QTreeView* tree) {
  // Setting the same tree again must not detach and attach it once more.
  if (tree == tree_) return;
  DetachTree();
  tree_ = tree;
  AttachTree();
}

int TVirtualTreeCorvanePainter::HeaderHeight() const {
  // Without a tree the default font is measured. A "Qq" box 15 pixels high gives 15 + 4 + 2 = 21.
  QFontMetrics metrics(tree_ ? tree_->header()->font() : QFont());
  return metrics.boundingRect(QStringLiteral("Qq")).height() + 4 + 2 * kHeaderBorder;
}

void TVirtualTreeCorvanePainter::AttachTree() {
  if (!tree_) return;
  QHeaderView* header = tree_->header();
  tree_->setFrameShape(QFrame::StyledPanel);
  header->setFixedHeight(HeaderHeight());
  // Kept so that eventFilter can compare addresses without calling into the tree.
  headerViewport_ = header->viewport();
  headerViewport_->installEventFilter(this);
  header->viewport()->update();
}

void TVirtualTreeCorvanePainter::DetachTree() {
  // tree_ is a QPointer and turns null when the tree is destroyed, so the painter may outlive its
  // tree and still be destroyed normally.
  if (!tree_) return;
  tree_->header()->viewport()->removeEventFilter(this);
  tree_->header()->viewport()->update();
  tree_ = nullptr;
  headerViewport_ = nullptr;
}

void TVirtualTreeCorvanePainter::LookAndFeelChanged() {
  if (!tree_) return;
  // The height depends on the header's font and not on skin colours; setting it here also picks up
  // a font changed since attaching.
  tree_->header()->setFixedHeight(HeaderHeight());
  tree_->header()->viewport()->update();
}

bool TVirtualTreeCorvanePainter::eventFilter(QObject* watched, QEvent* event) {
  // Only the type and the address are looked at first: other events also come while the tree
  // is being destroyed, when it must not be touched.
  if (event->type() != QEvent::Paint || watched != headerViewport_ || !tree_) return QObject::eventFilter(watched, event);
  QHeaderView* header = tree_->header();
  QPainter p(header->viewport());
  // The sections may not fill the viewport, and nothing else paints the rest because the event
  // ends here.
  p.fillRect(header->viewport()->rect(), tree_->palette().color(QPalette::Base));
  for (int visual = 0; visual < header->count(); ++visual) {
    int logical = header->logicalIndex(visual);
    if (header->isSectionHidden(logical)) continue;
    // The viewport position already includes horizontal scrolling, so a section scrolled partly
    // out starts at a negative x.
    QRect rect(header->sectionViewportPosition(logical), 0, header->sectionSize(logical), header->height());
    AdvancedHeaderDraw(p, logical, rect);
  }
  // True stops the event; otherwise the header would paint its own cells over these.
  return true;
}

void TVirtualTreeCorvanePainter::AdvancedHeaderDraw(QPainter& p, int logical, const QRect& rect) {
  QHeaderView* header = tree_->header();
  const TLookAndFeelPainter& painter = lookAndFeel_->Painter();
  // Decided by the place on screen, not the logical column: of three sections, those at visual 0
  // and 1 get true and the last gets false.
  bool rightBorder = header->visualIndex(logical) < header->count() - 1;
  THeaderCellSides sides = HeaderCellSides(logical, rightBorder);
  QColor background = ToQColor(painter.SkinColor("HeaderBackgroundColor", FromQColor(tree_->palette().color(QPalette::Button))));
  QColor border = ToQColor(painter.SkinColor("ContainerBorderColor", FromQColor(tree_->palette().color(QPalette::Mid))));
  QColor text = ToQColor(painter.SkinColor("ContentTextColor", FromQColor(tree_->palette().color(QPalette::ButtonText))));
  p.fillRect(rect, background);
  p.setPen(border);
  QRect r = rect.adjusted(0, 0, -1, -1);
  if (sides.Borders & hsTop) p.drawLine(r.topLeft(), r.topRight());
  if (sides.Borders & hsBottom) p.drawLine(r.bottomLeft(), r.bottomRight());
  if (sides.Borders & hsRight) p.drawLine(r.topRight(), r.bottomRight());
  QRect textArea = rect.adjusted(kTextIndent, 0, 0, 0);
  QString caption = tree_->model() ? tree_->model()->headerData(logical, Qt::Horizontal).toString() : QString();
  p.setFont(header->font());
  p.setPen(text);
  p.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             p.fontMetrics().elidedText(caption, Qt::ElideRight, textArea.width()));
  // The arrow takes a 12 pixel slot near the right edge: in a cell from x = 0 to 99 it covers 85
  // to 96.
  if (header->isSortIndicatorShown() && header->sortIndicatorSection() == logical) {
    QStyleOptionHeader option;
    option.rect = QRect(rect.right() - 14, rect.top(), 12, rect.height());
    option.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortUp
                                                                              : QStyleOptionHeader::SortDown;
    header->style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &option, &p, header);
  }
}
