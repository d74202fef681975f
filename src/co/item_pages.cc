#include "co/item_pages.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "co/item.h"

#if defined(__SANITIZE_ADDRESS__)
#define QIV_ITEM_PAGES_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QIV_ITEM_PAGES_ASAN 1
#endif
#endif

#ifdef QIV_ITEM_PAGES_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace qiv {
namespace {

// The start of every page. While its maker holds the page, `count` is kHold minus the items
// deleted so far, which stays above zero because fewer than kHold items fit in a page; the maker
// gives up its hold by taking kHold less the items it placed, which leaves the number of items
// still alive. Whoever brings it to zero frees the page.
struct PageHeader {
  std::atomic<std::int64_t> count;
  std::size_t bytes;  // the page's length, header included
};
constexpr std::int64_t kHold = std::int64_t{1} << 40;
// Items follow one another at the alignment they need, not at malloc's.
constexpr std::size_t kAlign = alignof(COComposite) > alignof(COAttribute) ? alignof(COComposite)
                                                                           : alignof(COAttribute);

std::atomic<std::size_t> live_pages{0};

constexpr std::size_t RoundUp(std::size_t bytes) { return (bytes + kAlign - 1) & ~(kAlign - 1); }

// Under AddressSanitizer the room of a page that holds no live item is poisoned, so a use after
// delete of a page's item is caught as it would be for an item of its own.
void Poison(void* at, std::size_t bytes) {
#ifdef QIV_ITEM_PAGES_ASAN
  ASAN_POISON_MEMORY_REGION(at, bytes);
#else
  (void)at;
  (void)bytes;
#endif
}

void Unpoison(void* at, std::size_t bytes) {
#ifdef QIV_ITEM_PAGES_ASAN
  ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#else
  (void)at;
  (void)bytes;
#endif
}

// Copies the `text` into `to`. A name or a value is mostly short: up to 16 bytes are moved
// with two overlapping loads and stores of their size, without a call.
inline void CopyText(char* to, std::string_view text) {
  const std::size_t n = text.size();
  const char* from = text.data();
  if (n >= 8 && n <= 16) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + n - 8, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + n - 8, &tail, sizeof tail);
  } else if (n >= 4 && n < 8) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + n - 4, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + n - 4, &tail, sizeof tail);
  } else if (n > 0 && n < 4) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  } else if (n != 0) {
    std::memcpy(to, from, n);
  }
}

