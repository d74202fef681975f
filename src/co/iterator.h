// Iterators over the composite-object tree (children forwards, children backwards, every
// descendant depth first) and the lookup of an item by full name with a caller's iterator.
#ifndef QIV_CO_ITERATOR_H_
#define QIV_CO_ITERATOR_H_

#include <vector>

#include "co/item.h"

namespace qiv {

// Visits items below `item`. Owns nothing: the items visited must stay alive, and the children
// of items still to be visited must not change, while the iterator is in use. Current() is the
// null item before the first First() and once the visit is over; Next() then keeps it there.
class COIterator {
 public:
  explicit COIterator(COItem* item);
  virtual ~COIterator();
  COIterator(const COIterator&) = delete;
  COIterator& operator=(const COIterator&) = delete;

  // Restarts the visit and stands on the first item.
  virtual void First() = 0;
  // Stands on the following item.
  virtual void Next() = 0;
  COItem* Current() const { return current_; }

 protected:
  COItem* item_;
  COItem* current_;
  int index_ = 0;
};

// The children of `item`, first to last.
class COFlatIterator : public COIterator {
 public:
  explicit COFlatIterator(COItem* item);
  void First() override;
  void Next() override;
};

// The children of `item`, last to first.
class COReverseFlatIterator : public COIterator {
 public:
  explicit COReverseFlatIterator(COItem* item);
  void First() override;
  void Next() override;
};

// Every descendant of `item` (not `item` itself), depth first, each item before its children,
// children in list order. Uses an explicit stack, so any depth is fine. Running out of memory in
// First() ends the visit quietly (Current() is the null item).
class CORecursiveIterator : public COIterator {
 public:
  explicit CORecursiveIterator(COItem* item);
  void First() override;
  void Next() override;

 private:
  std::vector<COItem*> stack_;
};

// The first item visited by `iterator` (which must be built over `root`; it is restarted here)
// whose full name equals root's full name, ".", and `path`; the null item when none does or
// `path` is null.
COItem* COFindItem(const COItem* root, const char* path, COIterator& iterator);

}  // namespace qiv

#endif  // QIV_CO_ITERATOR_H_
