#include "co/item.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "co/item_pages.h"
#include "co/lookup.h"

namespace qiv {

// ---------------------------------------------------------------------------------------------
// COItem

void* COItem::operator new(std::size_t bytes) { return ::operator new(bytes); }

void COItem::operator delete(void* memory) noexcept { ::operator delete(memory); }

void COItem::operator delete(COItem* item, std::destroying_delete_t, std::size_t bytes) noexcept {
  const std::uint32_t offset = item->page_offset_;
  item->~COItem();
  if (offset == 0) {
    ::operator delete(static_cast<void*>(item));
  } else {
    COItemPages::Release(reinterpret_cast<unsigned char*>(item) - offset, item, bytes);
  }
}

COItem::~COItem() {
  // Only reached for an item deleted while still held (a composite clears the parent link of
  // every child it destroys): take it out so the holder keeps no dangling link.
  if (parent_ != nullptr) parent_->RemoveChild(this);
  FreeTexts();
}

void COItem::FreeOwnTexts() {
  ::operator delete(const_cast<char*>(texts_));
  texts_ = "";
  owns_texts_ = 0;
}

void COItem::ReplaceTexts(std::string_view name, std::string_view value) {
  constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
  if (!has_value_) value = {};
  if (name.size() >= kMost || value.size() >= kMost) {
    throw std::length_error("item text of 4 GiB or more");
  }
  if (name.empty() && !has_value_) {
    FreeTexts();
    texts_ = "";  // a literal: an unnamed composite costs no block
    name_size_ = 0;
    first_byte_ = 0;
    return;
  }
  // A block of exactly the size needed: a text rarely grows once set, and a loaded tree should
  // not carry room it never uses. Both texts are copied before the old block goes, since either
  // may lie in it.
  const std::size_t bytes = name.size() + 1 + (has_value_ ? value.size() + 1 : 0);
  char* block = static_cast<char*>(::operator new(bytes));
  if (!name.empty()) std::memcpy(block, name.data(), name.size());
  block[name.size()] = '\0';
  if (has_value_) {
    if (!value.empty()) std::memcpy(block + name.size() + 1, value.data(), value.size());
    block[bytes - 1] = '\0';
  }
  FreeTexts();
  texts_ = block;
  owns_texts_ = 1;
  name_size_ = static_cast<std::uint32_t>(name.size());
  first_byte_ = static_cast<unsigned char>(block[0]);  // the old texts may be gone
  value_size_ = static_cast<std::uint32_t>(value.size());
}

void COItem::SetName(const char* text) {
  SetName(text == nullptr ? std::string_view() : std::string_view(text));
}

void COItem::SetName(std::string_view text) {
  if (IsNull()) return;
  ReplaceTexts(text, std::string_view(texts_ + name_size_ + 1, value_size_));
}

std::string COItem::FullName() const {
  std::size_t length = name_size_;
  for (const COItem* up = parent_; up != nullptr; up = up->parent_) length += up->name_size_ + 1;
  std::string full(length, '\0');
  std::size_t end = length;
  for (const COItem* item = this; item != nullptr; item = item->parent_) {
    end -= item->name_size_;
    std::memcpy(full.data() + end, item->texts_, item->name_size_);
    if (item->parent_ != nullptr) full[--end] = '.';
  }
  return full;
}

bool COItem::IsComposite() const { return false; }
bool COItem::IsNull() const { return false; }

bool COItem::Contains(const char* path) const {
  if (path == nullptr) return false;
  return !Find(path)->IsNull();
}

COItem* COItem::Find(std::string_view path) const { return LookupPath(this, path); }

bool COItem::AddPath(const char*) { return false; }
bool COItem::AddChild(COItem*) { return false; }
bool COItem::RemoveChild(COItem*) { return false; }
COItem* COItem::Child(int) const { return CONullItem::Instance(); }
int COItem::Count() const { return 0; }

bool COItem::GetString(char* out, const char* path) {
  return GetString(out, static_cast<std::size_t>(-1), path);
}

// ---------------------------------------------------------------------------------------------
// COComposite

namespace {

// Serialises the making of packed children, which const calls may start from several threads.
std::mutex& UnpackLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void COComposite::Unpack() const {
  const std::lock_guard<std::mutex> hold(UnpackLock());
  unsigned char* const pack = packed_.load(std::memory_order_relaxed);
  if (pack == nullptr) return;  // another thread made them meanwhile
  std::vector<COItem*> items = COItemPages::MakePacked(pack);
  auto* self = const_cast<COComposite*>(this);
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i]->parent_ = self;
    items[i]->position_ = static_cast<std::uint32_t>(i);
  }
  children_ = std::move(items);
  packed_.store(nullptr, std::memory_order_release);
  ::operator delete(pack);
}

