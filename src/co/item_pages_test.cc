#include "co/item_pages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "co/item.h"
#include "co/iterator.h"
#include "testing/numbered_name.h"

namespace qiv {
namespace {

// A composite of `composites` composites of `attributes` attributes each, all made by `pages`
// and named and valued through it, as a reader does, so that every item and its texts can be
// checked after the others are gone.
COComposite* MakeTree(COItemPages& pages, int composites, int attributes) {
  COComposite* root = pages.NewComposite();
  pages.SetName(*root, "root");
  for (int c = 0; c < composites; ++c) {
    COComposite* composite = pages.NewComposite();
    pages.SetName(*composite, testing_support::NumberedName("c", c));
    root->AddChild(composite);
    for (int a = 0; a < attributes; ++a) {
      COAttribute* attribute = pages.NewAttribute();
      pages.SetName(*attribute, testing_support::NumberedName("a", a));
      pages.SetValue(*attribute, std::to_string(c * 1000 + a));
      composite->AddChild(attribute);
    }
  }
  return root;
}

// Every page is freed once its maker is gone and its last item is deleted, whatever the order;
// an item kept past its tree keeps its page, and stays whole and usable.
TEST(COItemPages, APageGoesWithItsMakerAndItsLastItem) {
  struct Case {
    const char* what;
    bool maker_first;  // the maker goes before the tree
    bool keep_one;     // one attribute is taken out and kept past the tree and the maker
  };
  const Case cases[] = {
      {"tree destroyed, then the maker", false, false},
      {"maker gone, then the tree", true, false},
      {"tree, maker, then a kept attribute", false, true},
      {"maker, tree, then a kept attribute", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = COItemPages::LivePages();
    auto pages = std::make_unique<COItemPages>();
    std::unique_ptr<COItem> tree(MakeTree(*pages, 40, 50));  // spans many pages
    EXPECT_GT(COItemPages::LivePages(), before + 3);
    std::unique_ptr<COItem> kept;
    if (c.keep_one) {
      COItem* taken = tree->Find("c17.a23");
      ASSERT_TRUE(static_cast<COComposite*>(tree->Find("c17"))->RemoveChild(taken));
      kept.reset(taken);
    }
    if (c.maker_first) pages.reset();
    tree.reset();
    pages.reset();
    if (c.keep_one) {
      EXPECT_EQ(COItemPages::LivePages(), before + 1);
      EXPECT_EQ(kept->Name(), "a23");
      EXPECT_EQ(static_cast<COAttribute*>(kept.get())->Value(), "17023");
      // Its texts, placed in the page, give way to texts of their own when set again.
      kept->SetName(kept->Name().substr(1));
      static_cast<COAttribute*>(kept.get())->SetValue("a value longer than the one it had");
      EXPECT_EQ(kept->Name(), "23");
      EXPECT_EQ(static_cast<COAttribute*>(kept.get())->Value(),
                "a value longer than the one it had");
      // A kept item joins another tree and goes with it.
      std::unique_ptr<COItem> other(COCreateItem(0));
      EXPECT_TRUE(other->AddChild(kept.release()));
      EXPECT_EQ(other->Find("23")->Parent(), other.get());
    }
    EXPECT_EQ(COItemPages::LivePages(), before);
  }
}

// A maker that made nothing holds no page; a small tree takes one small page.
TEST(COItemPages, ASmallTreeTakesOneSmallPage) {
  const std::size_t before = COItemPages::LivePages();
  { COItemPages unused; }
  EXPECT_EQ(COItemPages::LivePages(), before);
  COItemPages pages;
  std::unique_ptr<COItem> tree(MakeTree(pages, 1, 3));
  EXPECT_EQ(COItemPages::LivePages(), before + 1);
  tree.reset();
  EXPECT_EQ(COItemPages::LivePages(), before + 1);  // the maker still holds its page
}

// Texts set through the maker are the item's texts wherever they are stored: in the page, or in
// a block of their own when the page has no room; a held item's lookup key follows its name.
TEST(COItemPages, TextsSetThroughTheMakerAreTheItemsTexts) {
  COItemPages pages;
  std::unique_ptr<COItem> root(pages.NewComposite());
  const std::string longer_than_a_page(COItemPages::kMaxPageBytes + 1, 'n');
  const std::string texts[] = {"", "x", std::string("a\0b", 3), longer_than_a_page};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    COAttribute* attribute = pages.NewAttribute();
    ASSERT_TRUE(root->AddChild(attribute));
    pages.SetName(*attribute, text);
    pages.SetValue(*attribute, text);
    EXPECT_EQ(attribute->Name(), text);
    EXPECT_EQ(attribute->Value(), text);
    EXPECT_EQ(root->Find(text), attribute);
  }
  // The null item keeps its empty name.
  pages.SetName(*CONullItem::Instance(), "named");
  EXPECT_EQ(CONullItem::Instance()->Name(), "");
}

// Texts of every length up to 40 are copied whole, byte for byte, each followed by its zero
// byte: the short lengths are copied in pieces of their own size.
TEST(COItemPages, TextsOfEveryShortLengthAreCopiedWhole) {
  COItemPages pages;
  std::unique_ptr<COItem> root(pages.NewComposite());
  for (std::size_t length = 0; length <= 40; ++length) {
    SCOPED_TRACE(length);
    std::string name(length, ' '), value(40 - length, ' ');
    for (std::size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char>('A' + i);
    for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>('a' + i % 26);
    COAttribute* attribute = pages.NewAttribute();
    ASSERT_TRUE(root->AddChild(attribute));
    pages.SetName(*attribute, name);
    EXPECT_EQ(attribute->Name(), name);
    EXPECT_EQ(attribute->Value(), "Undefined");
    pages.SetValue(*attribute, value);
    EXPECT_EQ(attribute->Name(), name);
    EXPECT_EQ(attribute->Value(), value);
    EXPECT_EQ(attribute->Name().data()[length], '\0');
    EXPECT_EQ(attribute->Value().data()[value.size()], '\0');
  }
}

// An attribute's name and value sit one after the other in its page, each followed by a zero
// byte, whatever order they are set in and whoever sets them; a value set through the maker right
// after the name takes its place there, and one set later (the page moved on) still reads right.
TEST(COItemPages, AnAttributesTextsFollowEachOtherInItsPage) {
  using Step = void (*)(COItemPages&, COAttribute&, COAttribute&);
  const struct {
    const char* what;
    Step steps;
    const char* name;
    const char* value;
    bool together;  // the value right after the name's zero byte
  } cases[] = {
      {"new", [](COItemPages&, COAttribute&, COAttribute&) {}, "", "Undefined", true},
      {"a name only", [](COItemPages& p, COAttribute& a, COAttribute&) { p.SetName(a, "name"); },
       "name", "Undefined", true},
      {"name then value",
       [](COItemPages& p, COAttribute& a, COAttribute&) {
         p.SetName(a, "name");
         p.SetValue(a, "value");
       },
       "name", "value", true},
      {"a second, longer value in place",
       [](COItemPages& p, COAttribute& a, COAttribute&) {
         p.SetName(a, "name");
         p.SetValue(a, "v");
         p.SetValue(a, "a longer value");
       },
       "name", "a longer value", true},
      {"the value after another item's texts",
       [](COItemPages& p, COAttribute& a, COAttribute& b) {
         p.SetName(a, "name");
         p.SetName(b, "other");
         p.SetValue(a, "value");
       },
       "name", "value", true},
      {"the value first, then the name",
       [](COItemPages& p, COAttribute& a, COAttribute&) {
         p.SetValue(a, "value");
         p.SetName(a, "name");
       },
       "name", "value", true},
      {"the name set by the item itself, then the value through the maker",
       [](COItemPages& p, COAttribute& a, COAttribute&) {
         p.SetName(a, "name");
         a.SetName("renamed");
         p.SetValue(a, "value");
       },
       "renamed", "value", true},
      {"the value set by the item itself keeps the name",
       [](COItemPages& p, COAttribute& a, COAttribute&) {
         p.SetName(a, "name");
         a.SetValue("value");
       },
       "name", "value", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    COItemPages pages;
    std::unique_ptr<COAttribute> a(pages.NewAttribute());
    std::unique_ptr<COAttribute> b(pages.NewAttribute());
    c.steps(pages, *a, *b);
    EXPECT_EQ(a->Name(), c.name);
    EXPECT_EQ(a->Value(), c.value);
    EXPECT_EQ(a->Name().data()[a->Name().size()], '\0');
    EXPECT_EQ(a->Value().data()[a->Value().size()], '\0');
    EXPECT_EQ(a->Value().data() == a->Name().data() + a->Name().size() + 1, c.together);
    EXPECT_EQ(b->Value(), "Undefined");
  }
}

// The items of shared pages, spread over several trees, are destroyed from several threads at
// once while the maker still makes items; every page is freed exactly once.
TEST(COItemPages, ItemsOfOnePageDieInManyThreads) {
  constexpr int kThreads = 8;
  const std::size_t before = COItemPages::LivePages();
  {
    COItemPages pages;
    std::vector<std::unique_ptr<COItem>> trees;
    for (int t = 0; t < kThreads; ++t) trees.emplace_back(COCreateItem(0));
    // Round robin, so that every page holds items of every tree.
    for (int i = 0; i < 20000; ++i) {
      COAttribute* attribute = pages.NewAttribute();
      attribute->SetName(testing_support::NumberedName("a", i));
      trees[static_cast<std::size_t>(i % kThreads)]->AddChild(attribute);
    }
    std::vector<std::thread> threads;
    for (auto& tree : trees) threads.emplace_back([&tree] { tree.reset(); });
    // The maker goes on in this thread, on a page whose items other threads delete.
    std::unique_ptr<COItem> more(MakeTree(pages, 10, 50));
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(more->Find("c9.a49")->Name(), "a49");
  }
  EXPECT_EQ(COItemPages::LivePages(), before);
}

COItem* Named(COItem* item, const char* name) {
  item->SetName(name);
  return item;
}

// Children held while their composites are open are appended in order when each one closes,
// as AddChild appends: each knows its parent and place, so that renaming, finding and removing
// them afterwards work as on any tree.
TEST(COPendingChildren, ClosingAppendsInOrderAsAddChildDoes) {
  COItemPages pages;
  COPendingChildren pending;
  std::unique_ptr<COItem> root(Named(pages.NewComposite(), "root"));
  pending.Open();
  pending.Add(Named(pages.NewAttribute(), "a"));
  COComposite* b = pages.NewComposite();
  b->SetName("b");
  pending.Add(b);
  pending.Open();
  pending.Add(Named(pages.NewAttribute(), "x"));
  pending.Add(Named(pages.NewAttribute(), "y"));
  pending.Close(*b);
  pending.Add(Named(pages.NewAttribute(), "c"));
  pending.Close(*static_cast<COComposite*>(root.get()));

  ASSERT_EQ(root->Count(), 3);
  EXPECT_EQ(root->Child(1)->Name(), "a");
  EXPECT_EQ(root->Child(2), b);
  EXPECT_EQ(root->Child(3)->Name(), "c");
  EXPECT_EQ(b->Count(), 2);
  EXPECT_EQ(b->Child(2)->Parent(), b);
  EXPECT_EQ(root->Find("b.y"), b->Child(2));
  root->Child(3)->SetName("renamed");
  EXPECT_EQ(root->Find("renamed"), root->Child(3));
  EXPECT_TRUE(root->Find("c")->IsNull());
  COItem* a = root->Child(1);
  EXPECT_TRUE(root->RemoveChild(b));
  delete b;
  EXPECT_EQ(root->Count(), 2);
  EXPECT_EQ(root->Find("renamed"), root->Child(2));
  EXPECT_TRUE(root->RemoveChild(a));
  delete a;
  EXPECT_EQ(root->Child(1)->Name(), "renamed");
}

// A root named "root" holding a composite "p" whose attributes a0=v0, a1=v1, a2=v2 were held
// through AddAttribute, as a reader holds them, and closed: "p" keeps them packed.
struct PackedTree {
  COItemPages pages;
  std::unique_ptr<COItem> root;
  COComposite* p = nullptr;
  PackedTree() {
    COPendingChildren pending;
    root.reset(Named(pages.NewComposite(), "root"));
    pending.Open();
    p = pages.NewComposite();
    p->SetName("p");
    pending.Add(p);
    pending.Open();
    for (int a = 0; a < 3; ++a) {
      pending.AddAttribute(pages, "a" + std::to_string(a), "v" + std::to_string(a));
    }
    pending.Close(*p);
    pending.Close(*static_cast<COComposite*>(root.get()));
  }
};

// The names, values and parents of the children of `composite`, one "name=value" each, and
// whether each knows its parent and place.
std::string Listing(const COComposite& composite) {
  std::string listing;
  int position = 1;
  for (const COItem* child : composite.Children()) {
    listing += std::string(child->Name());
    if (!child->IsComposite()) {
      listing += "=" + std::string(static_cast<const COAttribute*>(child)->Value());
    }
    if (child->Parent() != &composite || composite.Child(position) != child) listing += "!";
    listing += " ";
    ++position;
  }
  return listing;
}

// Packed attributes are the composite's children to every call, whichever reaches them first:
// the items are made in order, each knowing its parent, and a change of the children comes
// after them.
TEST(COPendingChildren, PackedAttributesAreChildrenToEveryCall) {
  using First = std::string (*)(COComposite & p, COItem & root);
  const struct {
    const char* what;
    First first;  // the first call that reaches the packed attributes, and what it told
    const char* told;
    const char* listing;  // the children afterwards
  } cases[] = {
      {"Count", [](COComposite& p, COItem&) { return std::to_string(p.Count()); }, "3",
       "a0=v0 a1=v1 a2=v2 "},
      {"Child", [](COComposite& p, COItem&) { return std::string(p.Child(2)->Name()); }, "a1",
       "a0=v0 a1=v1 a2=v2 "},
      {"Child out of range",
       [](COComposite& p, COItem&) { return std::to_string(p.Child(4)->IsNull()); }, "1",
       "a0=v0 a1=v1 a2=v2 "},
      {"Find below the root",
       [](COComposite&, COItem& root) { return root.Find("p.a2")->FullName(); }, "root.p.a2",
       "a0=v0 a1=v1 a2=v2 "},
      {"GetString of a value",
       [](COComposite& p, COItem&) {
         char out[8] = "";
         return p.GetString(out, sizeof out, "a1") ? std::string(out) : std::string("none");
       },
       "v1", "a0=v0 a1=v1 a2=v2 "},
      {"SetString",
       [](COComposite& p, COItem&) { return std::to_string(p.SetString("new", "a0")); }, "1",
       "a0=new a1=v1 a2=v2 "},
      {"AddChild appends after them",
       [](COComposite& p, COItem&) {
         return std::to_string(p.AddChild(Named(COCreateItem(1), "b")));
       },
       "1", "a0=v0 a1=v1 a2=v2 b=Undefined "},
      {"AddPath of a name held",
       [](COComposite& p, COItem&) { return std::to_string(p.AddPath("a1")); }, "0",
       "a0=v0 a1=v1 a2=v2 "},
      {"AddPath of a new name",
       [](COComposite& p, COItem&) { return std::to_string(p.AddPath("c")); }, "1",
       "a0=v0 a1=v1 a2=v2 c=Undefined "},
      {"RemoveChild of an item held elsewhere",
       [](COComposite& p, COItem&) {
         std::unique_ptr<COItem> other(COCreateItem(1));
         return std::to_string(p.RemoveChild(other.get()));
       },
       "1", "a0=v0 a1=v1 a2=v2 "},
      {"a visit of every descendant",
       [](COComposite&, COItem& root) {
         CORecursiveIterator visit(&root);
         std::string names;
         for (visit.First(); !visit.Current()->IsNull(); visit.Next()) {
           names += std::string(visit.Current()->Name()) + " ";
         }
         return names;
       },
       "p a0 a1 a2 ", "a0=v0 a1=v1 a2=v2 "},
      {"a visit of the children backwards",
       [](COComposite& p, COItem&) {
         COReverseFlatIterator visit(&p);
         visit.First();
         return std::string(visit.Current()->Name());
       },
       "a2", "a0=v0 a1=v1 a2=v2 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PackedTree tree;
    EXPECT_EQ(c.first(*tree.p, *tree.root), c.told);
    EXPECT_EQ(Listing(*tree.p), c.listing);
    EXPECT_EQ(tree.root->Find("p.a1"), tree.p->Child(2));
    EXPECT_EQ(tree.p->Child(1)->Name().data()[2], '\0');
    EXPECT_EQ(static_cast<COAttribute*>(tree.p->Child(3))->Value().data()[2], '\0');
  }
}

// Attributes are packed only while their composite holds nothing else: around composites, and
// with texts too long to pack, every child becomes an item in the order read.
TEST(COPendingChildren, AttributesAmongOtherChildrenKeepTheirOrder) {
  const std::string long_text(kCOMaxPackedText + 1, 'x');
  COItemPages pages;
  COPendingChildren pending;
  std::unique_ptr<COItem> root(Named(pages.NewComposite(), "root"));
  pending.Open();
  pending.AddAttribute(pages, "a", "1");
  COComposite* b = pages.NewComposite();
  b->SetName("b");
  pending.Add(b);
  pending.Open();
  pending.AddAttribute(pages, "x", "2");
  pending.AddAttribute(pages, "y", long_text);
  pending.AddAttribute(pages, "z", "3");
  pending.Close(*b);
  pending.AddAttribute(pages, "c", "4");
  const auto held = pending.AddAttribute(pages, long_text, "5");
  EXPECT_EQ(held.first, long_text);
  EXPECT_EQ(held.second, "5");
  pending.Close(*static_cast<COComposite*>(root.get()));
  EXPECT_EQ(Listing(*static_cast<COComposite*>(root.get())), "a=1 b c=4 " + long_text + "=5 ");
  EXPECT_EQ(Listing(*b), "x=2 y=" + long_text + " z=3 ");
}

// A composite with packed attributes is destroyed with them, made as items or not; an item
// taken out of it is kept past the tree with its page, and the pages all go in the end.
TEST(COPendingChildren, PackedAttributesGoWithTheirComposite) {
  const std::size_t before = COItemPages::LivePages();
  for (const bool unpack : {false, true}) {
    SCOPED_TRACE(unpack);
    auto tree = std::make_unique<PackedTree>();
    std::unique_ptr<COItem> kept;
    if (unpack) {
      kept.reset(tree->p->Child(2));
      ASSERT_TRUE(tree->p->RemoveChild(kept.get()));
      EXPECT_EQ(Listing(*tree->p), "a0=v0 a2=v2 ");
    }
    tree.reset();
    if (unpack) {
      EXPECT_EQ(kept->Name(), "a1");
      EXPECT_EQ(static_cast<COAttribute*>(kept.get())->Value(), "v1");
      kept.reset();
    }
    EXPECT_EQ(COItemPages::LivePages(), before);
  }
}

// Threads that look up the children of one packed composite at once all find the same items.
TEST(COPendingChildren, PackedAttributesAreMadeOnceForManyThreads) {
  constexpr int kThreads = 8;
  PackedTree tree;
  std::vector<const COItem*> found(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&tree, &found, t] {
      found[static_cast<std::size_t>(t)] = tree.root->Find(t % 2 == 0 ? "p.a2" : "p.a0");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(found[static_cast<std::size_t>(t)], tree.p->Child(t % 2 == 0 ? 3 : 1));
  }
  EXPECT_EQ(Listing(*tree.p), "a0=v0 a1=v1 a2=v2 ");
}

// What was held but never appended (reading stopped by an exception) goes with the holder, the
// children of nested open composites included.
TEST(COPendingChildren, WhatWasNeverAppendedIsDeleted) {
  const std::size_t before = COItemPages::LivePages();
  {
    COItemPages pages;
    COPendingChildren pending;
    for (int level = 0; level < 100; ++level) {
      pending.Open();
      pending.Add(pages.NewAttribute());
      pending.Add(pages.NewComposite());
    }
  }
  EXPECT_EQ(COItemPages::LivePages(), before);
}

}  // namespace
}  // namespace qiv
