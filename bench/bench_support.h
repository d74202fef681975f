// Shared pieces of the benchmark programs: the run-and-report frame that keeps each
// benchmark's median time for the summary lines printed after the run, the large tree the file
// benchmarks read and write, and scratch files. Failures abort: a benchmark has no results to
// report.
#ifndef QIV_BENCH_BENCH_SUPPORT_H_
#define QIV_BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "co/item.h"

namespace qiv::bench {

// The console output, and the median time per iteration of every benchmark by its function
// name ("BM_TextLoad"), for summary lines and ratios after the run. The median is the one the
// console shows when the run has repetitions (under every reporting option, including
// --benchmark_report_aggregates_only), else that of the runs seen, so that a summary always
// compares the same statistic of both sides.
class TimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      Times& times = times_[run.run_name.function_name];
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
        times.median_real = run.GetAdjustedRealTime() / unit;
        times.median_cpu = run.GetAdjustedCPUTime() / unit;
      } else if (run.run_type == Run::RT_Iteration) {
        const double iterations = static_cast<double>(run.iterations);
        times.real.push_back(run.real_accumulated_time / iterations);
        times.cpu.push_back(run.cpu_accumulated_time / iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Median real seconds per iteration of the benchmark `function`; 0 when it did not run.
  double Seconds(const std::string& function) const { return Median(function, false); }
  // Median CPU seconds per iteration of the benchmark `function`; 0 when it did not run.
  double CpuSeconds(const std::string& function) const { return Median(function, true); }

 private:
  struct Times {
    double median_real = 0, median_cpu = 0;  // the reported median aggregate, when there is one
    std::vector<double> real, cpu;           // each repetition's time, when reported
  };
  double Median(const std::string& function, bool cpu) const {
    auto found = times_.find(function);
    if (found == times_.end()) return 0;
    const Times& times = found->second;
    const double reported = cpu ? times.median_cpu : times.median_real;
    if (reported > 0) return reported;
    std::vector<double> values = cpu ? times.cpu : times.real;
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  }
  std::map<std::string, Times> times_;
};

// Initialises Google Benchmark from the command line and runs the benchmarks it selects into
// `reporter`. `agree`, when given, compares each side's answers with the reference's once the
// command line is read and before anything is timed; false there (after it said why) stops the
// run. False, after saying so, when the command line holds unknown arguments or the answers
// differ.
inline bool RunBenchmarks(int argc, char** argv, TimeReporter& reporter,
                          bool (*agree)() = nullptr) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  if (agree != nullptr && !agree()) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

// The command line with, unless it names its own repetitions, `repetitions` repetitions of each
// benchmark interleaved at random (so a busy machine disturbs every side alike) and only their
// aggregates reported: ratios then compare medians. With `min_time` (a number of seconds, as
// the option takes it), each repetition runs at least that long unless the command line names
// its own minimum (a short form's must win, which a benchmark's own MinTime would not let it).
// argc() and argv() are for RunBenchmarks.
class InterleavedArguments {
 public:
  InterleavedArguments(int argc, char** argv, int repetitions, const char* min_time = nullptr)
      : words_(argv, argv + argc),
        repetitions_("--benchmark_repetitions=" + std::to_string(repetitions)),
        min_time_(min_time != nullptr ? std::string("--benchmark_min_time=") + min_time : "") {
    bool defaults = true, own_min_time = false;
    for (int i = 1; i < argc; ++i) {
      const std::string word(argv[i]);
      if (word.rfind("--benchmark_repetitions", 0) == 0) defaults = false;
      if (word.rfind("--benchmark_min_time", 0) == 0) own_min_time = true;
    }
    if (defaults) {
      words_.push_back(repetitions_.data());
      words_.push_back(interleave_.data());
      words_.push_back(aggregates_.data());
    }
    if (!min_time_.empty() && !own_min_time) words_.push_back(min_time_.data());
    count_ = static_cast<int>(words_.size());
    words_.push_back(nullptr);
  }
  int argc() const { return count_; }
  char** argv() { return words_.data(); }

 private:
  std::vector<char*> words_;
  std::string repetitions_;
  std::string min_time_;
  std::string interleave_ = "--benchmark_enable_random_interleaving=true";
  std::string aggregates_ = "--benchmark_report_aggregates_only=true";
  int count_ = 0;
};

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

// A new tree as above.
inline COItemOwner MakeFileTree() {
  COItemOwner root = COCreateItem(COItemKind::Composite);
  root->SetName("Bench");
  for (int c = 0; c < kComposites; ++c) {
    COItemOwner composite = COCreateItem(COItemKind::Composite);
    composite->SetName(Name("Group", c, 4));
    for (int a = 0; a < kAttributesPerComposite; ++a) {
      COItemOwner attribute = COCreateItem(COItemKind::Attribute);
      attribute->SetName(Name("Setting", a, 2));
      static_cast<COAttribute&>(*attribute).SetValue(Value(c, a));
      COAddChild(*composite, attribute);
    }
    COAddChild(*root, composite);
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

// The whole content of the file at `path`.
inline std::string FileBytes(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  std::string bytes;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

}  // namespace qiv::bench

#endif  // QIV_BENCH_BENCH_SUPPORT_H_
