#include "co/text.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace qiv {

void COText::Assign(std::string_view text) {
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("item text of 4 GiB or more");
  }
  const auto size = static_cast<std::uint32_t>(text.size());
  if (size == 0) {
    Free();  // back to the static ""
    return;
  }
  if (capacity_ != 0 && size <= capacity_) {
    char* own = const_cast<char*>(data_);
    std::memmove(own, text.data(), size);  // the text may be a part of this one
    own[size] = '\0';
    size_ = size;
    return;
  }
  // A new block of exactly the size needed: a text rarely grows once set, and a loaded tree
  // should not carry room it never uses.
  char* block = static_cast<char*>(::operator new (std::size_t{size} + 1));
  std::memcpy(block, text.data(), size);
  block[size] = '\0';
  Free();
  data_ = block;
  size_ = size;
  capacity_ = size;
}

void COText::Borrow(const char* bytes, std::uint32_t size) {
  Free();
  data_ = bytes;
  size_ = size;
}

void COText::Free() {
  if (capacity_ != 0) ::operator delete(const_cast<char*>(data_));
  data_ = "";
  size_ = 0;
  capacity_ = 0;
}

}  // namespace qiv
