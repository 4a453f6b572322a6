#pragma once
// Resources of a Windows PE module (DLL or EXE, 32 or 64 bit), read as data: stands in for
// LoadLibrary + FindResource/LoadResource on a resource-only module. No code of the module is
// ever run or mapped; the file is only parsed, and every offset in it is checked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A resource type or name: a number, or a name compared without regard to (ASCII) case.
struct PeResId {
  PeResId(uint16_t number) : id(number) {}
  PeResId(std::string_view text) : name(text) {}
  PeResId(const char* text) : name(text) {}
  std::optional<uint16_t> id;  // set for a number
  std::string name;            // UTF-8, for a name
};

enum PeResType : uint16_t { RT_BITMAP = 2, RT_ICON = 3, RT_RCDATA = 10, RT_GROUP_ICON = 14 };

class PeResources {
 public:
  // Raises platform::Exception when the bytes are no PE module or its resource directory is
  // damaged (truncated, pointing outside the file, looping). A module without resources is
  // fine and has none.
  static PeResources FromBytes(std::string bytes);
  static PeResources FromFile(const std::string& fileName);

  // The bytes of a resource (its first language); empty when the module has none of that
  // type and name. Raises platform::Exception when its data lies outside the file.
  std::optional<std::string> Find(const PeResId& type, const PeResId& name) const;
  bool Has(const PeResId& type, const PeResId& name) const;

  // An icon group resource together with its images, as the bytes of a .ico file.
  std::optional<std::string> IconFile(const PeResId& name) const;
  // A bitmap resource as the bytes of a .bmp file.
  std::optional<std::string> BitmapFile(const PeResId& name) const;

 private:
  struct Entry {
    std::optional<uint16_t> typeId, nameId;
    std::string typeName, nameName;
    uint32_t rva = 0, size = 0;
  };
  struct Section {
    uint32_t va, virtualSize, rawOffset, rawSize;
  };
  const Entry* Lookup(const PeResId& type, const PeResId& name) const;
  size_t RvaToOffset(uint32_t rva, uint32_t size) const;

  std::string bytes_;
  std::vector<Section> sections_;
  std::vector<Entry> entries_;
};

}  // namespace platform
