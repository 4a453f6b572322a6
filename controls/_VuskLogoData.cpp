/*
 * Reads configuration, icons, pictures and a skin out of a resource module that is held as parsed
 * data. LoadFromFile has to succeed in opening the module first; the other loaders work on module_
 * and change nothing in their output without it. ApplySkin differs, since it always ends in
 * loading some skin.
 */
#include "controls/_VuskLogoData.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QStringDecoder>
#include <filesystem>

#include "controls/LookAndFeel.h"
#include "controls/dxSkinCorvane.h"
#include "platform/AnsiCodePage.h"
#include "platform/Exception.h"
#include "platform/PeResources.h"

namespace {

// The configuration text: a byte-order mark selects UTF-8 or UTF-16, else the ANSI code page.
std::string ConfigText(std::string_view bytes) {
  // On input shorter than the mark, substr yields just what is there, so the comparison fails
  // without reading past the end.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
    // The two mark bytes are skipped and give the byte order: FF FE 41 00 is little-endian and
    // becomes "A".
    QStringDecoder d(bytes[0] == '\xFF' ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    QString s = d(QByteArrayView(bytes.data() + 2, qsizetype(bytes.size() - 2)));
    return s.toStdString();
  }
  return platform::AnsiToUtf8(bytes);
}

QIcon IconFromFile(const std::string& ico) {
  QIcon icon;
  QByteArray data(ico.data(), qsizetype(ico.size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer, "ico");
  // At least one read is tried, even when the reader reports no image count. Images that fail to
  // decode are skipped, so the icon can come back null.
  for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
    if (i > 0 && !reader.jumpToImage(i)) break;
    QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace

// Defined here, where PeResources is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
TVuskLogoData::TVuskLogoData() = default;
TVuskLogoData::~TVuskLogoData() = default;

void TVuskLogoData::Unload() {
  module_.reset();
  config_.Clear();
}

void TVuskLogoData::LoadFromFile(const std::string& fileName) {
  // Done before any check, so a failed load never leaves the previous module in place.
  Unload();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec)) return;
  try {
    module_ = std::make_unique<platform::PeResources>(platform::PeResources::FromFile(fileName));
  } catch (const platform::Exception&) {
    return;  // not a module we can read: stays unloaded
  }
  // Outside the try block, so an exception from here reaches the caller while module_ stays set.
  auto config = module_->Find(platform::RT_RCDATA, "LOGOCONFIG");
  if (!config) throw platform::Exception("Resource LOGOCONFIG not found");
  config_.SetText(ConfigText(*config));
}

void TVuskLogoData::LoadIcon(QIcon& icon, std::string_view resName) const {
  if (!module_) return;
  icon = QIcon();
  try {
    if (auto ico = module_->IconFile(resName)) icon = IconFromFile(*ico);
  } catch (const platform::Exception&) {
  }
}

void TVuskLogoData::LoadPicture(QPixmap& picture, std::string_view resName) const {
  if (!module_) return;
  try {
    if (auto bmp = module_->BitmapFile(resName)) {
      QImage image = QImage::fromData(QByteArray(bmp->data(), qsizetype(bmp->size())), "BMP");
      if (!image.isNull()) picture = QPixmap::fromImage(image);
      // A bitmap that is found ends the search even if it cannot be decoded; the icon group is
      // tried only when there is no bitmap.
      return;
    }
    if (auto ico = module_->IconFile(resName)) {
      QIcon icon = IconFromFile(*ico);
      if (!icon.isNull()) picture = icon.pixmap(QSize(32, 32));
    }
  } catch (const platform::Exception&) {
  }
}

void TVuskLogoData::ApplySkin(TSkinController& skinController) const {
  try {
    // Thrown inside the try block so that every failure takes the same path to the built-in skin.
    // Errors from loading that one do reach the caller.
    if (!module_) throw platform::Exception("no module loaded");
    auto skin = module_->Find("DXSKINS", "LOGOSKIN");
    if (!skin) throw platform::Exception("Resource LOGOSKIN not found");
    TSkinEngine::Instance().LoadUserSkin(*skin);
    skinController.SetSkinName(kUserSkinName);
  } catch (const std::exception&) {
    LoadBuiltInSkin(skinController);
  }
}
