/*
 * Keeps pixmaps scaled to one size as they enter and signals after a change, so that a control
 * redrawing in its slot already reads the new images.
 */
#include "controls/ImageList.h"

TImageList::TImageList(int width, int height, QObject* owner) : QObject(owner), width_(width), height_(height) {}

QPixmap TImageList::Fit(const QPixmap& image) const {
  if (image.width() == width_ && image.height() == height_) return image;
  // The proportions are not kept: 32 by 16 becomes 16 by 16 at half its width.
  return image.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

int TImageList::Add(const QPixmap& image) {
  images_.push_back(Fit(image));
  emit OnChange();
  return Count() - 1;
}

void TImageList::Replace(int index, const QPixmap& image) {
  if (index < 0 || index >= Count()) return;
  images_[size_t(index)] = Fit(image);
  emit OnChange();
}

void TImageList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  // Later images move down by one, and so do their indexes.
  images_.erase(images_.begin() + index);
  emit OnChange();
}

void TImageList::Clear() {
  images_.clear();
  emit OnChange();
}

QPixmap TImageList::Image(int index) const {
  return index < 0 || index >= Count() ? QPixmap() : images_[size_t(index)];
}
