// Load any bytes as a binary file, save the tree in the binary encoding and load it again. The
// binary encoding carries every text a reader can give (any bytes but 0, at most 255 of them),
// so the second tree must equal the first, and saving it again must give the same bytes.
#include <cstddef>
#include <cstdint>

#include "co/io/file.h"
#include "co/item.h"
#include "fuzz_util.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) qiv::fuzz::Fail("saved file missing");
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  std::fclose(f);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qiv;
  const std::string input = fuzz::InputFile(data, size);
  const std::string first_file = fuzz::ScratchPath("first.bin");
  const std::string second_file = fuzz::ScratchPath("second.bin");

  const platform::Platform& platform = fuzz::FastPlatform();
  COItemOwner first;
  COReadFile(first, input.c_str(), COEncoding::Binary, platform);
  if (!COWriteFile(first.get(), first_file.c_str(), COEncoding::Binary, {}, platform)) {
    fuzz::Fail("first save");
  }
  COItemOwner second;
  if (!COReadFile(second, first_file.c_str(), COEncoding::Binary, platform)) {
    fuzz::Fail("loading the first save");
  }
  if (!fuzz::SameTree(first.get(), second.get())) fuzz::Fail("trees differ");
  if (!COWriteFile(second.get(), second_file.c_str(), COEncoding::Binary, {}, platform)) {
    fuzz::Fail("second save");
  }
  if (ReadAll(first_file) != ReadAll(second_file)) fuzz::Fail("saved bytes differ");
  return 0;
}