COComposite::~COComposite() {
  ::operator delete(packed_.load(std::memory_order_relaxed));  // packed children have no item
  // Depth first, children in list order, without recursion: a composite's children are taken
  // out of it before it is deleted, so no destructor ever meets a non-empty child list.
  std::vector<COItem*> pending(children_.rbegin(), children_.rend());
  children_.clear();
  while (!pending.empty()) {
    COItem* item = pending.back();
    pending.pop_back();
    item->parent_ = nullptr;
    if (item->IsComposite()) {
      auto* composite = static_cast<COComposite*>(item);
      pending.insert(pending.end(), composite->children_.rbegin(), composite->children_.rend());
      composite->children_.clear();
    }
    delete item;
  }
}

bool COComposite::IsComposite() const { return true; }

bool COComposite::AddPath(const char* path) {
  if (path == nullptr) return false;
  std::string_view rest(path);
  if (rest.empty() || rest.size() > kMaxPathLength) return false;
  // Refuse an empty segment before anything is made.
  if (rest.front() == '.' || rest.back() == '.' || rest.find("..") != std::string_view::npos) {
    return false;
  }
  COComposite* here = this;
  while (true) {
    std::size_t dot = rest.find('.');
    std::string_view segment = rest.substr(0, dot);
    COItem* found = nullptr;
    for (COItem* child : here->Children()) {
      if (child->Name() == segment) {
        found = child;
        break;
      }
    }
    if (dot == std::string_view::npos) {
      if (found != nullptr) return false;  // the path exists already
      auto* attribute = new COAttribute();
      attribute->SetName(segment);
      here->AddChild(attribute);
      return true;
    }
    rest.remove_prefix(dot + 1);
    if (found == nullptr) {
      auto* composite = new COComposite();
      composite->SetName(segment);
      here->AddChild(composite);
      here = composite;
    } else if (found->IsComposite()) {
      here = static_cast<COComposite*>(found);
    } else {
      return false;  // runs through an attribute
    }
  }
}

bool COComposite::AddChild(COItem* item) {
  if (item == nullptr || item->IsNull() || item->parent_ != nullptr || item == this) return false;
  if (Children().size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  // Only a composite with children can be an ancestor of this one (this one's root at least
  // holds a child); an empty item or an attribute needs no walk.
  if (item->IsComposite() && item->Count() > 0) {
    for (const COItem* up = parent_; up != nullptr; up = up->parent_) {
      if (up == item) return false;
    }
  }
  children_.push_back(item);
  item->parent_ = this;
  item->position_ = static_cast<std::uint32_t>(children_.size() - 1);
  return true;
}

bool COComposite::RemoveChild(COItem* item) {
  if (item == nullptr) return false;
  if (item->parent_ != this) return true;  // not a child here: nothing to take out
  std::size_t at = item->position_;
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(at));
  for (std::size_t i = at; i < children_.size(); ++i) {
    children_[i]->position_ = static_cast<std::uint32_t>(i);
  }
  item->parent_ = nullptr;
  return true;
}

COItem* COComposite::Child(int index) const {
  if (index < 1 || static_cast<std::size_t>(index) > Children().size()) {
    return CONullItem::Instance();
  }
  return children_[static_cast<std::size_t>(index) - 1];
}

