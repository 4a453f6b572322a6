#pragma once
// Archives for the extractor tests, built with libarchive's writer (tar layer) and zlib (for
// gzip headers and member layouts libarchive's writer does not make).
#include <archive.h>
#include <archive_entry.h>
#include <sys/sysmacros.h>
#include <zlib.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_archive {

struct Entry {
  std::string name;
  mode_t type = AE_IFREG;
  std::string data;
  mode_t perm = 0644;
  std::string link;  // target of a symbolic link
  bool hardlink = false;  // `link` is then the hard link's target
};

inline Entry File(std::string name, std::string data, mode_t perm = 0644) {
  return {std::move(name), AE_IFREG, std::move(data), perm, {}, false};
}
inline Entry Folder(std::string name, mode_t perm = 0755) { return {std::move(name), AE_IFDIR, {}, perm, {}, false}; }

// A tar archive (pax format), gzip-compressed by libarchive unless `gzip` is false.
inline std::string Build(const std::vector<Entry>& entries, bool gzip = true) {
  archive* w = archive_write_new();
  archive_write_set_format_pax_restricted(w);
  if (gzip) archive_write_add_filter_gzip(w);
  archive_write_set_bytes_in_last_block(w, 1);
  std::string out;
  auto writeCb = [](archive*, void* client, const void* buffer, size_t length) -> la_ssize_t {
    static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
  };
  if (archive_write_open(w, &out, nullptr, writeCb, nullptr) != ARCHIVE_OK) throw std::runtime_error("open");
  for (const auto& e : entries) {
    archive_entry* ae = archive_entry_new();
    archive_entry_set_pathname(ae, e.name.c_str());
    archive_entry_set_filetype(ae, e.type);
    archive_entry_set_perm(ae, e.perm);
    archive_entry_set_uid(ae, 4321);
    archive_entry_set_gid(ae, 4321);
    if (e.hardlink) archive_entry_set_hardlink(ae, e.link.c_str());
    else if (e.type == AE_IFLNK) archive_entry_set_symlink(ae, e.link.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(ae, makedev(1, 3));
    archive_entry_set_size(ae, e.type == AE_IFREG && !e.hardlink ? static_cast<la_int64_t>(e.data.size()) : 0);
    if (archive_write_header(w, ae) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(w));
    if (!e.data.empty()) archive_write_data(w, e.data.data(), e.data.size());
    archive_entry_free(ae);
  }
  archive_write_close(w);
  archive_write_free(w);
  return out;
}

// A plain tar that continues a file of an earlier volume, as GNU tar's multi-volume archives
// do: a header of type 'M' holding the rest of `name`, then the end marker.
inline std::string ContinuationVolume(const std::string& name, const std::string& rest) {
  std::string header(512, '\0');
  auto field = [&](size_t at, size_t width, unsigned long long value) {
    std::snprintf(header.data() + at, width, "%0*llo", static_cast<int>(width - 1), value);
  };
  header.replace(0, name.size(), name);
  field(100, 8, 0644);
  field(108, 8, 0);
  field(116, 8, 0);
  field(124, 12, rest.size());
  field(136, 12, 0);
  header[156] = 'M';
  header.replace(257, 8, std::string("ustar  \0", 8));
  header.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  std::snprintf(header.data() + 148, 8, "%06o", sum);
  std::string data = rest;
  data.resize((rest.size() + 511) / 512 * 512, '\0');
  return header + data + std::string(1024, '\0');
}

// One gzip member of `data`, with `storedName` in its header when not empty.
inline std::string GzipMember(const std::string& data, const std::string& storedName = {}) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  gz_header header{};
  std::string name = storedName;
  if (!name.empty()) header.name = reinterpret_cast<Bytef*>(name.data());
  deflateSetHeader(&z, &header);
  std::string out(deflateBound(&z, data.size()) + 64 + name.size(), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace test_archive
