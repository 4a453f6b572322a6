#pragma once
// A list of images of one size, shared by controls that show one of them by index. Controls
// listen to OnChange to redraw and to `destroyed` to let go of the list.
#include <QObject>
#include <QPixmap>
#include <vector>

class TImageList : public QObject {
  Q_OBJECT
 public:
  explicit TImageList(int width = 16, int height = 16, QObject* owner = nullptr);
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return int(images_.size()); }
  // Scaled to the list's size when it differs. Answers the new index.
  int Add(const QPixmap& image);
  void Replace(int index, const QPixmap& image);
  void Delete(int index);
  void Clear();
  // A null pixmap for an index outside the list.
  QPixmap Image(int index) const;

 signals:
  void OnChange();

 private:
  QPixmap Fit(const QPixmap& image) const;
  int width_, height_;
  std::vector<QPixmap> images_;
};
