// Bytes per second of DiskFile::GetByte over a 4 MB file, against plain fgetc on the same file
// in the same run, and of DiskFile::NextBlock (the readers' way in) against a read() loop of
// 64 KiB blocks. Every side sums every byte of the file (the sums are checked against the
// file's) for a time to count. Prints the ratios of the median rates, GetByte / fgetc and
// NextBlock / read() (higher is better).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "fs/disk_file.h"

namespace {

constexpr std::size_t kFileSize = 4u << 20;

// The scratch file and the sum of its bytes, which each side's reading must give.
struct ScratchFile {
  std::string path;
  unsigned sum = 0;
};

bool g_file_made = false;

// Made on first use, so that a run that times nothing (--help, a filter matching nothing)
// leaves nothing behind; main removes it.
const ScratchFile& TheFile() {
  static const ScratchFile file = [] {
    const char* base = std::getenv("TMPDIR");
    ScratchFile made;
    made.path =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qiv_getbyte_XXXXXX";
    int fd = ::mkstemp(made.path.data());
    if (fd < 0) std::abort();
    g_file_made = true;
    std::vector<unsigned char> data(kFileSize);
    unsigned state = 12345;
    for (auto& byte : data) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<unsigned char>(state >> 16);
      made.sum += byte;
    }
    if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
    ::close(fd);
    return made;
  }();
  return file;
}

void BM_DiskFileGetByte(benchmark::State& state) {
  for (auto _ : state) {
    qiv::DiskFile file(TheFile().path.c_str());
    if (!file.Open(static_cast<unsigned>(qiv::DiskFileMode::Read), false)) std::abort();
    unsigned sum = 0;
    for (int byte = file.GetByte(); byte != -1; byte = file.GetByte()) sum += byte;
    if (sum != TheFile().sum) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_DiskFileGetByte)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Fgetc(benchmark::State& state) {
  for (auto _ : state) {
    std::FILE* stream = std::fopen(TheFile().path.c_str(), "rb");
    if (stream == nullptr) std::abort();
    unsigned sum = 0;
    for (int byte = std::fgetc(stream); byte != EOF; byte = std::fgetc(stream)) sum += byte;
    if (sum != TheFile().sum) std::abort();
    std::fclose(stream);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_Fgetc)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DiskFileNextBlock(benchmark::State& state) {
  for (auto _ : state) {
    qiv::DiskFile file(TheFile().path.c_str());
    if (!file.Open(static_cast<unsigned>(qiv::DiskFileMode::Read), false)) std::abort();
    unsigned sum = 0;
    for (std::string_view block = file.NextBlock(); !block.empty(); block = file.NextBlock()) {
      for (const char c : block) sum += static_cast<unsigned char>(c);
    }
    if (sum != TheFile().sum) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_DiskFileNextBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadLoop(benchmark::State& state) {
  static unsigned char buffer[64 * 1024];
  for (auto _ : state) {
    const int fd = ::open(TheFile().path.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    unsigned sum = 0;
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
      for (ssize_t i = 0; i < got; ++i) sum += buffer[i];
    }
    ::close(fd);
    if (sum != TheFile().sum) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_ReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qiv::bench::TimeReporter reporter;
  const bool ran = qiv::bench::RunBenchmarks(argc, argv, reporter);
  if (g_file_made) ::unlink(TheFile().path.c_str());
  if (!ran) return 1;
  const double getbyte = reporter.Seconds("BM_DiskFileGetByte");
  const double fgetc = reporter.Seconds("BM_Fgetc");
  if (getbyte > 0 && fgetc > 0) {
    const double mb = static_cast<double>(kFileSize) / 1e6;
    std::printf(
        "GetByte %.0f MB/s, fgetc %.0f MB/s (medians); GetByte / fgetc %.2f (target >= 1.0)\n",
        mb / getbyte, mb / fgetc, fgetc / getbyte);
  }
  const double blocks = reporter.Seconds("BM_DiskFileNextBlock");
  const double reads = reporter.Seconds("BM_ReadLoop");
  if (blocks > 0 && reads > 0) {
    const double mb = static_cast<double>(kFileSize) / 1e6;
    std::printf("NextBlock %.0f MB/s, read() loop %.0f MB/s (medians); NextBlock / read() %.2f\n",
                mb / blocks, mb / reads, reads / blocks);
  }
  return 0;
}
