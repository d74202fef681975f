// The composite-object tree: named composites owning ordered children, named attributes holding
// one value as text, and one shared null item that stands for every missing item. Configuration
// files live in memory as such trees; values are read and stored by dotted path.
#ifndef QIV_CO_ITEM_H_
#define QIV_CO_ITEM_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace qiv {

class COComposite;

// Selector of COCreateItem. Every value other than Composite and Attribute acts as Null.
enum class COItemKind : int { Composite = 0, Attribute = 1, Null = 2 };

// Base of the three item classes. Not copyable. A tree is used by one thread at a time.
class COItem {
 public:
  COItem(const COItem&) = delete;
  COItem& operator=(const COItem&) = delete;

  // An item still held by a composite takes itself out of that composite's list first, so the
  // composite never keeps a dangling link.
  virtual ~COItem();

  // An item lives in a heap block of its own, or in a page shared with other items (the items a
  // reader makes); `delete` frees either kind.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* memory) noexcept;  // a constructor that throws
  static void operator delete(COItem* item, std::destroying_delete_t, std::size_t bytes) noexcept;

  // The name becomes a copy of the text; a null pointer gives an empty name. Any bytes are kept
  // unchanged, dots and spaces included. The null item keeps its empty name.
  void SetName(const char* text);
  void SetName(std::string_view text);
  // Valid until the name (or an attribute's value, which shares its block) is set again or the
  // item is destroyed; followed by a zero byte.
  std::string_view Name() const { return {texts_, name_size_}; }

  // The composite holding this item; null for a root, an item not yet added and the null item.
  COComposite* Parent() const { return parent_; }

  // The names from the root down to this item joined by "."; for a root, its own name. Walks the
  // parent links, so any depth is fine.
  std::string FullName() const;

  virtual bool IsComposite() const;
  virtual bool IsNull() const;
  // Composite, Attribute or Null (the null item) in one call, for code with a branch per kind.
  virtual COItemKind Kind() const {
    return IsNull()        ? COItemKind::Null
           : IsComposite() ? COItemKind::Composite
                           : COItemKind::Attribute;
  }

  // True when a real item stands at the dotted `path` below this item: the first item, in depth
  // first order (each item before its children), whose names below this item joined by "." equal
  // `path`. A null path gives false.
  bool Contains(const char* path) const;

  // The item that Contains would find, or the null item. Same rules, same first match.
  COItem* Find(std::string_view path) const;

  // Composite only (others answer false): makes what is missing of the dotted `path` below this
  // composite, composites on the way and an attribute at the end. True only when it made the
  // attribute at the end. A path that exists already, runs through an attribute, has an empty
  // segment or is longer than kMaxPathLength makes nothing and answers false.
  virtual bool AddPath(const char* path);

  // Composite only (others answer false): appends `item` and takes ownership. Refused (false,
  // nothing changed) for a null pointer, the null item, an item some composite already holds, this
  // composite itself and any of its ancestors, and when this composite already holds as many
  // children as Count() can tell.
  virtual bool AddChild(COItem* item);

  // Composite only (others answer false): takes `item` out of the children, keeping the others'
  // order, clears its parent and hands ownership back to the caller. Answers true also when
  // `item` is not a child; an item held by another composite is then left alone. False for null.
  virtual bool RemoveChild(COItem* item);

  // Child at 1-based `index`; the null item for any index out of range and on non-composites.
  virtual COItem* Child(int index) const;
  virtual int Count() const;

  // Typed operations. On an attribute `path` must be null and the operation works on its own
  // value; on a composite `path` names a descendant attribute; the null item answers false. A
  // false answer leaves the destination untouched, except that a composite's GetString writes an
  // empty text when no path is given or the path names a composite.
  virtual bool GetBool(int& out, const char* path) = 0;
  virtual bool GetDouble(double& out, const char* path) = 0;
  virtual bool GetFloat(float& out, const char* path) = 0;
  virtual bool GetInt(int& out, const char* path) = 0;
  virtual bool GetShort(short& out, const char* path) = 0;
  // Copies the value into `out`, at most capacity - 1 bytes, and always terminates it when
  // capacity > 0. False when the value did not fit whole (the cut copy is still written) and
  // when capacity is 0 (nothing written).
  virtual bool GetString(char* out, std::size_t capacity, const char* path) = 0;
  // Unbounded copy: `out` must have room for the whole value and its terminating zero.
  virtual bool GetString(char* out, const char* path);

