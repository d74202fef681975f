// GetInt by "Units.LENGTH" in a tree of 2,000 composites with 50 attributes each ("Units" last),
// against the same tree with 1 attribute per composite. The lookup enters only subtrees whose
// names lead to the path, so the ratio large / small should stay near 1 (target <= 1.2). The
// plain walk (COFindItem over a CORecursiveIterator, comparing full names) on the large tree is
// measured as a reference.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "co/item.h"
#include "co/iterator.h"

namespace {

constexpr int kComposites = 2000;

// A root holding kComposites composites of `attributes` attributes each; the last composite is
// "Units", whose last attribute is LENGTH with the value 3.
qiv::COItemOwner MakeTree(int attributes) {
  qiv::COItemOwner root = qiv::COCreateItem(qiv::COItemKind::Composite);
  root->SetName("UserConfig");
  for (int c = 0; c < kComposites; ++c) {
    qiv::COItemOwner composite = qiv::COCreateItem(qiv::COItemKind::Composite);
    composite->SetName(c + 1 == kComposites ? std::string("Units") : "Group" + std::to_string(c));
    for (int a = 0; a < attributes; ++a) {
      qiv::COItemOwner attribute = qiv::COCreateItem(qiv::COItemKind::Attribute);
      bool last = c + 1 == kComposites && a + 1 == attributes;
      attribute->SetName(last ? std::string("LENGTH") : "Value" + std::to_string(a));
      attribute->SetInt(last ? 3 : a, nullptr);
      qiv::COAddChild(*composite, attribute);
    }
    qiv::COAddChild(*root, composite);
  }
  return root;
}

qiv::COItem* LargeTree() {
  static const qiv::COItemOwner tree = MakeTree(50);
  return tree.get();
}

qiv::COItem* SmallTree() {
  static const qiv::COItemOwner tree = MakeTree(1);
  return tree.get();
}

void Lookup(benchmark::State& state, qiv::COItem* tree) {
  for (auto _ : state) {
    int value = 0;
    if (!tree->GetInt(value, "Units.LENGTH") || value != 3) std::abort();
    benchmark::DoNotOptimize(value);
  }
}

void BM_GetIntLargeTree(benchmark::State& state) { Lookup(state, LargeTree()); }
BENCHMARK(BM_GetIntLargeTree);

void BM_GetIntSmallTree(benchmark::State& state) { Lookup(state, SmallTree()); }
BENCHMARK(BM_GetIntSmallTree);

void BM_PlainWalkLargeTree(benchmark::State& state) {
  qiv::COItem* tree = LargeTree();
  for (auto _ : state) {
    qiv::CORecursiveIterator iterator(tree);
    int value = 0;
    if (!qiv::COFindItem(tree, "Units.LENGTH", iterator)->GetInt(value, nullptr) || value != 3) {
      std::abort();
    }
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_PlainWalkLargeTree)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qiv::bench::TimeReporter reporter;
  if (!qiv::bench::RunBenchmarks(argc, argv, reporter)) return 1;
  const double large = reporter.Seconds("BM_GetIntLargeTree");
  const double small = reporter.Seconds("BM_GetIntSmallTree");
  const double plain = reporter.Seconds("BM_PlainWalkLargeTree");
  if (large > 0 && small > 0) {
    std::printf(
        "GetInt \"Units.LENGTH\": 50 attributes per composite %.1f ns, 1 attribute %.1f ns,"
        " ratio %.3f (target <= 1.2)\n",
        large * 1e9, small * 1e9, large / small);
  }
  if (plain > 0) {
    std::printf("Plain walk on the large tree: %.1f us per lookup", plain * 1e6);
    if (large > 0) std::printf(" (%.0f times the lookup)", plain / large);
    std::printf("\n");
  }
  return 0;
}
