#include "src/FilesReadAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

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

// Without helpers the taker opens each file itself, at its turn: nothing runs ahead.
TEST(FilesReadAhead, WithoutHelpersTheTakerOpensEachFileAtItsTurn) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < 100; ++i) paths.push_back("f" + std::to_string(i));
  const std::thread::id taker = std::this_thread::get_id();
  std::vector<std::string> opened;
  TFilesReadAhead ahead(
      paths,
      [&](const std::string& path) {
        EXPECT_EQ(std::this_thread::get_id(), taker) << path;
        opened.push_back(path);
        return std::make_unique<TXMLIniFile>(path, TXMLIniFile::TFresh{});
      },
      0);
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(opened.size(), i);
    EXPECT_EQ(ahead.Take(i)->FileName(), paths[i]);
  }
  EXPECT_EQ(opened, paths);
}