  virtual bool SetBool(int value, const char* path) = 0;
  virtual bool SetDouble(const double& value, const char* path) = 0;
  virtual bool SetFloat(const float& value, const char* path) = 0;
  virtual bool SetInt(const int& value, const char* path) = 0;
  virtual bool SetShort(const short& value, const char* path) = 0;
  // A null value stores "Undefined".
  virtual bool SetString(const char* value, const char* path) = 0;

  // Longest path AddPath accepts.
  static constexpr std::size_t kMaxPathLength = 254;

 protected:
  COItem() = default;

 private:
  friend class COAttribute;
  friend class COComposite;
  friend class COItemPages;
  friend class COPendingChildren;
  friend COItem* LookupPath(const COItem* root, std::string_view path);
  // Makes the texts a copy of `name` and, for an item with a value, of `value`, in a heap block of
  // their own. Either may point into the texts held. Throws std::length_error for texts of 4 GiB
  // or more and std::bad_alloc when no memory is left; the texts are then unchanged.
  void ReplaceTexts(std::string_view name, std::string_view value);
  // Frees the texts' own block, if they have one.
  void FreeTexts() {
    if (owns_texts_) FreeOwnTexts();
  }
  void FreeOwnTexts();

  // The item's texts, one after the other: the name and a zero byte, then for an attribute the
  // value and a zero byte. In a heap block of the item's own (owns_texts_), or borrowed from
  // storage that outlives the item (a literal, or the page that holds the item, where a reader
  // places the texts of the items it makes), so that a loaded file costs no heap block per text.
  // An item keeps no more than this, its parent link and four counts: 40 bytes on 64-bit systems.
  const char* texts_ = "";
  COComposite* parent_ = nullptr;
  std::uint32_t name_size_ = 0;
  std::uint32_t value_size_ = 0;  // the value's length, for an item that has one
  std::uint32_t position_ = 0;    // index in parent_'s children while parent_ is set
  // 0: a heap block of its own; else the distance to its page.
  std::uint32_t page_offset_ : 16 = 0;
  // The name's first byte (0 for an empty name), so that a lookup passes over most children
  // without touching their texts.
  std::uint32_t first_byte_ : 8 = 0;
  std::uint32_t owns_texts_ : 1 = 0;
  std::uint32_t has_value_ : 1 = 0;  // an attribute: a value follows the name
};

// Owns its children and destroys them with itself (iteratively, so any depth is fine).
class COComposite : public COItem {
 public:
  COComposite() = default;
  ~COComposite() override;

  bool IsComposite() const override;
  COItemKind Kind() const override { return COItemKind::Composite; }
  bool AddPath(const char* path) override;
  bool AddChild(COItem* item) override;
  bool RemoveChild(COItem* item) override;
  COItem* Child(int index) const override;
  int Count() const override;

  // The children in the order added; the composite owns each one. A composite a reader filled
  // with attributes only keeps them packed (their texts one after another, no item each) until
  // its children are first asked for as items: this call, Child() or any change of its children
  // makes the items then. Making them may throw std::bad_alloc. Safe from several threads at
  // once on a tree no thread changes.
  const std::vector<COItem*>& Children() const {
    if (packed_.load(std::memory_order_acquire) != nullptr) Unpack();
    return children_;
  }

  using COItem::GetString;
  bool GetBool(int& out, const char* path) override;
  bool GetDouble(double& out, const char* path) override;
  bool GetFloat(float& out, const char* path) override;
  bool GetInt(int& out, const char* path) override;
  bool GetShort(short& out, const char* path) override;
  bool GetString(char* out, std::size_t capacity, const char* path) override;
  bool SetBool(int value, const char* path) override;
  bool SetDouble(const double& value, const char* path) override;
  bool SetFloat(const float& value, const char* path) override;
  bool SetInt(const int& value, const char* path) override;
  bool SetShort(const short& value, const char* path) override;
  bool SetString(const char* value, const char* path) override;

