/*
 * Builds small trees from COCreateItem, changes them through the item calls and checks what each
 * call returns along with the state it leaves behind. Ownership runs through most of the tests: an
 * item belongs to its creator until AddChild accepts it, then to its parent, and comes back to the
 * caller through RemoveChild. Failed lookups give the shared null item rather than a null pointer,
 * so results can be chained, and that item must never be destroyed. Refused calls are checked
 * twice, for the false result and for an unchanged tree. The last test works on a very deep tree
 * with a small stack, which rules out recursion by level.
 */
#include "co/item.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace qiv {
namespace {

// Owns a root for the test's lifetime.
struct Tree {
  // Kind 0 makes a composite, which is what the cast in operator-> relies on.
  std::unique_ptr<COItem> root{COCreateItem(0)};
  // Gives null once root has been reset, so the arrow must not be used after that.
  COComposite* operator->() const { return static_cast<COComposite*>(root.get()); }
};

// Returns its argument so that an item can be made, named and stored in one expression. Ownership
// does not change here.
COItem* Named(COItem* item, const char* name) {
  item->SetName(name);
  return item;
}

TEST(COCreateItem, GivesTheKindAskedForAndTheNullItemOtherwise) {
  struct Case {
    int kind;
    bool composite;
    bool null;
  };
  const Case cases[] = {
      {0, true, false}, {1, false, false}, {2, false, true}, {7, false, true}, {-1, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    COItem* item = COCreateItem(c.kind);
    EXPECT_EQ(item->IsComposite(), c.composite);
    EXPECT_EQ(item->IsNull(), c.null);
    EXPECT_EQ(item->Name(), "");
    EXPECT_EQ(item->FullName(), "");
    EXPECT_EQ(item->Parent(), nullptr);
    if (c.null) {
      EXPECT_EQ(item, CONullItem::Instance());
      // Asking again gives the same pointer, because the null item is one shared object and not a
      // new one for each request.
      EXPECT_EQ(COCreateItem(c.kind), item);
    } else {
      EXPECT_NE(item, CONullItem::Instance());
    }
    // Plain delete would be wrong for kinds 2, 7 and -1, where item is the shared null item.
    CODestroyItem(item);

    // The typed form gives the same kind, held by an owner that leaves the null item alone.
    COItemOwner typed = COCreateItem(static_cast<COItemKind>(c.kind));
    EXPECT_EQ(typed->IsComposite(), c.composite);
    EXPECT_EQ(typed.get() == CONullItem::Instance(), c.null);
    // Resetting first makes the next check meaningful: for the null kinds the owner's deleter has
    // run by then, and the shared item must still answer.
    typed.reset();
    EXPECT_TRUE(CONullItem::Instance()->IsNull());
  }
  EXPECT_FALSE(CONullItem::Instance()->IsComposite());
}

TEST(COItem, SetNameKeepsBytesAndTreatsNoTextAsEmpty) {
  struct Case {
    const char* name;
    const char* stored;
  };
  // A dot is an ordinary byte in a name, although AddPath splits its argument at dots. Outer
  // spaces are kept too.
  const Case cases[] = {{nullptr, ""}, {"", ""}, {"a.b c", "a.b c"}, {" Units ", " Units "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::unique_ptr<COItem> item(COCreateItem(1));
    // Starts from a name that is not empty, so the two empty results show that the old text was
    // replaced.
    item->SetName("previous");
    item->SetName(c.name);
    EXPECT_EQ(item->Name(), c.stored);
  }
  std::unique_ptr<COItem> item(COCreateItem(0));
  // The length is passed explicitly, since a plain C string would end at the zero byte and store
  // only "x".
  item->SetName(std::string_view("x\0y", 3));
  EXPECT_EQ(item->Name(), std::string("x\0y", 3));
}

// A name or value may be set from a part of itself, shrinking or growing.
TEST(COItem, TextsMaySetFromThemselves) {
  std::unique_ptr<COItem> item(COCreateItem(1));
  auto* attribute = static_cast<COAttribute*>(item.get());
  item->SetName("a longer name, not a short one");
  // The argument is a view into the text being replaced, so the setter has to keep those bytes
  // readable until they are copied. Six bytes from offset 2 are "longer".
  item->SetName(item->Name().substr(2, 6));
  EXPECT_EQ(item->Name(), "longer");
  item->SetName(item->Name());
  EXPECT_EQ(item->Name(), "longer");
  attribute->SetValue("0123456789abcdef0123");
  // The source is the second half of the 20 stored bytes: offset 10 onwards gives "abcdef0123".
  attribute->SetValue(attribute->Value().substr(10));
  EXPECT_EQ(attribute->Value(), "abcdef0123");
  attribute->SetValue(std::string(attribute->Value()) + std::string(attribute->Value()));
  EXPECT_EQ(attribute->Value(), "abcdef0123abcdef0123");
  // An empty view stores an empty value, whereas a null C string below brings back "Undefined",
  // the value a new attribute has. For a name, both give the empty text.
  attribute->SetValue(std::string_view());
  EXPECT_EQ(attribute->Value(), "");
  attribute->SetValue(static_cast<const char*>(nullptr));
  EXPECT_EQ(attribute->Value(), "Undefined");
}

TEST(CONullItem, KeepsItsEmptyNameAndRefusesEverything) {
  COItem* null = CONullItem::Instance();
  null->SetName("renamed");
  EXPECT_EQ(null->Name(), "");
  std::unique_ptr<COItem> attribute(COCreateItem(1));
  // The attribute stays with its unique_ptr. Had the null item accepted it, two owners would hold
  // it.
  EXPECT_FALSE(null->AddChild(attribute.get()));
  EXPECT_EQ(attribute->Parent(), nullptr);
  EXPECT_FALSE(null->AddPath("a"));
  EXPECT_EQ(null->Count(), 0);
  EXPECT_EQ(null->Child(1), null);
  EXPECT_FALSE(null->Contains("a"));
  // Each output starts with a known value, so the checks after the getters show that a failed read
  // leaves its output untouched.
  int i = 5;
  double d = 5;
  float f = 5;
  short s = 5;
  char text[4] = "abc";
  EXPECT_FALSE(null->GetBool(i, nullptr));
  EXPECT_FALSE(null->GetInt(i, nullptr));
  EXPECT_FALSE(null->GetDouble(d, nullptr));
  EXPECT_FALSE(null->GetFloat(f, nullptr));
  EXPECT_FALSE(null->GetShort(s, nullptr));
  EXPECT_FALSE(null->GetString(text, sizeof text, nullptr));
  EXPECT_FALSE(null->GetString(text, nullptr));
  EXPECT_EQ(i, 5);
  EXPECT_EQ(d, 5);
  EXPECT_EQ(f, 5);
  EXPECT_EQ(s, 5);
  EXPECT_STREQ(text, "abc");
  EXPECT_FALSE(null->SetBool(1, nullptr));
  EXPECT_FALSE(null->SetDouble(1.0, nullptr));
  EXPECT_FALSE(null->SetFloat(1.0f, nullptr));
  EXPECT_FALSE(null->SetInt(1, nullptr));
  EXPECT_FALSE(null->SetShort(1, nullptr));
  EXPECT_FALSE(null->SetString("x", nullptr));
  CODestroyItem(null);  // never destroys the null item
  EXPECT_TRUE(CONullItem::Instance()->IsNull());
}

TEST(COItem, FullNameJoinsNamesFromTheRoot) {
  struct Case {
    const char* root;
    const char* child;
    const char* grandchild;
    const char* child_full;
    const char* grandchild_full;
  };
  // Each level adds one dot even when a name is empty, so "r", "" and "b" give "r..b". Dots inside
  // names are not escaped: "r.s" over "a.b" reads "r.s.a.b", just as four plain names would.
  const Case cases[] = {
      {"r", "a", "b", "r.a", "r.a.b"},
      {"", "a", "b", ".a", ".a.b"},
      {"r", "", "b", "r.", "r..b"},
      {"r.s", "a.b", "c", "r.s.a.b", "r.s.a.b.c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grandchild_full);
    Tree tree;
    tree->SetName(c.root);
    COItem* child = Named(COCreateItem(0), c.child);
    ASSERT_TRUE(tree->AddChild(child));
    COItem* grandchild = Named(COCreateItem(1), c.grandchild);
    ASSERT_TRUE(child->AddChild(grandchild));
    EXPECT_EQ(tree->FullName(), c.root);
    EXPECT_EQ(child->FullName(), c.child_full);
    EXPECT_EQ(grandchild->FullName(), c.grandchild_full);
  }
}

TEST(COComposite, ChildIsOneBasedAndOutOfRangeGivesTheNullItem) {
  Tree tree;
  COItem* first = COCreateItem(1);
  COItem* second = COCreateItem(0);
  ASSERT_TRUE(tree->AddChild(first));
  ASSERT_TRUE(tree->AddChild(second));
  EXPECT_EQ(tree->Count(), 2);
  EXPECT_EQ(first->Parent(), tree.root.get());
  struct Case {
    int index;
    COItem* item;
  };
  // With two children, 0 and 3 are the nearest positions outside the range.
  const Case cases[] = {{1, first},
                        {2, second},
                        {0, CONullItem::Instance()},
                        {-1, CONullItem::Instance()},
                        {3, CONullItem::Instance()},
                        {1 << 30, CONullItem::Instance()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(tree->Child(c.index), c.item);
  }
  ASSERT_EQ(tree->Children().size(), 2u);
  // The list itself counts from zero, so its element 0 is Child(1).
  EXPECT_EQ(tree->Children()[0], first);
}

TEST(COItem, NonCompositesHaveNoChildren) {
  std::unique_ptr<COItem> attribute(COCreateItem(1));
  std::unique_ptr<COItem> other(COCreateItem(1));
  COItem* items[] = {attribute.get(), CONullItem::Instance()};
  for (COItem* item : items) {
    SCOPED_TRACE(item->IsNull() ? "null" : "attribute");
    EXPECT_FALSE(item->AddChild(other.get()));
    // False here, while a composite answers true for an item it does not hold.
    EXPECT_FALSE(item->RemoveChild(other.get()));
    EXPECT_FALSE(item->AddPath("a"));
    EXPECT_EQ(item->Count(), 0);
    EXPECT_EQ(item->Child(1), CONullItem::Instance());
    EXPECT_EQ(other->Parent(), nullptr);
  }
}

TEST(COComposite, AddChildRefusesItemsItCannotOwn) {
  Tree tree;
  Tree other;
  COItem* held = COCreateItem(1);
  ASSERT_TRUE(other->AddChild(held));
  COItem* middle = COCreateItem(0);
  ASSERT_TRUE(tree->AddChild(middle));
  struct Case {
    const char* what;
    COComposite* into;
    COItem* item;
  };
  // Accepting the held item would give it two parents. Accepting the root under itself or under
  // middle would close a loop, and then walks up to the root or down to the leaves would not end.
  const Case cases[] = {
      {"no item", tree.operator->(), nullptr},
      {"the null item", tree.operator->(), CONullItem::Instance()},
      {"an item held elsewhere", tree.operator->(), held},
      {"itself", tree.operator->(), tree.root.get()},
      {"its own ancestor", static_cast<COComposite*>(middle), tree.root.get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int before = c.into->Count();
    EXPECT_FALSE(c.into->AddChild(c.item));
    EXPECT_EQ(c.into->Count(), before);
  }
  EXPECT_EQ(held->Parent(), other.root.get());
  EXPECT_EQ(tree->Parent(), nullptr);

  // Through an owner: a refused child stays with its owner, an added one leaves it.
  COItemOwner child = COCreateItem(COItemKind::Attribute);
  EXPECT_FALSE(COAddChild(*held, child));  // an attribute holds no children
  ASSERT_NE(child, nullptr);
  // Keeps the address, because a successful COAddChild empties the owner.
  COItem* const added = child.get();
  EXPECT_TRUE(COAddChild(*tree.root, child));
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(added->Parent(), tree.root.get());
}

TEST(COComposite, SameNamesAreKeptInOrder) {
  Tree tree;
  COItem* first = Named(COCreateItem(1), "x");
  COItem* second = Named(COCreateItem(1), "x");
  ASSERT_TRUE(tree->AddChild(first));
  // AddChild does not require unique names, unlike AddPath, which refuses a path that already
  // exists.
  ASSERT_TRUE(tree->AddChild(second));
  EXPECT_EQ(tree->Child(1), first);
  EXPECT_EQ(tree->Child(2), second);
}

TEST(COComposite, RemoveChildHandsTheItemBack) {
  Tree tree;
  Tree other;
  COItem* a = Named(COCreateItem(1), "a");
  COItem* b = Named(COCreateItem(0), "b");
  COItem* c = Named(COCreateItem(1), "c");
  tree->AddChild(a);
  tree->AddChild(b);
  tree->AddChild(c);
  COItem* elsewhere = COCreateItem(1);
  other->AddChild(elsewhere);
  std::unique_ptr<COItem> loose(COCreateItem(1));

  EXPECT_TRUE(tree->RemoveChild(b));
  // RemoveChild leaves b without an owner, so it is taken over at once. A failing ASSERT below
  // returns early, and b is still freed.
  COItemOwner taken(b);
  EXPECT_EQ(b->Parent(), nullptr);
  ASSERT_EQ(tree->Count(), 2);
  EXPECT_EQ(tree->Child(1), a);
  EXPECT_EQ(tree->Child(2), c);

  // Not a child: true, list unchanged; a loose item keeps no parent and one held elsewhere
  // stays where it is.
  EXPECT_TRUE(tree->RemoveChild(loose.get()));
  EXPECT_EQ(loose->Parent(), nullptr);
  EXPECT_TRUE(tree->RemoveChild(elsewhere));
  EXPECT_EQ(elsewhere->Parent(), other.root.get());
  EXPECT_EQ(other->Count(), 1);
  // True means that the item is not among the children afterwards, so the null item counts as
  // success. Only a null pointer is refused.
  EXPECT_TRUE(tree->RemoveChild(CONullItem::Instance()));
  EXPECT_EQ(tree->Count(), 2);
  EXPECT_FALSE(tree->RemoveChild(nullptr));

  // The removed item outlives its former parent, and can be added again.
  tree.root.reset();
  // Destroying the tree deletes a and c. It must neither delete b nor leave it pointing at the
  // dead parent.
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_EQ(b->Name(), "b");
  // On success the owner is emptied and the other tree deletes b.
  EXPECT_TRUE(COAddChild(*other.root, taken));
}

// Counts destructions of the attributes of a tree.
class CountedAttribute : public COAttribute {
 public:
  // The counter is borrowed and must outlive the item, whose destructor writes to it.
  explicit CountedAttribute(int* deaths) : deaths_(deaths) {}
  ~CountedAttribute() override { ++*deaths_; }

 private:
  int* deaths_;
};

TEST(COComposite, DestroysEveryDescendantOnce) {
  // Declared outside the block, since the counting happens when the tree is destroyed at its end.
  int deaths = 0;
  {
    Tree tree;
    COItem* a = COCreateItem(0);
    COItem* b = COCreateItem(0);
    tree->AddChild(a);
    a->AddChild(b);
    a->AddChild(new CountedAttribute(&deaths));
    b->AddChild(new CountedAttribute(&deaths));
    b->AddChild(COCreateItem(0));
    tree->AddChild(new CountedAttribute(&deaths));
  }
  // The three attributes sit one, two and three levels below the root. Fewer than 3 would mean a
  // leak, more a double delete.
  EXPECT_EQ(deaths, 3);
}

TEST(COItem, DeletingAHeldItemTakesItOutOfItsParent) {
  Tree tree;
  COItem* a = Named(COCreateItem(0), "a");
  COItem* b = Named(COCreateItem(1), "b");
  tree->AddChild(a);
  tree->AddChild(b);
  // The item's destructor unlinks it from its parent, so the tree does not delete it a second
  // time, and b moves from position 2 to 1.
  delete a;
  ASSERT_EQ(tree->Count(), 1);
  EXPECT_EQ(tree->Child(1), b);
}

TEST(COComposite, AddPathMakesWhatIsMissing) {
  struct Case {
    const char* path;
    // False covers a path that already exists, one that leads through an attribute such as "v.z",
    // and one with an empty part.
    bool made;
    // A refused path leaves nothing half made: "new.b..c" keeps the count at 2 although "new" and
    // "b" are valid parts. "a.y" is made, but below a, so the root still has 2.
    int count;  // children of the root afterwards
  };
  // Starting from a root holding composite a (with attribute x) and attribute v.
  const Case cases[] = {
      {"b", true, 3},       {"a", false, 2},    {"v", false, 2},        {"a.x", false, 2},
      {"a.y", true, 2},     {"v.z", false, 2},  {"p.q.r", true, 3},     {"a.x.z", false, 2},
      {"", false, 2},       {".", false, 2},    {"..", false, 2},       {".b", false, 2},
      {"b.", false, 2},     {"b..c", false, 2}, {"new.b..c", false, 2}, {"new.b.", false, 2},
      {"a b.c d", true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Tree tree;
    tree->AddPath("a.x");
    tree->AddPath("v");
    ASSERT_EQ(tree->Count(), 2);
    EXPECT_EQ(tree->AddPath(c.path), c.made);
    EXPECT_EQ(tree->Count(), c.count);
  }
  EXPECT_FALSE(Tree()->AddPath(nullptr));
}

TEST(COComposite, AddPathBuildsCompositesAndAnAttribute) {
  Tree tree;
  // The parts before the last become composites and the last an attribute, so a and b can hold
  // children and c cannot.
  EXPECT_TRUE(tree->AddPath("a.b.c"));
  COItem* a = tree->Child(1);
  COItem* b = a->Child(1);
  COItem* c = b->Child(1);
  EXPECT_TRUE(a->IsComposite());
  EXPECT_TRUE(b->IsComposite());
  EXPECT_FALSE(c->IsComposite());
  EXPECT_FALSE(c->IsNull());
  // The leading dot comes from the root's empty name.
  EXPECT_EQ(c->FullName(), ".a.b.c");
  EXPECT_EQ(static_cast<COAttribute*>(c)->Value(), "Undefined");
  EXPECT_FALSE(tree->AddPath("a.b.c"));
  EXPECT_EQ(tree->Count(), 1);
  // Reuses a and b and adds only d, which gives b its second child.
  EXPECT_TRUE(tree->AddPath("a.b.d"));
  EXPECT_EQ(b->Count(), 2);
}

TEST(COComposite, AddPathKeepsTheLengthLimit) {
  Tree tree;
  // The limit itself is still accepted, and one byte more is refused without adding a child.
  std::string longest(COItem::kMaxPathLength, 'a');
  std::string too_long(COItem::kMaxPathLength + 1, 'b');
  EXPECT_TRUE(tree->AddPath(longest.c_str()));
  EXPECT_FALSE(tree->AddPath(too_long.c_str()));
  EXPECT_EQ(tree->Count(), 1);
}

#ifndef _WIN32
// Builds, names, looks up and destroys a tree 200,000 levels deep on a thread whose stack is
// far too small for one frame per level.
struct DeepResult {
  // The flags start false and are set as the steps succeed, so an early return makes the test
  // fail.
  bool built = false;
  bool made_by_path = false;
  bool name_right = false;
  bool found = false;
  bool value_right = false;
  bool destroyed = false;
};

void* BuildDeepTree(void* argument) {
  // Points to a local of the test, which stays alive because the test joins this thread before
  // returning.
  auto* result = static_cast<DeepResult*>(argument);
  // A stack of 256 KiB leaves little more than one byte per level, so any recursion by depth would
  // overflow it.
  constexpr int kDepth = 200000;
  COItem* root = COCreateItem(0);
  root->SetName("r");
  COItem* here = root;
  std::string path;
  for (int level = 0; level < kDepth; ++level) {
    // Each level comes from AddPath on the deepest composite: composite "n" and its attribute.
    if (!here->AddPath("n.v")) return nullptr;
    // Takes the last child, not the first: below the root, here already holds the attribute "v"
    // from the previous step, so the new "n" is child 2.
    here = here->Child(here->Count());
    if (!path.empty()) path += '.';
    path += 'n';
  }
  result->built = here->IsComposite();
  result->made_by_path = here->AddPath("leaf");
  std::string expected_name = "r." + path + ".leaf";
  // The deepest composite got "v" when it was made, so "leaf" is its second child. The path before
  // it is 200,000 names and 199,999 dots long.
  result->name_right = here->Child(2)->FullName() == expected_name;
  path += ".leaf";
  result->found = root->Contains(path.c_str());
  // Writes through the path and reads back below, so both directions have to reach the same leaf.
  result->value_right = root->SetInt(42, path.c_str());
  int value = 0;
  result->value_right = result->value_right && root->GetInt(value, path.c_str()) && value == 42;
  // Destruction must not recurse either. The flag after it is reached only if the stack held.
  delete root;
  result->destroyed = true;
  return nullptr;
}

TEST(COComposite, DeepTreeOnASmallStack) {
  DeepResult result;
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, BuildDeepTree, &result), 0);
  // Joining also makes the thread's plain writes to result visible here, so the flags need no
  // lock.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(result.built);
  EXPECT_TRUE(result.made_by_path);
  EXPECT_TRUE(result.name_right);
  EXPECT_TRUE(result.found);
  EXPECT_TRUE(result.value_right);
  EXPECT_TRUE(result.destroyed);
}
#endif

}  // namespace
}  // namespace qiv
