#include "co/lookup.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace qiv {
namespace {

// One level of the walk: a composite whose children are still being tried, the next one to
// try, and where their names start in the path.
struct Frame {
  const COComposite* composite;
  std::size_t next;
  std::size_t offset;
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

}  // namespace

COItem* LookupPath(const COItem* root, std::string_view path) {
  if (!root->IsComposite()) return CONullItem::Instance();
  FrameStack stack;
  stack.push(Frame{static_cast<const COComposite*>(root), 0, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const std::vector<COItem*>& children = frame.composite->Children();
    const std::size_t offset = frame.offset;
    const std::string_view rest = path.substr(offset);
    const unsigned first = rest.empty() ? 0u : static_cast<unsigned char>(rest.front());
    // Pass over the children whose name cannot lead to the path: too long, or another first
    // byte (both told by the item itself), or other bytes.
    std::size_t i = frame.next;
    for (; i < children.size(); ++i) {
      const COItem* candidate = children[i];
      const std::size_t size = candidate->name_size_;
      if (size > rest.size()) continue;
      if (size == 0) break;
      if (candidate->first_byte_ != first) continue;
      if (std::memcmp(candidate->texts_ + 1, rest.data() + 1, size - 1) == 0) break;
    }
    if (i == children.size()) {
      stack.pop();
      continue;
    }
    frame.next = i + 1;
    COItem* child = children[i];
    const std::size_t length = child->Name().size();
    if (rest.size() == length) return child;
    if (rest[length] != '.' || !child->IsComposite()) continue;
    const auto* composite = static_cast<const COComposite*>(child);
    if (!composite->Children().empty()) stack.push(Frame{composite, 0, offset + length + 1});
  }
  return CONullItem::Instance();
}

}  // namespace qiv