 private:
  friend class COItem;
  friend class COPendingChildren;
  // Makes the packed children items, in order, and drops the pack.
  void Unpack() const;
  mutable std::vector<COItem*> children_;
  // The packed children (see COPendingChildren), or null; children_ is empty while it is set.
  mutable std::atomic<unsigned char*> packed_{nullptr};
};

// Holds one value as text ("Undefined" when made). Getters convert the text, setters store the
// fixed text forms: "True"/"False", "%#.16g", "%#.8g", "%d", independent of the process locale.
class COAttribute : public COItem {
 public:
  // Borrows a literal that outlives every attribute, so a new attribute costs no text block.
  COAttribute() {
    texts_ = kNewTexts;
    value_size_ = sizeof kNewTexts - 2;
    has_value_ = 1;
  }
  ~COAttribute() override;

  COItemKind Kind() const override { return COItemKind::Attribute; }

  // The value becomes a copy of the text; a null pointer gives "Undefined".
  void SetValue(const char* text);
  void SetValue(std::string_view text);
  // Valid until the value or the name is set again or the attribute is destroyed; followed by a
  // zero byte.
  std::string_view Value() const { return {texts_ + name_size_ + 1, value_size_}; }

  using COItem::GetString;
  bool GetBool(int& out, const char* path) override;
  bool GetDouble(double& out, const char* path) override;
  bool GetFloat(float& out, const char* path) override;
  bool GetInt(int& out, const char* path) override;
  bool GetShort(short& out, const char* path) override;
  bool GetString(char* out, std::size_t capacity, const char* path) override;
  bool SetBool(int value, const char* path) override;
  bool SetDouble(const double& value, const char* path) override;
  bool SetFloat(const float& value, const char* path) override;
  bool SetInt(const int& value, const char* path) override;
  bool SetShort(const short& value, const char* path) override;
  bool SetString(const char* value, const char* path) override;

 private:
  friend class COItemPages;
  // The texts of a new attribute: an empty name and "Undefined".
  static constexpr char kNewTexts[] = "\0Undefined";
};

// The one null item: empty name, no parent, fails every request. Never destroyed.
class CONullItem : public COItem {
 public:
  // The process-wide null item, made on first use (thread-safe) and kept until the process ends.
  static CONullItem* Instance();

  bool IsNull() const override;
  COItemKind Kind() const override { return COItemKind::Null; }

  using COItem::GetString;
  bool GetBool(int& out, const char* path) override;
  bool GetDouble(double& out, const char* path) override;
  bool GetFloat(float& out, const char* path) override;
  bool GetInt(int& out, const char* path) override;
  bool GetShort(short& out, const char* path) override;
  bool GetString(char* out, std::size_t capacity, const char* path) override;
  bool SetBool(int value, const char* path) override;
  bool SetDouble(const double& value, const char* path) override;
  bool SetFloat(const float& value, const char* path) override;
  bool SetInt(const int& value, const char* path) override;
  bool SetShort(const short& value, const char* path) override;
  bool SetString(const char* value, const char* path) override;

 private:
  CONullItem() = default;
  ~CONullItem() override = default;
};

// 0: a new empty composite; 1: a new attribute valued "Undefined"; any other kind: the null item
// itself. The caller owns what is new.
COItem* COCreateItem(int kind);

// Destroys `item` with its subtree unless it is null or the null item.
void CODestroyItem(COItem* item);

// Destroys an owned item as CODestroyItem does: a real item with its subtree, never the null
// item, so an owner may hold the null item as its "no item" answer.
struct COItemDeleter {
  void operator()(COItem* item) const noexcept { CODestroyItem(item); }
};

// The owner of an item tree: a root with its subtree, the null item, or nothing. Ownership of a
// tree is passed as this type inside the library.
using COItemOwner = std::unique_ptr<COItem, COItemDeleter>;

// As COCreateItem(int), typed: a new empty composite, a new attribute valued "Undefined", or for
// Null (and any value other than Composite and Attribute) the null item itself.
COItemOwner COCreateItem(COItemKind kind);

// Appends the owned `child` to `parent` as AddChild does, with ownership passed as the owner
// type: `child` is emptied only when the child was added; a refused child stays with it.
bool COAddChild(COItem& parent, COItemOwner& child);

}  // namespace qiv

#endif  // QIV_CO_ITEM_H_
