// The cost per grammar message of the tool's co check path (load with every message recorded,
// then the position of each message), at 10,000 and 80,000 damaged lines. Linear positions cost
// the same per message at both sizes; the summary prints both and their ratio (about 1 is
// linear), and, as the reference measured in the same run, the per-message cost of finding each
// position by rescanning the file from its first byte. Before anything is timed, the line of
// every message's position must equal the line the reference counts.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/co_file.h"

namespace {

// A text file of `lines` attributes without a value: one "expected string" message each.
std::string MakeDamagedFile(int lines) {
  const std::string path = qiv::bench::MakeScratchDirectory("qiv_check") + "/damaged.cfg";
  std::string text = "Composite A\n{\n";
  for (int i = 0; i < lines; ++i) text += "  Attribute x" + std::to_string(i) + "\n";
  text += "}\n";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
    std::abort();
  }
  std::fclose(file);
  return path;
}

const std::string& File(int lines) {
  static const std::string small = MakeDamagedFile(10000);
  static const std::string large = MakeDamagedFile(80000);
  return lines == 10000 ? small : large;
}

// What co check does: load, then the position text of every message.
void Check(benchmark::State& state, int lines) {
  const std::string& path = File(lines);
  std::size_t messages = 0;
  for (auto _ : state) {
    qiv::tool::LoadedFile file = qiv::tool::LoadCoFile(path);
    std::size_t length = 0;
    for (const auto& message : file.messages) {
      length += qiv::tool::PositionText(file, message.offset).size();
    }
    benchmark::DoNotOptimize(length);
    messages = file.messages.size();
  }
  state.counters["messages"] = static_cast<double>(messages);
}
void BM_Check10k(benchmark::State& state) { Check(state, 10000); }
void BM_Check80k(benchmark::State& state) { Check(state, 80000); }
BENCHMARK(BM_Check10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check80k)->Unit(benchmark::kMillisecond);

// The reference: each position found by counting lines from byte 0 of the file's bytes, read
// from the file (a loaded text file keeps only its line starts, not its bytes).
void BM_RescanPositions(benchmark::State& state) {
  const qiv::tool::LoadedFile file = qiv::tool::LoadCoFile(File(10000));
  const std::string bytes = qiv::bench::FileBytes(File(10000));
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& message : file.messages) {
      std::uint64_t line = 1;
      for (std::uint64_t i = 0; i < message.offset && i < bytes.size(); ++i) {
        line += bytes[i] == '\n';
      }
      sum += line;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_RescanPositions)->Unit(benchmark::kMillisecond);

// True when, in both files, the line of each message's position text ("line:column") is the
// line that counting newlines before its offset gives; says which message differs otherwise.
bool PositionsAgree() {
  for (int lines : {10000, 80000}) {
    const qiv::tool::LoadedFile file = qiv::tool::LoadCoFile(File(lines));
    const std::string bytes = qiv::bench::FileBytes(File(lines));
    std::vector<std::uint64_t> line_starts = {0};
    for (std::uint64_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') line_starts.push_back(i + 1);
    }
    for (const auto& message : file.messages) {
      const auto counted = static_cast<std::uint64_t>(
          std::upper_bound(line_starts.begin(), line_starts.end(), message.offset) -
          line_starts.begin());
      const std::string position = qiv::tool::PositionText(file, message.offset);
      if (std::to_string(counted) != position.substr(0, position.find(':'))) {
        std::fprintf(stderr, "co_check_bench: offset %llu is at %s, but on line %llu\n",
                     static_cast<unsigned long long>(message.offset), position.c_str(),
                     static_cast<unsigned long long>(counted));
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qiv::bench::TimeReporter reporter;
  const bool ran = qiv::bench::RunBenchmarks(argc, argv, reporter, PositionsAgree);
  const double small = reporter.Seconds("BM_Check10k") / 10000;
  const double large = reporter.Seconds("BM_Check80k") / 80000;
  const double rescan = reporter.Seconds("BM_RescanPositions") / 10000;
  if (small > 0 && large > 0) {
    std::printf("co check: %.2f us per message at 10k, %.2f us at 80k (ratio %.2f; 1 is linear)\n",
                small * 1e6, large * 1e6, large / small);
  }
  if (small > 0 && rescan > 0) {
    std::printf(
        "reference, positions by rescanning from byte 0: %.2f us per message at 10k "
        "(positions alone), %.1fx the whole check\n",
        rescan * 1e6, rescan / small);
  }
  for (const std::string& path : {File(10000), File(80000)}) {
    ::unlink(path.c_str());
    ::rmdir(path.substr(0, path.rfind('/')).c_str());
  }
  return ran ? 0 : 1;
}
