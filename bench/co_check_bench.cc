// The whole work of `qivunits co check FILE` (the command line parsed, the file loaded with every
// grammar message recorded, each message's position found and its line formatted, the lines
// written to standard output, here a file), at 10,000 and 80,000 damaged lines, against its
// floor measured in the same run: the load alone (LoadCoFile) of the same file. Prints the ratio
// whole command / load at each size, and the cost per message at both sizes and their ratio
// (about 1 is linear). Before anything is timed, the line of every message's position must
// equal the line that counting line ends gives; after the timing, the command's output must
// hold one line per message, naming those positions. Repetitions of all sides interleave.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands.h"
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

// Where the command's output goes: a file beside the damaged ones.
const std::string& OutputPath() {
  static const std::string path = qiv::bench::MakeScratchDirectory("qiv_check_out") + "/out.txt";
  return path;
}

// Runs `qivunits co check <path>` in this process as the tool does, its standard output going
// to the file `OutputPath()` (emptied first) and its standard error to nowhere. The exit code.
int RunCheckCommand(const std::string& path) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = ::dup(1), saved_err = ::dup(2);
  const int out = ::open(OutputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_out < 0 || saved_err < 0 || out < 0 || null < 0) std::abort();
  ::dup2(out, 1);
  ::dup2(null, 2);
  std::vector<std::string> words = {"qivunits", "co", "check", path};
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  const int result = qiv::tool::RunCommandLine(static_cast<int>(pointers.size()), pointers.data());
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  ::close(out);
  ::close(null);
  return result;
}

void Check(benchmark::State& state, int lines) {
  const std::string& path = File(lines);
  for (auto _ : state) {
    const int code = RunCheckCommand(path);
    benchmark::DoNotOptimize(code);
  }
}

// The floor: the load alone.
void Load(benchmark::State& state, int lines) {
  const std::string& path = File(lines);
  std::size_t messages = 0;
  for (auto _ : state) {
    qiv::tool::LoadedFile file = qiv::tool::LoadCoFile(path);
    messages = file.messages.size();
    benchmark::DoNotOptimize(messages);
  }
  state.counters["messages"] = static_cast<double>(messages);
}

void BM_Check10k(benchmark::State& state) { Check(state, 10000); }
void BM_Check80k(benchmark::State& state) { Check(state, 80000); }
void BM_Load10k(benchmark::State& state) { Load(state, 10000); }
void BM_Load80k(benchmark::State& state) { Load(state, 80000); }
BENCHMARK(BM_Check10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check80k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load80k)->Unit(benchmark::kMillisecond);

// True when the command's output for the file of `lines` lines holds one line per message, each
// naming the file and the position of its message in order, and followed only by that message's
// indented context lines.
bool OutputAgrees(int lines) {
  const qiv::tool::LoadedFile file = qiv::tool::LoadCoFile(File(lines));
  RunCheckCommand(File(lines));
  const std::string output = qiv::bench::FileBytes(OutputPath());
  std::size_t start = 0;
  for (const auto& message : file.messages) {
    std::size_t end = output.find('\n', start);
    const std::string expected = File(lines) + ":" + qiv::tool::PositionText(file, message.offset);
    if (end == std::string::npos || output.compare(start, expected.size(), expected) != 0) {
      std::fprintf(stderr, "co_check_bench: the output does not name %s\n", expected.c_str());
      return false;
    }
    // The message's context lines ("  in composite ...", hints) are indented below it.
    while (end != std::string::npos && output.compare(end + 1, 2, "  ") == 0) {
      end = output.find('\n', end + 1);
    }
    if (end == std::string::npos) {
      std::fprintf(stderr, "co_check_bench: the output's last line is not ended\n");
      return false;
    }
    start = end + 1;
  }
  if (start != output.size() || file.messages.size() != static_cast<std::size_t>(lines)) {
    std::fprintf(stderr, "co_check_bench: the output holds other lines than the messages\n");
    return false;
  }
  return true;
}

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
  // Unless told otherwise: five repetitions of each, interleaved at random; ratios compare medians.
  qiv::bench::InterleavedArguments arguments(argc, argv, 5);
  argc = arguments.argc();
  argv = arguments.argv();
  qiv::bench::TimeReporter reporter;
  bool ran = qiv::bench::RunBenchmarks(argc, argv, reporter, PositionsAgree);
  ran = ran && OutputAgrees(10000) && OutputAgrees(80000);
  for (int lines : {10000, 80000}) {
    const std::string suffix = lines == 10000 ? "10k" : "80k";
    const double check = reporter.Seconds("BM_Check" + suffix);
    const double load = reporter.Seconds("BM_Load" + suffix);
    if (check > 0 && load > 0) {
      std::printf(
          "co check at %s messages: whole command %.2f ms, floor (the load alone) %.2f ms; "
          "command / load %.2f\n",
          suffix.c_str(), check * 1e3, load * 1e3, check / load);
    }
  }
  const double small = reporter.Seconds("BM_Check10k") / 10000;
  const double large = reporter.Seconds("BM_Check80k") / 80000;
  if (small > 0 && large > 0) {
    std::printf("co check: %.2f us per message at 10k, %.2f us at 80k (ratio %.2f; 1 is linear)\n",
                small * 1e6, large * 1e6, large / small);
  }
  for (const std::string& path : {File(10000), File(80000), OutputPath()}) {
    ::unlink(path.c_str());
    ::rmdir(path.substr(0, path.rfind('/')).c_str());
  }
  return ran ? 0 : 1;
}
