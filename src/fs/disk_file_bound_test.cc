// The read bounds: as the real platform meets DiskFile's (a file of exactly
// DiskFile::kMaxReadBytes is opened and read whole, one byte more is refused at the open, and a
// file that grows past the bound after its open is cut there), and the bound of a trusted-files
// platform over another one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fs/disk_file.h"
#include "fs/own_file.h"
#include "platform/platform.h"
#include "testing/test_files.h"

namespace qiv {
namespace {

using testing_support::ScratchDir;

// Reads `file` to its end in large blocks; the bytes read.
std::uint64_t ReadToEnd(DiskFile& file) {
  std::vector<char> block(std::size_t{16} << 20);
  std::uint64_t total = 0;
  int got;
  while ((got = file.ReadBlock(block.data(), static_cast<int>(block.size()))) > 0) total += got;
  return total;
}

TEST(DiskFileBound, TheBoundItselfIsReadAndOneByteMoreIsNot) {
  ScratchDir scratch("qiv_bound");
  const std::string path = scratch.File("f");
  struct Case {
    const char* name;
    std::uint64_t size;
    bool opens;
  };
  const Case cases[] = {
      {"exactly the bound", DiskFile::kMaxReadBytes, true},
      {"one byte over", DiskFile::kMaxReadBytes + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, c.size);  // sparse: no disk space taken
    DiskFile file(path.c_str());
    ASSERT_EQ(file.Open(static_cast<unsigned>(DiskFileMode::Read), false), c.opens);
    EXPECT_EQ(file.OverLimit(), !c.opens);
    if (!c.opens) continue;
    EXPECT_EQ(ReadToEnd(file), DiskFile::kMaxReadBytes);
    EXPECT_FALSE(file.OverLimit());
    EXPECT_FALSE(file.ReadFailed());
  }

  // Grown by one byte after the open: the reads stop at the bound and say so.
  std::ofstream(path, std::ios::binary).close();
  std::filesystem::resize_file(path, DiskFile::kMaxReadBytes);
  DiskFile file(path.c_str());
  ASSERT_TRUE(file.Open(static_cast<unsigned>(DiskFileMode::Read), false));
  std::filesystem::resize_file(path, DiskFile::kMaxReadBytes + 1);
  EXPECT_EQ(ReadToEnd(file), DiskFile::kMaxReadBytes);
  EXPECT_TRUE(file.OverLimit());
  EXPECT_TRUE(file.ReadFailed());
}

// A platform that bounds its reads at `limit` bytes.
class BoundedPlatform : public platform::PlatformWrapper {
 public:
  explicit BoundedPlatform(std::uint64_t limit) : limit_(limit) {}
  std::uint64_t ReadLimit() const override { return limit_; }

 private:
  std::uint64_t limit_;
};

// A trusted-files platform bounds its opens by the lower of its own bound and its target's.
TEST(TrustedFilesBound, TheLowerOfItsOwnAndItsTargetsBoundHolds) {
  ScratchDir scratch("qiv_bound");
  const std::string path = scratch.File("user.cfg");
  const BoundedPlatform ten_bytes(10);
  const OwnFilesOnlyPlatform own_files(ten_bytes);
  const SharedFilesOnlyPlatform shared_files(platform::Default());
  struct Case {
    const char* name;
    const TrustedFilesPlatform* trusted;
    std::uint64_t limit;
  };
  const Case cases[] = {
      {"the target's bound is lower", &own_files, 10},
      {"its own bound is lower", &shared_files, kMaxSharedFileBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.trusted->ReadLimit(), c.limit);
    for (const std::uint64_t size : {c.limit, c.limit + 1}) {
      SCOPED_TRACE(size);
      std::ofstream(path, std::ios::binary).close();
      std::filesystem::resize_file(path, size);
      std::FILE* stream = c.trusted->Open(path.c_str(), "rb");
      EXPECT_EQ(stream != nullptr, size == c.limit);
      EXPECT_EQ(c.trusted->LastRefusal(),
                size == c.limit ? FileRefusal::kNone : FileRefusal::kTooLarge);
      if (stream != nullptr) std::fclose(stream);
    }
  }
}

}  // namespace
}  // namespace qiv
