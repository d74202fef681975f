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

#include "co/item.h"
#include "co/iterator.h"

namespace {

constexpr int kComposites = 2000;

// A root holding kComposites composites of `attributes` attributes each; the last composite is
// "Units", whose last attribute is LENGTH with the value 3.
std::unique_ptr<qiv::COItem> MakeTree(int attributes) {
  std::unique_ptr<qiv::COItem> root(qiv::COCreateItem(0));
  root->SetName("UserConfig");
  for (int c = 0; c < kComposites; ++c) {
    qiv::COItem* composite = qiv::COCreateItem(0);
    composite->SetName(c + 1 == kComposites ? std::string("Units") : "Group" + std::to_string(c));
    for (int a = 0; a < attributes; ++a) {
      qiv::COItem* attribute = qiv::COCreateItem(1);
      bool last = c + 1 == kComposites && a + 1 == attributes;
      attribute->SetName(last ? std::string("LENGTH") : "Value" + std::to_string(a));
      attribute->SetInt(last ? 3 : a, nullptr);
      composite->AddChild(attribute);
    }
    root->AddChild(composite);
  }
  return root;
}

qiv::COItem* LargeTree() {
  static std::unique_ptr<qiv::COItem> tree = MakeTree(50);
  return tree.get();
}

qiv::COItem* SmallTree() {
  static std::unique_ptr<qiv::COItem> tree = MakeTree(1);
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

// Keeps the real time per iteration of each benchmark to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      const std::string name = run.benchmark_name();
      if (name.find("GetIntLargeTree") != std::string::npos) large = seconds;
      if (name.find("GetIntSmallTree") != std::string::npos) small = seconds;
      if (name.find("PlainWalkLargeTree") != std::string::npos) plain = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double large = 0, small = 0, plain = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.large > 0 && reporter.small > 0) {
    std::printf(
        "GetInt \"Units.LENGTH\": 50 attributes per composite %.1f ns, 1 attribute %.1f ns,"
        " ratio %.3f (target <= 1.2)\n",
        reporter.large * 1e9, reporter.small * 1e9, reporter.large / reporter.small);
  }
  if (reporter.plain > 0) {
    std::printf("Plain walk on the large tree: %.1f us per lookup", reporter.plain * 1e6);
    if (reporter.large > 0)
      std::printf(" (%.0f times the lookup)", reporter.plain / reporter.large);
    std::printf("\n");
  }
  return 0;
}
