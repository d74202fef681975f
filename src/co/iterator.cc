#include "co/iterator.h"

#include <cstring>
#include <new>
#include <string>

namespace qiv {

COIterator::COIterator(COItem* item) : item_(item), current_(CONullItem::Instance()) {}

COIterator::~COIterator() = default;

COFlatIterator::COFlatIterator(COItem* item) : COIterator(item) {}

void COFlatIterator::First() {
  index_ = 1;
  current_ = item_->Child(index_);
}

void COFlatIterator::Next() {
  if (current_->IsNull()) return;
  ++index_;
  current_ = item_->Child(index_);
}

COReverseFlatIterator::COReverseFlatIterator(COItem* item) : COIterator(item) {}

void COReverseFlatIterator::First() {
  index_ = item_->Count();
  current_ = item_->Child(index_);
}

void COReverseFlatIterator::Next() {
  if (current_->IsNull()) return;
  --index_;
  current_ = item_->Child(index_);
}

CORecursiveIterator::CORecursiveIterator(COItem* item) : COIterator(item) {}

void CORecursiveIterator::First() {
  stack_.clear();
  current_ = CONullItem::Instance();
  try {
    stack_.push_back(item_);
    Next();  // takes item_ itself and pushes its children
    Next();  // stands on the first child
  } catch (const std::bad_alloc&) {
    stack_.clear();
    current_ = CONullItem::Instance();
  }
}

void CORecursiveIterator::Next() {
  if (stack_.empty()) {
    current_ = CONullItem::Instance();
    return;
  }
  current_ = stack_.back();
  stack_.pop_back();
  if (!current_->IsComposite()) return;
  // Children from last to first, so the first child is visited next; a null item among them
  // ends the pushing, as a reverse walk over the children would.
  const auto& children = static_cast<COComposite*>(current_)->Children();
  for (auto child = children.rbegin(); child != children.rend(); ++child) {
    if ((*child)->IsNull()) break;
    stack_.push_back(*child);
  }
}

namespace {

// Whether the full name of `item` equals `target`, compared from the end along the parent links
// without building the name.
bool FullNameEquals(const COItem* item, std::string_view target) {
  std::size_t end = target.size();
  for (; item != nullptr; item = item->Parent()) {
    const std::string_view name = item->Name();
    if (end < name.size() ||
        std::memcmp(target.data() + end - name.size(), name.data(), name.size()) != 0) {
      return false;
    }
    end -= name.size();
    if (item->Parent() != nullptr) {
      if (end == 0 || target[end - 1] != '.') return false;
      --end;
    }
  }
  return end == 0;
}

}  // namespace

COItem* COFindItem(const COItem* root, const char* path, COIterator& iterator) {
  if (root == nullptr || path == nullptr) return CONullItem::Instance();
  std::string target = root->FullName();
  target += '.';
  target += path;
  for (iterator.First(); !iterator.Current()->IsNull(); iterator.Next()) {
    if (FullNameEquals(iterator.Current(), target)) return iterator.Current();
  }
  return CONullItem::Instance();
}

}  // namespace qiv
