// Storage for the items a reader makes: items placed one after another in pages shared by many
// items, so that loading a large file costs no heap block per item and its teardown frees pages
// rather than items.
#ifndef QIV_CO_ITEM_PAGES_H_
#define QIV_CO_ITEM_PAGES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace qiv {

class COAttribute;
class COComposite;
class COItem;

// Makes composites and attributes in pages. An item made here is owned like any other item (by
// its composite, a unique_ptr, CODestroyItem) and may be deleted in any order, from any thread,
// before or after the COItemPages that made it. A page is freed once its maker is gone and the
// last item in it is deleted, so an item kept after its tree is destroyed keeps its page (at most
// kMaxPageBytes) alive. Pages grow from small to kMaxPageBytes, so a small file costs little.
// One COItemPages is used by one thread at a time.
class COItemPages {
 public:
  static constexpr std::size_t kFirstPageBytes = 2048;
  static constexpr std::size_t kMaxPageBytes = 32768;

  COItemPages() = default;
  ~COItemPages();
  COItemPages(const COItemPages&) = delete;
  COItemPages& operator=(const COItemPages&) = delete;

  // A new empty composite / a new attribute valued "Undefined"; the caller owns it.
  COComposite* NewComposite();
  COAttribute* NewAttribute();

  // Set the name of `item` / the value of `attribute`, an item this maker made, as SetName and
  // SetValue do. The texts are placed in the item's page, right after what was placed last, when
  // that page is still the current one and has room (so the item and its texts share one page
  // and no heap block), and copied into a block of their own otherwise. Setting the name places
  // it with the value the item has; setting the value right after it replaces that copy in place.
  void SetName(COItem& item, std::string_view text);
  void SetValue(COAttribute& attribute, std::string_view text);

  // Pages not yet freed, process-wide.
  static std::size_t LivePages();

 private:
  friend class COItem;
  friend class COComposite;
  friend class COPendingChildren;
  // The first page taken from now on has room for `bytes` of items and texts (at most
  // kMaxPageBytes in all), so that a known number of items fills one page that fits them.
  void SizeNextPage(std::size_t bytes) { next_page_bytes_ = bytes; }
  // Sets the name and the value of `attribute`, an attribute this maker made last, at once.
  void SetTexts(COAttribute& attribute, std::string_view name, std::string_view value);
  // Items for the attributes of `pack` (see COPackHeader), in order, with no parent yet.
  static std::vector<COItem*> MakePacked(const unsigned char* pack);
  // Appends to `items`, which has room reserved for them, an attribute made here for each packed
  // record in [records, end), in order; an attribute appended is the caller's even when making
  // the next one throws.
  void AppendPacked(const unsigned char* records, const unsigned char* end,
                    std::vector<COItem*>& items);
  // Room for `bytes` in the current page, a new page taken when it is full; `offset` is the
  // room's distance from its page's start.
  void* Place(std::size_t bytes, std::uint32_t& offset);
  // Room for `bytes` of texts in the current page, when it holds `item` and has room; null
  // otherwise.
  char* PlaceText(const COItem& item, std::size_t bytes);
  // Gives up this maker's hold on the current page.
  void Retire();
  // Called by COItem's delete once the item at `item` (`bytes` long) is destroyed.
  static void Release(unsigned char* page, void* item, std::size_t bytes) noexcept;

  unsigned char* page_ = nullptr;
  std::size_t page_bytes_ = 0;
  std::size_t used_ = 0;
  std::int64_t placed_ = 0;          // items placed in the current page
  std::size_t next_page_bytes_ = 0;  // 0: the pages grow as usual
};

// The packed children of a composite: this header, then for each attribute in order the lengths
// of its name and of its value (one byte each) and the two texts, each followed by a zero byte.
struct COPackHeader {
  std::uint32_t count;  // attributes
  std::uint32_t bytes;  // bytes after the header
};
// Longest name or value an attribute is packed with.
inline constexpr std::size_t kCOMaxPackedText = 255;
// The bytes of the packed record at `record`: its two length bytes, its name and its value, each
// text followed by a zero byte.
inline std::size_t COPackedRecordBytes(const unsigned char* record) {
  return 4 + std::size_t{record[0]} + record[1];
}

