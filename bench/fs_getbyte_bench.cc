// Bytes per second of DiskFile::GetByte over a 4 MB file, against plain fgetc on the same file
// in the same run. Prints the ratio GetByte / fgetc (higher is better).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fs/disk_file.h"

namespace {

constexpr std::size_t kFileSize = 4u << 20;

std::string& FilePath() {
  static std::string path;
  return path;
}

void MakeFile() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qiv_getbyte_XXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) std::abort();
  std::vector<unsigned char> data(kFileSize);
  unsigned state = 12345;
  for (auto& byte : data) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(state >> 16);
  }
  if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
  ::close(fd);
  FilePath() = pattern;
}

void BM_DiskFileGetByte(benchmark::State& state) {
  for (auto _ : state) {
    qiv::DiskFile file(FilePath().c_str());
    if (!file.Open(static_cast<unsigned>(qiv::DiskFileMode::Read), false)) std::abort();
    unsigned sum = 0;
    for (int byte = file.GetByte(); byte != -1; byte = file.GetByte()) sum += byte;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_DiskFileGetByte)->Unit(benchmark::kMillisecond);

void BM_Fgetc(benchmark::State& state) {
  for (auto _ : state) {
    std::FILE* stream = std::fopen(FilePath().c_str(), "rb");
    if (stream == nullptr) std::abort();
    unsigned sum = 0;
    for (int byte = std::fgetc(stream); byte != EOF; byte = std::fgetc(stream)) sum += byte;
    benchmark::DoNotOptimize(sum);
    std::fclose(stream);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_Fgetc)->Unit(benchmark::kMillisecond);

// Collects bytes per second of each benchmark to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      const std::string name = run.benchmark_name();
      if (name.find("DiskFileGetByte") != std::string::npos) getbyte = it->second.value;
      if (name.find("Fgetc") != std::string::npos) fgetc = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double getbyte = 0, fgetc = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MakeFile();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  ::unlink(FilePath().c_str());
  if (reporter.getbyte > 0 && reporter.fgetc > 0) {
    std::printf("GetByte / fgetc bytes per second: %.2f (target >= 1.0)\n",
                reporter.getbyte / reporter.fgetc);
  }
  return 0;
}
