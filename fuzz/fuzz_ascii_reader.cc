// Any bytes, loaded as a file of the ascii encoding: the reader must neither crash nor read or
// write out of bounds, whatever the input.
#include <cstddef>
#include <cstdint>

#include "co/io/file.h"
#include "co/item.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = qiv::fuzz::InputFile(data, size);
  qiv::COItemOwner item;
  qiv::COReadFile(item, path.c_str(), qiv::COEncoding::Ascii);
  return 0;
}
