#include "co/lookup.h"

#include <cstring>
#include <vector>

namespace qiv {
namespace {

// One level of the walk: the children still to be tried and where their names start in the path.
struct Frame {
  const std::vector<COItem*>* children;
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
  const auto& top = static_cast<const COComposite*>(root)->Children();
  FrameStack stack;
  stack.push(Frame{&top, 0, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children->size()) {
      stack.pop();
      continue;
    }
    COItem* child = (*frame.children)[frame.next++];
    const std::string& name = child->Name();
    std::size_t offset = frame.offset;
    std::size_t rest = path.size() - offset;
    if (rest < name.size() || std::memcmp(path.data() + offset, name.data(), name.size()) != 0) {
      continue;
    }
    if (rest == name.size()) return child;
    if (path[offset + name.size()] != '.' || !child->IsComposite()) continue;
    const auto& children = static_cast<const COComposite*>(child)->Children();
    if (!children.empty()) stack.push(Frame{&children, 0, offset + name.size() + 1});
  }
  return CONullItem::Instance();
}

}  // namespace qiv
