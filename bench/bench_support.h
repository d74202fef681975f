// Shared pieces of the benchmark programs: the run-and-report frame that keeps each
// benchmark's time for the summary lines printed after the run, the large tree the file
// benchmarks read and write, and scratch files. Failures abort: a benchmark has no results to
// report.
#ifndef QIV_BENCH_BENCH_SUPPORT_H_
#define QIV_BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "co/item.h"

namespace qiv::bench {

// The console output, and the real time per iteration of every benchmark by its function name
// ("BM_TextLoad"), for summary lines and ratios after the run.
class TimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      seconds_[run.run_name.function_name] =
          run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Seconds per iteration of the benchmark `function` (its last run), 0 when it did not run.
  double Seconds(const std::string& function) const {
    auto found = seconds_.find(function);
    return found == seconds_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

// Initialises Google Benchmark from the command line and runs the benchmarks it selects into
// `reporter`. False, after saying so, when the command line holds unknown arguments.
inline bool RunBenchmarks(int argc, char** argv, TimeReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

// prefix followed by index, zero-padded to `width` digits: Name("Group", 7, 4) is "Group0007".
inline std::string Name(const char* prefix, int index, int width) {
  std::string digits = std::to_string(index);
  return prefix + std::string(width - static_cast<int>(digits.size()), '0') + digits;
}

// The file benchmarks' tree: Bench { Group0000 .. { Setting00 "<Value>" .. } .. }.
constexpr int kComposites = 2000;
constexpr int kAttributesPerComposite = 50;

// A number-like value text of 17 characters that differs from attribute to attribute.
inline std::string Value(int composite, int attribute) {
  char text[32];
  std::snprintf(text, sizeof text, "%05d.%011d", composite, attribute * 7919 + composite);
  return text;
}

// A new tree as above; the caller owns it (CODestroyItem).
inline COItem* MakeFileTree() {
  COItem* root = COCreateItem(0);
  root->SetName("Bench");
  for (int c = 0; c < kComposites; ++c) {
    COItem* composite = COCreateItem(0);
    composite->SetName(Name("Group", c, 4));
    for (int a = 0; a < kAttributesPerComposite; ++a) {
      auto* attribute = static_cast<COAttribute*>(COCreateItem(1));
      attribute->SetName(Name("Setting", a, 2));
      attribute->SetValue(Value(c, a));
      composite->AddChild(attribute);
    }
    root->AddChild(composite);
  }
  return root;
}

// A fresh directory below $TMPDIR (or /tmp) whose name starts with `prefix`.
inline std::string MakeScratchDirectory(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base ? base : "/tmp") + "/" + prefix + "_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// The size of the file at `path` in bytes.
inline long FileSize(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  return size;
}

}  // namespace qiv::bench

#endif  // QIV_BENCH_BENCH_SUPPORT_H_
