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

#include "bench_support.h"
#include "co/io/file.h"
#include "co/item.h"
#include "platform/platform.h"

namespace {

qiv::COItem* TheTree() {
  static qiv::COItem* const tree = qiv::bench::MakeFileTree();
  return tree;
}

const std::string& Directory() {
  static const std::string directory = qiv::bench::MakeScratchDirectory("qiv_wr");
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
  long bytes = qiv::bench::FileSize(path);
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

void Line(const char* what, long bytes, double seconds, double no_sync) {
  if (seconds <= 0 || bytes <= 0) return;
  std::printf("%s: %.2f MB in %.2f ms, %.0f MB/s (target >= 50)", what, bytes / 1e6, seconds * 1e3,
              bytes / 1e6 / seconds);
  if (no_sync > 0) std::printf("; without the device sync %.0f MB/s", bytes / 1e6 / no_sync);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  qiv::bench::TimeReporter reporter;
  if (!qiv::bench::RunBenchmarks(argc, argv, reporter)) return 1;
  ::rmdir(Directory().c_str());
  Line("Text writer", g_text_bytes, reporter.Seconds("BM_TextSave"),
       reporter.Seconds("BM_TextSaveWithoutDeviceSync"));
  Line("Binary writer", g_binary_bytes, reporter.Seconds("BM_BinarySave"),
       reporter.Seconds("BM_BinarySaveWithoutDeviceSync"));
  return 0;
}
