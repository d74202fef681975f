// The tool's conversion of values from standard input against awk doing the same product on the
// same input: wall time of whole processes, the median of a few runs, printed as a ratio and
// as values per second. Usage: convert_batch_bench [VALUES] (default 2000000).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kRuns = 5;

// Writes `count` values of a measured column, one a line, as people keep them.
void WriteValues(const std::string& path, long count) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  unsigned state = 12345;
  for (long i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    std::fprintf(out, "%u.%03u\n", (state >> 8) % 10000, (state >> 4) % 1000);
  }
  if (std::fclose(out) != 0) std::abort();
}

// Seconds of wall time to run `argv` with `input` as standard input and its output discarded;
// negative when it could not be run or failed.
double RunSeconds(const std::vector<std::string>& argv, const std::string& input) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int in = ::open(input.c_str(), O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(126);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
}

double MedianSeconds(const std::vector<std::string>& argv, const std::string& input) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const double seconds = RunSeconds(argv, input);
    if (seconds < 0) return -1;
    times.push_back(seconds);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 2000000;
  if (count <= 0) {
    std::fprintf(stderr, "usage: convert_batch_bench [VALUES]\n");
    return 1;
  }
  const std::string dir = qiv::bench::MakeScratchDirectory("qiv_convert_batch");
  const std::string input = dir + "/values.txt";
  WriteValues(input, count);
  const double tool = MedianSeconds({QIV_TOOL_PATH, "convert", "in", "cm"}, input);
  const double awk = MedianSeconds({"awk", "{print $1*2.54}"}, input);
  std::remove(input.c_str());
  ::rmdir(dir.c_str());
  if (tool <= 0) {
    std::fprintf(stderr, "convert_batch_bench: the tool failed\n");
    return 1;
  }
  std::printf("values: %ld, median of %d runs\n", count, kRuns);
  std::printf("qivunits convert in cm: %.3f s, %.2f M values/s (target: at least 1 M values/s)\n",
              tool, static_cast<double>(count) / tool / 1e6);
  if (awk > 0) {
    std::printf("awk '{print $1*2.54}':  %.3f s, %.2f M values/s\n", awk,
                static_cast<double>(count) / awk / 1e6);
    std::printf("ratio qivunits / awk (time): %.2f\n", tool / awk);
  } else {
    std::printf("awk could not be run: no ratio\n");
  }
  return 0;
}
