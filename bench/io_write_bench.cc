// Saving a tree of 100,000 attributes in 2,000 composites with COWriteFile in each encoding
// (about 4 MB of text, 4.7 MB binary). Each save is the real safe save: a new temporary file,
// every line or record handed to the file layer with its own flush, a sync, the close and the
// rename over the previous file. Prints MB/s per encoding (target >= 50), and the same saves
// with the sync to the storage device replaced by a flush, which shows the writers' own speed.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "co/io/file.h"
#include "co/item.h"
#include "platform/platform.h"

namespace {

constexpr int kComposites = 2000;
constexpr int kAttributesPerComposite = 50;

std::string Name(const char* prefix, int index, int width) {
  std::string digits = std::to_string(index);
  return prefix + std::string(width - static_cast<int>(digits.size()), '0') + digits;
}

qiv::COItem* TheTree() {
  static qiv::COItem* const tree = [] {
    qiv::COItem* root = qiv::COCreateItem(0);
    root->SetName("Bench");
    for (int c = 0; c < kComposites; ++c) {
      qiv::COItem* composite = qiv::COCreateItem(0);
      composite->SetName(Name("Group", c, 4));
      for (int a = 0; a < kAttributesPerComposite; ++a) {
        auto* attribute = static_cast<qiv::COAttribute*>(qiv::COCreateItem(1));
        char value[32];
        std::snprintf(value, sizeof value, "%05d.%011d", c, a * 7919 + c);
        attribute->SetName(Name("Setting", a, 2));
        attribute->SetValue(value);
        composite->AddChild(attribute);
      }
      root->AddChild(composite);
    }
    return root;
  }();
  return tree;
}

const std::string& Directory() {
  static const std::string directory = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/qiv_wr_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return directory;
}

// The real system with a sync that only flushes.
class FlushOnlyPlatform : public qiv::platform::PlatformWrapper {
 public:
  bool Sync(std::FILE* stream) const override { return std::fflush(stream) == 0; }
};

long Save(benchmark::State& state, int encoding, const qiv::platform::Platform& platform) {
  const std::string path = Directory() + (encoding == 0 ? "/tree.cfg" : "/tree.bin");
  qiv::COItem* tree = TheTree();
  for (auto _ : state) {
    if (!qiv::COWriteFile(tree, path.c_str(), encoding, qiv::COWriteMode::Replace, platform)) {
      std::abort();
    }
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  std::fseek(f, 0, SEEK_END);
  long bytes = std::ftell(f);
  std::fclose(f);
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * bytes);
  return bytes;
}

long g_text_bytes = 0, g_binary_bytes = 0;

void BM_TextSave(benchmark::State& state) {
  g_text_bytes = Save(state, 0, qiv::platform::Default());
}
BENCHMARK(BM_TextSave)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_BinarySave(benchmark::State& state) {
  g_binary_bytes = Save(state, 1, qiv::platform::Default());
}
BENCHMARK(BM_BinarySave)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_TextSaveWithoutDeviceSync(benchmark::State& state) {
  static const FlushOnlyPlatform platform;
  Save(state, 0, platform);
}
BENCHMARK(BM_TextSaveWithoutDeviceSync)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_BinarySaveWithoutDeviceSync(benchmark::State& state) {
  static const FlushOnlyPlatform platform;
  Save(state, 1, platform);
}
BENCHMARK(BM_BinarySaveWithoutDeviceSync)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the real time per iteration of each benchmark to print MB/s at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      const std::string name = run.benchmark_name();
      bool no_sync = name.find("WithoutDeviceSync") != std::string::npos;
      if (name.find("TextSave") != std::string::npos) (no_sync ? text_no_sync : text) = seconds;
      if (name.find("BinarySave") != std::string::npos) {
        (no_sync ? binary_no_sync : binary) = seconds;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double text = 0, binary = 0, text_no_sync = 0, binary_no_sync = 0;
};

void Line(const char* what, long bytes, double seconds, double no_sync) {
  if (seconds <= 0 || bytes <= 0) return;
  std::printf("%s: %.2f MB in %.2f ms, %.0f MB/s (target >= 50)", what, bytes / 1e6, seconds * 1e3,
              bytes / 1e6 / seconds);
  if (no_sync > 0) std::printf("; without the device sync %.0f MB/s", bytes / 1e6 / no_sync);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  ::rmdir(Directory().c_str());
  Line("Text writer", g_text_bytes, reporter.text, reporter.text_no_sync);
  Line("Binary writer", g_binary_bytes, reporter.binary, reporter.binary_no_sync);
  return 0;
}
