#include "co/lookup.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qiv {
namespace {

// One level of the walk: a composite whose children are still being tried, the next one to
// try, where their names start in the path, and the path's next bytes there as a child key
// prefix holds them.
struct Frame {
  const COComposite* composite;
  std::size_t next;
  std::size_t offset;
  std::uint64_t prefix;
};

// Stack of frames kept inline for the usual shallow paths, spilling to the heap only when deep.
class FrameStack {
 public:
  bool empty() const { return size_ == 0; }
  Frame& back() { return size_ <= kInline ? inline_[size_ - 1] : spill_[size_ - kInline - 1]; }
  void push(const Frame& frame) {
    if (size_ < kInline) {
      inline_[size_] = frame;
    } else {
      spill_.push_back(frame);
    }
    ++size_;
  }
  void pop() {
    if (size_ > kInline) spill_.pop_back();
    --size_;
  }

 private:
  static constexpr std::size_t kInline = 32;
  Frame inline_[kInline];
  std::vector<Frame> spill_;
  std::size_t size_ = 0;
};

// Masks keeping the first n bytes of a key prefix, n = 0 ... 8.
constexpr std::uint64_t PrefixMask(std::size_t n) {
  if (n >= COChildKey::kPrefixBytes) return ~std::uint64_t{0};
  std::uint64_t low = (std::uint64_t{1} << (8 * n)) - 1;
  return std::endian::native == std::endian::little ? low : ~(~std::uint64_t{0} >> (8 * n));
}

constexpr std::uint64_t kMasks[COChildKey::kPrefixBytes + 1] = {
    PrefixMask(0), PrefixMask(1), PrefixMask(2), PrefixMask(3), PrefixMask(4),
    PrefixMask(5), PrefixMask(6), PrefixMask(7), PrefixMask(8)};

Frame FrameAt(const COComposite* composite, std::string_view path, std::size_t offset) {
  Frame frame{composite, 0, offset, COChildKey::Of(path.substr(offset)).prefix};
  return frame;
}

}  // namespace

COItem* LookupPath(const COItem* root, std::string_view path) {
  if (!root->IsComposite()) return CONullItem::Instance();
  FrameStack stack;
  stack.push(FrameAt(static_cast<const COComposite*>(root), path, 0));
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const std::vector<COChildKey>& keys = frame.composite->ChildKeys();
    const std::size_t offset = frame.offset;
    const std::size_t rest = path.size() - offset;
    const std::uint64_t prefix = frame.prefix;
    // Pass over the children whose key rules them out, touching nothing but the keys.
    std::size_t i = frame.next;
    for (; i < keys.size(); ++i) {
      const COChildKey& key = keys[i];
      if (key.length > rest) continue;
      std::size_t n = key.length < COChildKey::kPrefixBytes ? key.length : COChildKey::kPrefixBytes;
      if ((prefix & kMasks[n]) == key.prefix) break;
    }
    if (i == keys.size()) {
      stack.pop();
      continue;
    }
    frame.next = i + 1;
    COItem* child = frame.composite->Children()[i];
    const std::string_view name = child->Name();
    if (name.size() > COChildKey::kPrefixBytes &&
        std::memcmp(path.data() + offset + COChildKey::kPrefixBytes,
                    name.data() + COChildKey::kPrefixBytes,
                    name.size() - COChildKey::kPrefixBytes) != 0) {
      continue;
    }
    if (rest == name.size()) return child;
    if (path[offset + name.size()] != '.' || !child->IsComposite()) continue;
    const auto* composite = static_cast<const COComposite*>(child);
    if (!composite->Children().empty()) {
      stack.push(FrameAt(composite, path, offset + name.size() + 1));
    }
  }
  return CONullItem::Instance();
}

}  // namespace qiv