// The children a reader has read for the composites it holds open, kept until each composite
// closes and then appended to it in one go, so that a composite's lists are sized once, to fit.
// The children of the innermost open composite are always the last ones held. Owns what it holds;
// what was never appended is deleted with it.
class COPendingChildren {
 public:
  COPendingChildren() = default;
  ~COPendingChildren();
  COPendingChildren(const COPendingChildren&) = delete;
  COPendingChildren& operator=(const COPendingChildren&) = delete;

  // The children added from now on belong to a newly opened composite.
  void Open();
  // Holds `item`, a fresh item no composite holds, as the next child of the innermost open
  // composite; takes ownership once it returns (it may throw, and then has not taken it).
  void Add(COItem* item);
  // Holds an attribute named `name` valued `value` as the next child of the innermost open
  // composite. No item is made for it while that composite's children are attributes only and
  // the texts are at most kCOMaxPackedText bytes: the composite then gets them packed (see
  // COComposite::Children), which costs a few bytes beyond the texts. Otherwise, and once
  // another child follows, it becomes an item made by `pages`. Answers the texts held, valid
  // until the next call of this holder.
  std::pair<std::string_view, std::string_view> AddAttribute(COItemPages& pages,
                                                             std::string_view name,
                                                             std::string_view value);
  // AddAttribute in two steps, for a reader whose name text is gone once it reads the value:
  // holds the attribute with `name`, then gives it `value` and answers as AddAttribute. No other
  // call of this holder may come between the two.
  void BeginAttribute(COItemPages& pages, std::string_view name);
  std::pair<std::string_view, std::string_view> FinishAttribute(std::string_view value);
  // For a reader that writes an attribute's texts itself (the binary reader unscrambles them
  // straight into the pack): room for a record of up to `bytes` at the end of the innermost open
  // composite's pack, valid until the next call of this holder, the name to be written from its
  // third byte. `bytes` counts the record's two length bytes and two zero bytes, its texts (each
  // at most kCOMaxPackedText) and whatever the reader writes past them.
  unsigned char* PackRoom(COItemPages& pages, std::size_t bytes) {
    pages_ = &pages;
    begun_ = nullptr;
    if (packed_room_ - packed_bytes_ < bytes) GrowPack(bytes);
    record_ = packed_bytes_;
    return packed_.get() + record_;
  }
  // Holds the record written in PackRoom's room: a name of `name_size` bytes from its third
  // byte, then the value of `value_size` bytes one byte after the name. Writes the lengths and
  // the zero bytes, and answers the texts held, as AddAttribute does.
  std::pair<std::string_view, std::string_view> PackWritten(std::size_t name_size,
                                                            std::size_t value_size) {
    unsigned char* at = packed_.get() + record_;
    char* texts = reinterpret_cast<char*>(at + 2);
    at[0] = static_cast<unsigned char>(name_size);
    at[1] = static_cast<unsigned char>(value_size);
    texts[name_size] = '\0';
    texts[name_size + 1 + value_size] = '\0';
    packed_bytes_ = record_ + COPackedRecordBytes(at);
    ++packed_count_;
    return {std::string_view(texts, name_size),
            std::string_view(texts + name_size + 1, value_size)};
  }
  // Appends the innermost open composite's children to `composite`, in the order added, as
  // AddChild would, and closes it. A child that AddChild would refuse for the count is deleted.
  void Close(COComposite& composite);

 private:
  // Makes the attributes held packed items, appended to items_ in order.
  void Unpack();
  // Makes room for `bytes` more after the records packed_ holds.
  void GrowPack(std::size_t bytes);

  std::vector<COItem*> items_;
  std::vector<std::size_t> starts_;  // where each open composite's children begin in items_
  // The packed attributes of the innermost open composite, which follow its items_.
  std::unique_ptr<unsigned char[]> packed_;
  std::size_t packed_bytes_ = 0;
  std::size_t packed_room_ = 0;
  std::size_t packed_count_ = 0;
  COItemPages* pages_ = nullptr;  // the maker AddAttribute was given
  // Between BeginAttribute and FinishAttribute: the item begun when it could not be packed,
  // else where its record starts in packed_.
  COAttribute* begun_ = nullptr;
  std::size_t record_ = 0;
};

}  // namespace qiv

#endif  // QIV_CO_ITEM_PAGES_H_
