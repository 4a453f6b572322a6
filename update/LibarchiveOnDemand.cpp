// libarchive is loaded when the first update is unpacked (or the first archive written), not with
// the program: it and its compression libraries are the largest part of the memory a start of
// Tessaro would otherwise map for an update that is seldom unpacked. These definitions stand in
// for the libarchive functions the update client and its tests use and forward to the library,
// loaded on the first call. A library that cannot be loaded fails that unpack only.
#include <archive.h>
#include <archive_entry.h>

#include <cstdarg>
#include <cstdio>

#include "update/OnDemandLibrary.h"

namespace {
constexpr TOnDemandLibrary kLibarchive{"libarchive.so.13", "The archive library"};
}  // namespace

// The library's own declaration gives each its signature; void functions return void.
#define LIBARCHIVE(result, name, parameters, arguments) \
  result name parameters {                              \
    ON_DEMAND_REAL(kLibarchive, name);                  \
    return real arguments;                              \
  }

LIBARCHIVE(archive*, archive_read_new, (), ())
LIBARCHIVE(int, archive_read_support_format_tar, (archive* a), (a))
LIBARCHIVE(int, archive_read_open,
           (archive* a, void* data, archive_open_callback* open, archive_read_callback* read, archive_close_callback* close),
           (a, data, open, read, close))
LIBARCHIVE(int, archive_read_next_header, (archive* a, archive_entry** entry), (a, entry))
LIBARCHIVE(int, archive_read_data_block, (archive* a, const void** buffer, size_t* size, la_int64_t* offset),
           (a, buffer, size, offset))
LIBARCHIVE(int, archive_read_close, (archive* a), (a))
LIBARCHIVE(int, archive_read_free, (archive* a), (a))

LIBARCHIVE(archive*, archive_write_new, (), ())
LIBARCHIVE(int, archive_write_set_format_pax_restricted, (archive* a), (a))
LIBARCHIVE(int, archive_write_add_filter_gzip, (archive* a), (a))
LIBARCHIVE(int, archive_write_set_bytes_in_last_block, (archive* a, int bytes), (a, bytes))
LIBARCHIVE(int, archive_write_open,
           (archive* a, void* data, archive_open_callback* open, archive_write_callback* write, archive_close_callback* close),
           (a, data, open, write, close))
LIBARCHIVE(int, archive_write_open_filename, (archive* a, const char* file), (a, file))
LIBARCHIVE(int, archive_write_header, (archive* a, archive_entry* entry), (a, entry))
LIBARCHIVE(la_ssize_t, archive_write_data, (archive* a, const void* data, size_t size), (a, data, size))
LIBARCHIVE(int, archive_write_close, (archive* a), (a))
LIBARCHIVE(int, archive_write_free, (archive* a), (a))

LIBARCHIVE(const char*, archive_error_string, (archive* a), (a))

LIBARCHIVE(archive_entry*, archive_entry_new, (), ())
LIBARCHIVE(void, archive_entry_free, (archive_entry* e), (e))
LIBARCHIVE(const char*, archive_entry_pathname, (archive_entry* e), (e))
LIBARCHIVE(const char*, archive_entry_pathname_utf8, (archive_entry* e), (e))
LIBARCHIVE(const char*, archive_entry_hardlink, (archive_entry* e), (e))
LIBARCHIVE(__LA_MODE_T, archive_entry_filetype, (archive_entry* e), (e))
LIBARCHIVE(__LA_MODE_T, archive_entry_perm, (archive_entry* e), (e))
LIBARCHIVE(la_int64_t, archive_entry_size, (archive_entry* e), (e))
LIBARCHIVE(int, archive_entry_size_is_set, (archive_entry* e), (e))
LIBARCHIVE(void, archive_entry_set_pathname, (archive_entry* e, const char* path), (e, path))
LIBARCHIVE(void, archive_entry_set_hardlink, (archive_entry* e, const char* target), (e, target))
LIBARCHIVE(void, archive_entry_set_symlink, (archive_entry* e, const char* target), (e, target))
LIBARCHIVE(void, archive_entry_set_filetype, (archive_entry* e, unsigned int type), (e, type))
LIBARCHIVE(void, archive_entry_set_perm, (archive_entry* e, __LA_MODE_T perm), (e, perm))
LIBARCHIVE(void, archive_entry_set_uid, (archive_entry* e, la_int64_t uid), (e, uid))
LIBARCHIVE(void, archive_entry_set_gid, (archive_entry* e, la_int64_t gid), (e, gid))
LIBARCHIVE(void, archive_entry_set_rdev, (archive_entry* e, dev_t rdev), (e, rdev))
LIBARCHIVE(void, archive_entry_set_size, (archive_entry* e, la_int64_t size), (e, size))

// The library has no variant taking a va_list: the text is formatted here and handed over whole.
void archive_set_error(archive* a, int error, const char* format, ...) {
  ON_DEMAND_REAL(kLibarchive, archive_set_error);
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  real(a, error, "%s", text);
}