void FreePage(unsigned char* page) {
  auto* header = static_cast<PageHeader*>(static_cast<void*>(page));
  const std::size_t bytes = header->bytes;
  header->~PageHeader();
  Unpoison(page, bytes);
  ::operator delete(page);
  live_pages.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

static_assert(sizeof(PageHeader) % kAlign == 0, "items start aligned after the header");
static_assert(COItemPages::kMaxPageBytes <= 1u << 16, "an item's page offset fits its field");
// What a loaded file costs in memory rests on this: an item is a vtable link, its parent, its
// texts and four counts; a composite adds its list of children and the link to its pack.
static_assert(sizeof(void*) != 8 || (sizeof(COAttribute) <= 40 && sizeof(COComposite) <= 72),
              "an item keeps no more than its links, texts and counts");

COItemPages::~COItemPages() { Retire(); }

std::size_t COItemPages::LivePages() { return live_pages.load(std::memory_order_relaxed); }

void COItemPages::Retire() {
  if (page_ == nullptr) return;
  auto* header = static_cast<PageHeader*>(static_cast<void*>(page_));
  const std::int64_t hold = kHold - placed_;
  if (header->count.fetch_sub(hold, std::memory_order_acq_rel) == hold) FreePage(page_);
  page_ = nullptr;
}

void* COItemPages::Place(std::size_t bytes, std::uint32_t& offset) {
  bytes = RoundUp(bytes);
  used_ = RoundUp(used_);  // texts before it end anywhere
  if (page_ == nullptr || used_ + bytes > page_bytes_) {
    std::size_t next = page_ == nullptr ? kFirstPageBytes : page_bytes_ * 2;
    if (next_page_bytes_ != 0) {
      next = sizeof(PageHeader) + RoundUp(next_page_bytes_ > bytes ? next_page_bytes_ : bytes);
      next_page_bytes_ = 0;
    }
    Retire();
    page_bytes_ = next < kMaxPageBytes ? next : kMaxPageBytes;
    page_ = static_cast<unsigned char*>(::operator new(page_bytes_));
    ::new (page_) PageHeader{{kHold}, page_bytes_};
    live_pages.fetch_add(1, std::memory_order_relaxed);
    used_ = sizeof(PageHeader);
    placed_ = 0;
    Poison(page_ + used_, page_bytes_ - used_);
  }
  unsigned char* at = page_ + used_;
  Unpoison(at, bytes);
  offset = static_cast<std::uint32_t>(used_);
  used_ += bytes;
  return at;
}

char* COItemPages::PlaceText(const COItem& item, std::size_t bytes) {
  if (page_ == nullptr || item.page_offset_ == 0) return nullptr;
  const auto* item_page = reinterpret_cast<const unsigned char*>(&item) - item.page_offset_;
  if (item_page != page_ || bytes > page_bytes_ - used_) return nullptr;
  char* at = reinterpret_cast<char*>(page_ + used_);
  Unpoison(at, bytes);
  used_ += bytes;
  return at;
}

void COItemPages::SetName(COItem& item, std::string_view text) {
  // Not made here (the null item among them): as the item itself sets it.
  if (item.page_offset_ == 0) {
    item.SetName(text);
    return;
  }
  // The name, then the value as it is, each with its zero byte, as the item's texts.
  const std::string_view value(item.texts_ + item.name_size_ + 1, item.value_size_);
  const std::size_t bytes = text.size() + 1 + (item.has_value_ ? value.size() + 1 : 0);
  char* placed = text.size() < kMaxPageBytes ? PlaceText(item, bytes) : nullptr;
  if (placed == nullptr) {
    item.SetName(text);
    return;
  }
  CopyText(placed, text);
  placed[text.size()] = '\0';
  if (item.has_value_) {
    CopyText(placed + text.size() + 1, value);
    placed[bytes - 1] = '\0';
  }
  item.FreeTexts();
  item.texts_ = placed;
  item.name_size_ = static_cast<std::uint32_t>(text.size());
  item.first_byte_ = static_cast<unsigned char>(placed[0]);
}

void COItemPages::SetValue(COAttribute& attribute, std::string_view text) {
  // When the attribute's texts are the last bytes placed in the current page, its value is
  // replaced in place: the page's room after the name is taken again.
  const char* value_at = attribute.texts_ + attribute.name_size_ + 1;
  const char* placed_end = value_at + attribute.value_size_ + 1;
  if (!attribute.owns_texts_ && page_ != nullptr &&
      placed_end == reinterpret_cast<const char*>(page_ + used_) &&
      attribute.texts_ >= reinterpret_cast<const char*>(page_) && text.size() < kMaxPageBytes) {
    const std::size_t start = static_cast<std::size_t>(value_at - reinterpret_cast<char*>(page_));
    if (text.size() + 1 <= page_bytes_ - start) {
      used_ = start + text.size() + 1;
      char* at = reinterpret_cast<char*>(page_ + start);
      Unpoison(at, text.size() + 1);
      CopyText(at, text);
      at[text.size()] = '\0';
      attribute.value_size_ = static_cast<std::uint32_t>(text.size());
      return;
    }
  }
  attribute.SetValue(text);
}

void COItemPages::SetTexts(COAttribute& attribute, std::string_view name, std::string_view value) {
  COItem& item = attribute;
  const std::size_t bytes = name.size() + 1 + value.size() + 1;
  char* placed = name.size() < kMaxPageBytes && value.size() < kMaxPageBytes
                     ? PlaceText(item, bytes)
                     : nullptr;
  if (placed == nullptr) {
    item.ReplaceTexts(name, value);
    return;
  }
  CopyText(placed, name);
  placed[name.size()] = '\0';
  CopyText(placed + name.size() + 1, value);
  placed[bytes - 1] = '\0';
  item.FreeTexts();
  item.texts_ = placed;
  item.name_size_ = static_cast<std::uint32_t>(name.size());
  item.value_size_ = static_cast<std::uint32_t>(value.size());
  item.first_byte_ = static_cast<unsigned char>(placed[0]);
}

std::vector<COItem*> COItemPages::MakePacked(const unsigned char* pack) {
  COPackHeader header;
  std::memcpy(&header, pack, sizeof header);
  const unsigned char* const first = pack + sizeof header;
  const unsigned char* const end = first + header.bytes;
  // One page that fits them all, each item with its texts, when that is at most a page.
  std::size_t bytes = 0;
  for (const unsigned char* at = first; at != end; at += COPackedRecordBytes(at)) {
    bytes += RoundUp(sizeof(COAttribute) + at[0] + at[1] + 2);  // the item, its two texts
  }
  COItemPages pages;
  pages.SizeNextPage(bytes);
  std::vector<COItem*> items;
  items.reserve(header.count);
  try {
    pages.AppendPacked(first, end, items);
  } catch (...) {
    for (COItem* item : items) delete item;
    throw;
  }
  return items;
}

void COItemPages::AppendPacked(const unsigned char* records, const unsigned char* end,
                               std::vector<COItem*>& items) {
  for (const unsigned char* at = records; at != end; at += COPackedRecordBytes(at)) {
    const char* texts = reinterpret_cast<const char*>(at + 2);
    COAttribute* attribute = NewAttribute();
    items.push_back(attribute);  // room reserved by the caller: this does not throw
    SetTexts(*attribute, std::string_view(texts, at[0]),
             std::string_view(texts + at[0] + 1, at[1]));
  }
}

void COItemPages::Release(unsigned char* page, void* item, std::size_t bytes) noexcept {
  Poison(item, RoundUp(bytes));
  auto* header = static_cast<PageHeader*>(static_cast<void*>(page));
  if (header->count.fetch_sub(1, std::memory_order_acq_rel) == 1) FreePage(page);
}

COComposite* COItemPages::NewComposite() {
  std::uint32_t offset = 0;
  void* room = Place(sizeof(COComposite), offset);
  auto* composite = ::new (room) COComposite();
  composite->page_offset_ = offset;
  ++placed_;  // counted once made, so that a constructor that throws leaves no item to wait for
  return composite;
}

COAttribute* COItemPages::NewAttribute() {
  std::uint32_t offset = 0;
  void* room = Place(sizeof(COAttribute), offset);
  auto* attribute = ::new (room) COAttribute();
  attribute->page_offset_ = offset;
  ++placed_;
  return attribute;
}

COPendingChildren::~COPendingChildren() {
  for (COItem* item : items_) delete item;
}

void COPendingChildren::Open() {
  Unpack();  // the attributes held belong to the composite that holds the new one
  starts_.push_back(items_.size());
}

void COPendingChildren::Add(COItem* item) {
  Unpack();
  items_.push_back(item);
}

std::pair<std::string_view, std::string_view> COPendingChildren::AddAttribute(
    COItemPages& pages, std::string_view name, std::string_view value) {
  BeginAttribute(pages, name);
  return FinishAttribute(value);
}

void COPendingChildren::BeginAttribute(COItemPages& pages, std::string_view name) {
  pages_ = &pages;
  begun_ = nullptr;
  if (name.size() > kCOMaxPackedText) {
    std::unique_ptr<COAttribute> attribute(pages.NewAttribute());
    pages.SetName(*attribute, name);
    Add(attribute.get());
    begun_ = attribute.release();
    return;
  }
  // Room for the record with the longest value it may get, so that its name stays in place.
  GrowPack(4 + name.size() + kCOMaxPackedText);
  record_ = packed_bytes_;
  unsigned char* at = packed_.get() + record_;
  at[0] = static_cast<unsigned char>(name.size());
  char* texts = reinterpret_cast<char*>(at + 2);
  CopyText(texts, name);
  texts[name.size()] = '\0';
}

std::pair<std::string_view, std::string_view> COPendingChildren::FinishAttribute(
    std::string_view value) {
  if (begun_ != nullptr) {
    COAttribute* const attribute = begun_;
    begun_ = nullptr;
    pages_->SetValue(*attribute, value);
    return {attribute->Name(), attribute->Value()};
  }
  unsigned char* at = packed_.get() + record_;
  char* texts = reinterpret_cast<char*>(at + 2);
  const std::size_t name_size = at[0];
  if (value.size() > kCOMaxPackedText) {
    // Too long to pack: the attribute becomes an item after those held so far.
    std::unique_ptr<COAttribute> attribute(pages_->NewAttribute());
    pages_->SetTexts(*attribute, std::string_view(texts, name_size), value);
    Add(attribute.get());
    const COAttribute* held = attribute.release();
    return {held->Name(), held->Value()};
  }
  at[1] = static_cast<unsigned char>(value.size());
  CopyText(texts + name_size + 1, value);
  texts[name_size + 1 + value.size()] = '\0';
  packed_bytes_ = record_ + COPackedRecordBytes(at);
  ++packed_count_;
  return {std::string_view(texts, name_size),
          std::string_view(texts + name_size + 1, value.size())};
}

void COPendingChildren::GrowPack(std::size_t bytes) {
  if (packed_room_ - packed_bytes_ >= bytes) return;
  std::size_t room = packed_room_ * 2;
  if (room < packed_bytes_ + bytes) room = packed_bytes_ + bytes;
  if (room < 4096) room = 4096;
  std::unique_ptr<unsigned char[]> grown(new unsigned char[room]);
  if (packed_bytes_ != 0) std::memcpy(grown.get(), packed_.get(), packed_bytes_);
  packed_ = std::move(grown);
  packed_room_ = room;
}

void COPendingChildren::Unpack() {
  if (packed_count_ == 0) return;
  items_.reserve(items_.size() + packed_count_);
  const unsigned char* const records = packed_.get();
  const unsigned char* const end = records + packed_bytes_;
  // Taken first: should making an item fail, what is left of the pack is dropped with the read.
  packed_count_ = 0;
  packed_bytes_ = 0;
  pages_->AppendPacked(records, end, items_);
}

void COPendingChildren::Close(COComposite& composite) {
  const std::size_t start = starts_.empty() ? 0 : starts_.back();
  if (packed_count_ != 0) {
    // Attributes only, and a composite that holds nothing yet: it takes them packed.
    if (items_.size() == start && composite.children_.empty() &&
        composite.packed_.load(std::memory_order_relaxed) == nullptr &&
        packed_count_ <= static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
        packed_bytes_ <= std::numeric_limits<std::uint32_t>::max()) {
      auto* block =
          static_cast<unsigned char*>(::operator new(sizeof(COPackHeader) + packed_bytes_));
      const COPackHeader header{static_cast<std::uint32_t>(packed_count_),
                                static_cast<std::uint32_t>(packed_bytes_)};
      std::memcpy(block, &header, sizeof header);
      std::memcpy(block + sizeof header, packed_.get(), packed_bytes_);
      composite.packed_.store(block, std::memory_order_release);
      packed_count_ = 0;
      packed_bytes_ = 0;
      if (!starts_.empty()) starts_.pop_back();
      return;
    }
    Unpack();
  }
  static_cast<void>(composite.Children());  // a packed composite takes its items first
  const std::size_t limit = static_cast<std::size_t>(std::numeric_limits<int>::max());
  const std::size_t held = composite.children_.size();
  const std::size_t room = held < limit ? limit - held : 0;
  std::size_t count = items_.size() - start;
  if (count > room) count = room;
  const auto first = items_.begin() + static_cast<std::ptrdiff_t>(start);
  // The list gets its room first, so that nothing below can fail halfway.
  composite.children_.reserve(held + count);
  composite.children_.insert(composite.children_.end(), first,
                             first + static_cast<std::ptrdiff_t>(count));
  for (std::size_t i = held; i < held + count; ++i) {
    COItem* item = composite.children_[i];
    item->parent_ = &composite;
    item->position_ = static_cast<std::uint32_t>(i);
  }
  for (std::size_t i = start + count; i < items_.size(); ++i) delete items_[i];
  items_.resize(start);
  if (!starts_.empty()) starts_.pop_back();
}

}  // namespace qiv
