// The cost per grammar message of the tool's co check path (load with every message recorded,
// then the position of each message), at 10,000 and 80,000 damaged lines. Linear positions cost
// the same per message at both sizes; the summary prints both and their ratio (about 1 is
// linear), and, as the reference measured in the same run, the per-message cost of finding each
// position by rescanning the file from its first byte.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

// The reference: each position found by counting lines from byte 0 of the file.
void BM_RescanPositions(benchmark::State& state) {
  const qiv::tool::LoadedFile file = qiv::tool::LoadCoFile(File(10000));
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& message : file.messages) {
      std::uint64_t line = 1;
      for (std::uint64_t i = 0; i < message.offset && i < file.bytes.size(); ++i) {
        line += file.bytes[i] == '\n';
      }
      sum += line;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_RescanPositions)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qiv::bench::TimeReporter reporter;
  if (!qiv::bench::RunBenchmarks(argc, argv, reporter)) return 1;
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
  return 0;
}
