// Lookup by dotted path that enters only the subtrees whose names can lead to the path.
#ifndef QIV_CO_LOOKUP_H_
#define QIV_CO_LOOKUP_H_

#include <string_view>

#include "co/item.h"

namespace qiv {

// The first descendant of `root`, in depth-first order with each item before its children,
// whose names below `root` joined by "." equal `path`; the null item when there is none. Gives
// the same item as COFindItem with a CORecursiveIterator, without building full names: a child
// is entered only when the rest of the path equals its name or begins with its name and a dot.
// Allocates nothing unless the matching prefix of the path runs deeper than a few dozen levels.
COItem* LookupPath(const COItem* root, std::string_view path);

}  // namespace qiv

#endif  // QIV_CO_LOOKUP_H_