int COComposite::Count() const {
  if (packed_.load(std::memory_order_acquire) != nullptr) {
    // Told by the pack, without making its items; under the lock, since another thread may be
    // making them.
    const std::lock_guard<std::mutex> hold(UnpackLock());
    if (const unsigned char* pack = packed_.load(std::memory_order_relaxed)) {
      COPackHeader header;
      std::memcpy(&header, pack, sizeof header);
      return static_cast<int>(header.count);
    }
  }
  return static_cast<int>(children_.size());
}

// The typed operations of a composite find the attribute at `path` and hand it the operation
// with no path; the null item (nothing found) and a found composite answer false.
bool COComposite::GetBool(int& out, const char* path) {
  return path != nullptr && Find(path)->GetBool(out, nullptr);
}
bool COComposite::GetDouble(double& out, const char* path) {
  return path != nullptr && Find(path)->GetDouble(out, nullptr);
}
bool COComposite::GetFloat(float& out, const char* path) {
  return path != nullptr && Find(path)->GetFloat(out, nullptr);
}
bool COComposite::GetInt(int& out, const char* path) {
  return path != nullptr && Find(path)->GetInt(out, nullptr);
}
bool COComposite::GetShort(short& out, const char* path) {
  return path != nullptr && Find(path)->GetShort(out, nullptr);
}
bool COComposite::GetString(char* out, std::size_t capacity, const char* path) {
  if (path == nullptr) {
    if (capacity > 0) out[0] = '\0';
    return false;
  }
  return Find(path)->GetString(out, capacity, nullptr);
}
bool COComposite::SetBool(int value, const char* path) {
  return path != nullptr && Find(path)->SetBool(value, nullptr);
}
bool COComposite::SetDouble(const double& value, const char* path) {
  return path != nullptr && Find(path)->SetDouble(value, nullptr);
}
bool COComposite::SetFloat(const float& value, const char* path) {
  return path != nullptr && Find(path)->SetFloat(value, nullptr);
}
bool COComposite::SetInt(const int& value, const char* path) {
  return path != nullptr && Find(path)->SetInt(value, nullptr);
}
bool COComposite::SetShort(const short& value, const char* path) {
  return path != nullptr && Find(path)->SetShort(value, nullptr);
}
bool COComposite::SetString(const char* value, const char* path) {
  return path != nullptr && Find(path)->SetString(value, nullptr);
}

// ---------------------------------------------------------------------------------------------
// CONullItem

CONullItem* CONullItem::Instance() {
  // Made once, thread-safe, and deliberately never destroyed.
  static CONullItem* const instance = new CONullItem();
  return instance;
}

bool CONullItem::IsNull() const { return true; }
bool CONullItem::GetBool(int&, const char*) { return false; }
bool CONullItem::GetDouble(double&, const char*) { return false; }
bool CONullItem::GetFloat(float&, const char*) { return false; }
bool CONullItem::GetInt(int&, const char*) { return false; }
bool CONullItem::GetShort(short&, const char*) { return false; }
bool CONullItem::GetString(char*, std::size_t, const char*) { return false; }
bool CONullItem::SetBool(int, const char*) { return false; }
bool CONullItem::SetDouble(const double&, const char*) { return false; }
bool CONullItem::SetFloat(const float&, const char*) { return false; }
bool CONullItem::SetInt(const int&, const char*) { return false; }
bool CONullItem::SetShort(const short&, const char*) { return false; }
bool CONullItem::SetString(const char*, const char*) { return false; }

// ---------------------------------------------------------------------------------------------
// Free functions

COItemOwner COCreateItem(COItemKind kind) {
  switch (kind) {
    case COItemKind::Composite:
      return COItemOwner(new COComposite());
    case COItemKind::Attribute:
      return COItemOwner(new COAttribute());
    default:
      return COItemOwner(CONullItem::Instance());
  }
}

COItem* COCreateItem(int kind) { return COCreateItem(static_cast<COItemKind>(kind)).release(); }

void CODestroyItem(COItem* item) {
  if (item != nullptr && !item->IsNull()) delete item;
}

bool COAddChild(COItem& parent, COItemOwner& child) {
  if (!parent.AddChild(child.get())) return false;
  static_cast<void>(child.release());  // the parent owns it now
  return true;
}

}  // namespace qiv
