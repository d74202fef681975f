/*
 * Checks the tree iterators, COFindItem and the path operations of items on small hand-made trees,
 * then compares Find and Contains with a plain recursive walk on random ones. The trees are built
 * through Add, whose parent takes the new item over, so a test holds an owner for the root and
 * plain pointers to what lies below. Most tests run a table of cases under SCOPED_TRACE, so a
 * failure names its case. Tables whose steps change one tree depend on the order of their rows.
 */
#include "co/iterator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "co/item.h"

namespace qiv {
namespace {

// Names the item first, then attaches it. The local owner lets go only after AddChild, so from
// then on the item lives as long as the parent keeps it, and the pointer answered owns nothing.
COItem* Add(COItem* parent, COItemKind kind, const char* name) {
  COItemOwner item = COCreateItem(kind);
  item->SetName(name);
  EXPECT_TRUE(parent->AddChild(item.get()));
  return item.release();
}

// r holds a (a composite holding attributes x and y) and b (an attribute).
struct SmallTree {
  // The one owner in the struct; the plain pointers below stay valid only while r lives and still
  // holds them.
  COItemOwner r = COCreateItem(COItemKind::Composite);
  COItem* a;
  COItem* x;
  COItem* y;
  COItem* b;
  SmallTree() {
    r->SetName("r");
    // The order of these calls is the list order the expected visits rely on: a before b, x before
    // y.
    a = Add(r.get(), COItemKind::Composite, "a");
    x = Add(a, COItemKind::Attribute, "x");
    y = Add(a, COItemKind::Attribute, "y");
    b = Add(r.get(), COItemKind::Attribute, "b");
  }
};

// Collects what a full visit stands on. It begins with First(), so one iterator can be passed in
// again.
std::vector<COItem*> Visit(COIterator& iterator) {
  std::vector<COItem*> seen;
  for (iterator.First(); !iterator.Current()->IsNull(); iterator.Next())
    seen.push_back(iterator.Current());
  // After the end it stays on the null item.
  iterator.Next();
  EXPECT_TRUE(iterator.Current()->IsNull());
  return seen;
}

TEST(COIterator, VisitsInTheirOrders) {
  SmallTree t;
  COFlatIterator flat(t.r.get());
  COReverseFlatIterator reverse(t.r.get());
  CORecursiveIterator recursive(t.r.get());
  // Built over an inner item, so it must stop after y and not go on to b, the sibling of a.
  COFlatIterator flat_a(t.a);
  struct Case {
    const char* what;
    COIterator* iterator;
    std::vector<COItem*> order;
  };
  // The recursive order follows from the stack: r is taken and pushes b, then a; a is taken next
  // and pushes y, then x; so x and y come before b.
  const Case cases[] = {
      {"flat", &flat, {t.a, t.b}},
      {"reverse", &reverse, {t.b, t.a}},
      {"recursive", &recursive, {t.a, t.x, t.y, t.b}},
      {"flat below a", &flat_a, {t.x, t.y}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.iterator->Current()->IsNull());  // before First
    EXPECT_EQ(Visit(*c.iterator), c.order);
    EXPECT_EQ(Visit(*c.iterator), c.order);  // First restarts
  }
}

TEST(COIterator, EndsAtOnceWithNothingBelow) {
  const COItemOwner empty = COCreateItem(COItemKind::Composite);
  const COItemOwner attribute = COCreateItem(COItemKind::Attribute);
  // Three ways to have no children: an empty composite, an attribute, which cannot hold any, and
  // the null item itself.
  COItem* items[] = {empty.get(), attribute.get(), CONullItem::Instance()};
  for (COItem* item : items) {
    SCOPED_TRACE(item->IsNull() ? "null" : item->IsComposite() ? "composite" : "attribute");
    COFlatIterator flat(item);
    COReverseFlatIterator reverse(item);
    CORecursiveIterator recursive(item);
    COIterator* iterators[] = {&flat, &reverse, &recursive};
    for (COIterator* iterator : iterators) {
      iterator->First();
      EXPECT_TRUE(iterator->Current()->IsNull());
      // Next() after the end must not move. The flat iterators return early on a null current
      // item, leaving their index alone, and the recursive one finds its stack empty.
      iterator->Next();
      EXPECT_TRUE(iterator->Current()->IsNull());
    }
  }
}

TEST(COFindItem, ComparesFullNamesInTheIteratorsOrder) {
  SmallTree t;
  struct Case {
    const char* path;
    bool recursive;
    COItem* found;
  };
  COItem* none = CONullItem::Instance();
  // The path is put after "r." before comparing: "a.x" becomes "r.a.x" and matches x, while
  // "r.a.x" becomes "r.r.a.x" and matches nothing. The flat iterator misses "a.x" because it never
  // stands on x.
  const Case cases[] = {
      {"a", true, t.a},      {"a.x", true, t.x}, {"x", true, none},
      {"r.a.x", true, none}, {"b", false, t.b},  {"a.x", false, none},
      {"", true, none},      {"a.", true, none}, {"A", true, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    COFlatIterator flat(t.r.get());
    CORecursiveIterator recursive(t.r.get());
    // The cast gives the conditional a common type; the two iterator classes share only their
    // base.
    COIterator& iterator = c.recursive ? static_cast<COIterator&>(recursive) : flat;
    EXPECT_EQ(COFindItem(t.r.get(), c.path, iterator), c.found);
  }
  CORecursiveIterator recursive(t.r.get());
  // A null path is answered before the iterator is started.
  EXPECT_EQ(COFindItem(t.r.get(), nullptr, recursive), none);
}

TEST(COItem, ContainsTakesPathsBelowTheItem) {
  SmallTree t;
  struct Case {
    COItem* item;
    const char* path;
    bool contains;
  };
  // Paths are relative to the item asked, so "x" is found from a but not from r, and r's own name
  // must not lead the path.
  const Case cases[] = {
      {t.r.get(), "a.x", true},
      {t.r.get(), "a", true},
      {t.r.get(), "b", true},
      {t.r.get(), "x", false},
      {t.r.get(), "r.a.x", false},
      {t.r.get(), "a.x.z", false},
      {t.r.get(), "", false},
      {t.r.get(), nullptr, false},
      {t.a, "x", true},
      {t.b, "", false},
      {CONullItem::Instance(), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path == nullptr ? "(none)" : c.path);
    EXPECT_EQ(c.item->Contains(c.path), c.contains);
  }
}

TEST(COComposite, TypedOperationsByPath) {
  const COItemOwner root = COCreateItem(COItemKind::Composite);
  // On an empty root this has to make the composite Units as well as the attribute in it.
  ASSERT_TRUE(root->AddPath("Units.LENGTH"));
  ASSERT_TRUE(root->AddPath("Units.Name"));
  ASSERT_TRUE(root->SetInt(3, "Units.LENGTH"));
  ASSERT_TRUE(root->SetString("metric", "Units.Name"));

  int i = -1;
  EXPECT_TRUE(root->GetInt(i, "Units.LENGTH"));
  EXPECT_EQ(i, 3);
  // Set back to a value no read here gives, so the check after the three failing reads shows that
  // they left i alone.
  i = -1;
  EXPECT_FALSE(root->GetInt(i, "Units.MASS"));
  EXPECT_FALSE(root->GetInt(i, "Units"));
  EXPECT_FALSE(root->GetInt(i, nullptr));
  EXPECT_EQ(i, -1);

  // GetString: a composite at the path or no path writes an empty text; a missing path writes
  // nothing.
  struct Case {
    const char* path;
    bool answer;
    const char* text;
  };
  const Case cases[] = {
      {"Units.Name", true, "metric"},   {"Units", false, ""},       {nullptr, false, ""},
      {"Units.Missing", false, "keep"}, {"Missing", false, "keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path == nullptr ? "(none)" : c.path);
    // The starting text tells an untouched buffer from one that was given an empty text. Sixteen
    // bytes hold "metric" and its terminator, which matters for the call that is not told the
    // size.
    char bounded[16] = "keep";
    char unbounded[16] = "keep";
    EXPECT_EQ(root->GetString(bounded, sizeof bounded, c.path), c.answer);
    EXPECT_EQ(root->GetString(unbounded, c.path), c.answer);
    EXPECT_STREQ(bounded, c.text);
    EXPECT_STREQ(unbounded, c.text);
  }
  // Room for three characters and the terminator: the text is cut to "met", still terminated, and
  // the answer is false.
  char small[4];
  EXPECT_FALSE(root->GetString(small, sizeof small, "Units.Name"));
  EXPECT_STREQ(small, "met");

  EXPECT_TRUE(root->SetDouble(0.1, "Units.LENGTH"));
  char text[32];
  EXPECT_TRUE(root->GetString(text, sizeof text, "Units.LENGTH"));
  // Sixteen significant digits with the trailing zeros kept. FormatAlternateG gives the same text
  // for 0.1 at precision 16: the exponent is -1, so the fixed form has 16 - 1 + 1 = 16 decimals.
  EXPECT_STREQ(text, "0.1000000000000000");
  EXPECT_FALSE(root->SetDouble(0.1, "Units.MASS"));
  // The failed SetDouble must not have created the missing item.
  EXPECT_FALSE(root->Contains("Units.MASS"));
  EXPECT_FALSE(root->SetBool(1, "Units"));
  EXPECT_FALSE(root->SetInt(1, nullptr));

  double d = 0;
  float f = 0;
  short s = 0;
  int b = 0;
  EXPECT_TRUE(root->SetShort(-7, "Units.LENGTH"));
  EXPECT_TRUE(root->GetShort(s, "Units.LENGTH"));
  // Reads as a double what was stored as a short: the type of the read need not be that of the
  // write.
  EXPECT_TRUE(root->GetDouble(d, "Units.LENGTH"));
  EXPECT_TRUE(root->SetFloat(1.5f, "Units.Name"));
  EXPECT_TRUE(root->GetFloat(f, "Units.Name"));
  EXPECT_TRUE(root->SetBool(1, "Units.Name"));
  EXPECT_TRUE(root->GetBool(b, "Units.Name"));
  EXPECT_EQ(s, -7);
  EXPECT_EQ(d, -7.0);
  // 1.5 has an exact binary form, so plain equality is fair after the round trip.
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(b, 1);
}

TEST(COComposite, FirstMatchWinsAmongEqualFullNames) {
  // Siblings of one name, and a child named "a.b" beside composite "a" holding "b": the first
  // in depth-first order wins, whichever way it is spelled.
  struct Case {
    const char* what;
    bool dotted_first;
  };
  const Case cases[] = {{"dotted name first", true}, {"composite first", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const COItemOwner root = COCreateItem(COItemKind::Composite);
    root->SetName("");  // every full name then begins with a dot
    COItem* dotted = nullptr;
    COItem* nested = nullptr;
    // Adding the dotted attribute here or after the composite is what decides which comes first in
    // the walk. Both have the full name ".a.b".
    if (c.dotted_first) dotted = Add(root.get(), COItemKind::Attribute, "a.b");
    COItem* a = Add(root.get(), COItemKind::Composite, "a");
    nested = Add(a, COItemKind::Attribute, "b");
    // A second "b" under the same parent, which must not be chosen in either case.
    Add(a, COItemKind::Attribute, "b");
    if (!c.dotted_first) dotted = Add(root.get(), COItemKind::Attribute, "a.b");
    // The two values show which item GetInt reached, since it answers no pointer.
    static_cast<COAttribute*>(dotted)->SetValue("1");
    static_cast<COAttribute*>(nested)->SetValue("2");
    int value = 0;
    EXPECT_TRUE(root->GetInt(value, "a.b"));
    EXPECT_EQ(value, c.dotted_first ? 1 : 2);
    CORecursiveIterator iterator(root.get());
    EXPECT_EQ(COFindItem(root.get(), "a.b", iterator), c.dotted_first ? dotted : nested);
    EXPECT_EQ(root->Find("a.b"), c.dotted_first ? dotted : nested);
  }
}

TEST(COComposite, LookupFollowsRenamesAndRemovals) {
  const COItemOwner root = COCreateItem(COItemKind::Composite);
  COItem* first = Add(root.get(), COItemKind::Attribute, "a");
  COItem* second = Add(root.get(), COItemKind::Attribute, "b");
  COItem* third = Add(root.get(), COItemKind::Attribute, "a");
  struct Step {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so the items are passed in as
    // arguments.
    void (*change)(COItem* root, COItem* first, COItem* second, COItem* third);
    const char* path;
    int found;  // 1, 2, 3 for the items, 0 for none
  };
  // The steps build on each other. After the second is put back it stands at the end, giving
  // first, third, second; so "a" still finds the third until that is taken out, and then the
  // second.
  const Step steps[] = {
      {"as made", [](COItem*, COItem*, COItem*, COItem*) {}, "a", 1},
      {"first renamed", [](COItem*, COItem* f, COItem*, COItem*) { f->SetName("a long name"); },
       "a", 3},
      {"found by its new name", [](COItem*, COItem*, COItem*, COItem*) {}, "a long name", 1},
      {"second taken out", [](COItem* r, COItem*, COItem* s, COItem*) { r->RemoveChild(s); }, "b",
       0},
      {"third still found after the shift", [](COItem*, COItem*, COItem*, COItem*) {}, "a", 3},
      {"second put back and renamed",
       [](COItem* r, COItem*, COItem* s, COItem*) {
         r->AddChild(s);
         s->SetName("a");
       },
       "a", 3},
      {"third taken out", [](COItem* r, COItem*, COItem*, COItem* t) { r->RemoveChild(t); }, "a",
       2},
  };
  // Indexed by Step::found, with the null item at 0.
  COItem* items[] = {CONullItem::Instance(), first, second, third};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(root.get(), first, second, third);
    EXPECT_EQ(root->Find(step.path), items[step.found]);
    CORecursiveIterator iterator(root.get());
    EXPECT_EQ(COFindItem(root.get(), step.path, iterator), items[step.found]);
  }
  const COItemOwner taken_out(third);  // the last step handed it back
}

// Builds a random tree from a tiny alphabet of names, dots and empty names included.
void GrowRandomTree(COItem* root, std::mt19937& random, std::vector<COItem*>& all) {
  // Names with dots let different shapes spell one path: "a." above "b", "a" above ".b", and "a"
  // above "" above "b" all give "a..b".
  const char* names[] = {"a", "b", "a.b", "", "b.a", "a.", ".b", "ab"};
  std::vector<COItem*> composites{root};
  // From 1 to 60, so `all` is never empty when an index is later taken modulo its size.
  int items = 1 + static_cast<int>(random() % 60);
  for (int i = 0; i < items; ++i) {
    COItem* parent = composites[random() % composites.size()];
    const COItemKind kind = (random() % 3 == 0) ? COItemKind::Attribute : COItemKind::Composite;
    COItem* item = Add(parent, kind, names[random() % std::size(names)]);
    all.push_back(item);
    if (kind == COItemKind::Composite) composites.push_back(item);
  }
  // Rename some items after they were added, and move some to the end of their parent's list.
  for (int k = 0; k < items / 4; ++k) {
    all[random() % all.size()]->SetName(names[random() % std::size(names)]);
    COItem* moved = all[random() % all.size()];
    // Never null, because `all` leaves out the root. Going back under the same parent, the item
    // keeps its subtree and no cycle can form.
    COItem* parent = moved->Parent();
    EXPECT_TRUE(parent->RemoveChild(moved));
    EXPECT_TRUE(parent->AddChild(moved));
  }
}

// Joins the names from below `root` down to `item`, as "a.x" for x below r. `root` must be a
// proper ancestor of `item`, since the loop does not stop at the top of the tree.
std::string RelativeName(const COItem* item, const COItem* root) {
  std::string name(item->Name());
  for (const COItem* up = item->Parent(); up != root; up = up->Parent()) {
    name = std::string(up->Name()).append(".").append(name);
  }
  return name;
}

TEST(COComposite, LookupAgreesWithThePlainWalkOnRandomTrees) {
  // A fixed seed, so a failing round comes up again on the next run.
  std::mt19937 random(4242);
  const char* pieces[] = {"a", "b", ".", ".", "ab", ""};
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const COItemOwner root = COCreateItem(COItemKind::Composite);
    root->SetName((round % 3 == 0) ? "" : (round % 3 == 1) ? "a" : "r.a");
    std::vector<COItem*> all;
    GrowRandomTree(root.get(), random, all);
    // Below the root, and below some inner composite too.
    COItem* roots[] = {root.get(), all[random() % all.size()]};
    for (COItem* base : roots) {
      std::vector<std::string> paths;
      for (COItem* item : all) {
        if (item == base) continue;
        // Climbs to learn whether the item lies below `base`, which RelativeName needs.
        for (const COItem* up = item->Parent(); up != nullptr; up = up->Parent()) {
          if (up == base) {
            paths.push_back(RelativeName(item, base));
            break;
          }
        }
      }
      // Random paths of up to five pieces, mostly to try near misses; the empty path can occur and
      // may match a child with an empty name.
      for (int k = 0; k < 20; ++k) {
        std::string path;
        int length = static_cast<int>(random() % 6);
        for (int p = 0; p < length; ++p) path += pieces[random() % std::size(pieces)];
        paths.push_back(path);
      }
      for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        CORecursiveIterator iterator(base);
        // The walk is the reference, not the item a path was made from: an earlier item may spell
        // the same path and then has to win.
        COItem* expected = COFindItem(base, path.c_str(), iterator);
        ASSERT_EQ(base->Find(path), expected);
        ASSERT_EQ(base->Contains(path.c_str()), !expected->IsNull());
      }
    }
  }
}

}  // namespace
}  // namespace qiv
