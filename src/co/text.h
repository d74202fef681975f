// The text an item keeps for its name or value: bytes with their length, always followed by a
// zero byte, in 16 bytes. The bytes live in a heap block of the text's own, or are borrowed from
// storage that outlives the text (a literal, or the page that holds the item, where a reader
// places the texts of the items it makes), so that a loaded file costs no heap block per text.
#ifndef QIV_CO_TEXT_H_
#define QIV_CO_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qiv {

class COText {
 public:
  // Empty, borrowing a static "".
  COText() = default;
  ~COText() { Free(); }
  COText(const COText&) = delete;
  COText& operator=(const COText&) = delete;

  // Becomes a copy of `text` in a block of its own (the block it has is reused when the text
  // fits). `text` may point into this text's own bytes. Throws std::length_error for texts of
  // 4 GiB or more and std::bad_alloc when no memory is left; the text is then unchanged.
  void Assign(std::string_view text);

  // Becomes the `size` bytes at `bytes`, without copying them: `bytes[size]` must be zero and
  // the bytes must stay unchanged and alive as long as this text keeps them.
  void Borrow(const char* bytes, std::uint32_t size);

  // The bytes, followed by a zero byte.
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }

 private:
  void Free();

  const char* data_ = "";
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;  // bytes of the own block before its zero; 0: borrowed
};

}  // namespace qiv

#endif  // QIV_CO_TEXT_H_
