#include "src/FilesReadAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

// Files come to the taker in their order, each once, with what opening them raised at their
// turn; the others never run further ahead than the bound; and giving up early neither hangs
// nor leaves a thread behind.
TEST(FilesReadAhead, InOrderWithTheirErrorsAndNeverTooFarAhead) {
  constexpr size_t kFiles = 300;
  std::vector<std::string> paths;
  for (size_t i = 0; i < kFiles; ++i) paths.push_back("f" + std::to_string(i));
  for (size_t stopAt : {kFiles, size_t(10)}) {
    std::atomic<size_t> taken{0}, furthest{0}, opens{0};
    {
      TFilesReadAhead ahead(paths, [&](const std::string& path) {
        const size_t i = std::stoul(path.substr(1));
        ++opens;
        const size_t lead = i - std::min(i, taken.load());
        for (size_t seen = furthest; lead > seen && !furthest.compare_exchange_weak(seen, lead);) {
        }
        if (i % 17 == 0) throw std::runtime_error("cannot open " + path);
        return std::make_unique<TXMLIniFile>(path, TXMLIniFile::TFresh{});
      });
      for (size_t i = 0; i < stopAt; ++i) {
        if (i % 17 == 0) {
          try {
            ahead.Take(i);
            ADD_FAILURE() << i << " came without its error";
          } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "cannot open f" + std::to_string(i));
          }
        } else {
          auto file = ahead.Take(i);
          ASSERT_TRUE(file) << i;
          EXPECT_EQ(file->FileName(), paths[i]);
        }
        taken = i + 1;
      }
    }
    EXPECT_LE(furthest.load(), TFilesReadAhead::kAhead) << stopAt;
    if (stopAt == kFiles) {
      EXPECT_EQ(opens.load(), kFiles);
    } else {
      EXPECT_LE(opens.load(), stopAt + TFilesReadAhead::kAhead);
    }
  }
}
