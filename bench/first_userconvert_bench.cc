// The first preferred-unit conversion of a process whose user file is about 10 MB, laid out as
// the UserConvert benchmark's (composites of 50 attributes with short names and numbers, the
// Units composite last), against a getc_unlocked pass over the same file, each in a fresh
// process. The first UserConvert builds the user configuration store and loads the file; its
// time is that of QIVUserConfig::Instance().GetPreferredUnit, the lookup UserConvert makes (the
// conversion after it costs nanoseconds). The two kinds of process alternate over the rounds, so
// a load change of the machine falls on both alike; each child times its own work from its
// start and checks its answer (the preferred unit 2 for LENGTH, the byte sum of the file), and
// the figures are medians. Target: the first UserConvert at most 3 times the getc_unlocked pass.
//
// Usage: first_userconvert_bench [ROUNDS] (default 11).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "config/user_config.h"
#include "env/user_identity.h"

namespace {

constexpr long kUserFileBytes = 10'000'000;
constexpr int kAttributesEach = 50;

using Clock = std::chrono::steady_clock;

// Writes the user file; answers its size and the sum of its bytes.
long WriteUserFile(const std::string& path, unsigned& sum) {
  std::string text = "Composite UserConfig\n{\n";
  char line[96];
  for (int c = 0; static_cast<long>(text.size()) < kUserFileBytes; ++c) {
    std::snprintf(line, sizeof line, "  Composite Settings%d\n  {\n", c);
    text += line;
    for (int a = 0; a < kAttributesEach; ++a) {
      std::snprintf(line, sizeof line, "    Attribute Option%d %d\n", a, c * 7 + a);
      text += line;
    }
    text += "  }\n";
  }
  text += "  Composite Units\n  {\n    Attribute LENGTH 2\n    Attribute TEMPERATURE 1\n  }\n}\n";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
    std::abort();
  }
  std::fclose(out);
  sum = 0;
  for (const char c : text) sum += static_cast<unsigned char>(c);
  return static_cast<long>(text.size());
}

// The child's work, timed from its start: prints the nanoseconds and the answer.
int First(Clock::time_point start) {
  const int unit = qiv::QIVUserConfig::Instance().GetPreferredUnit(0, "LENGTH");
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  std::printf("%lld %d\n", static_cast<long long>(ns.count()), unit);
  return 0;
}

int Getc(Clock::time_point start, const char* path) {
  std::FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) return 1;
  unsigned sum = 0;
  for (int c = getc_unlocked(stream); c != EOF; c = getc_unlocked(stream)) {
    sum += static_cast<unsigned>(c);
  }
  std::fclose(stream);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  std::printf("%lld %u\n", static_cast<long long>(ns.count()), sum);
  return 0;
}

// Runs this program as a child with `mode` (and `path`) and the environment that makes `cfg`
// the product configuration folder; answers the child's time in seconds and its answer.
double RunChild(const char* self, const char* mode, const std::string& cfg, const std::string& path,
                unsigned long long& answer) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) std::abort();
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::dup2(pipe_ends[1], 1);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    ::unsetenv("HOME");
    ::unsetenv("QIV_ROOT");
    ::unsetenv("QIVPRODUCTDIR");
    ::setenv("QIVPRODUCTCONFIG", cfg.c_str(), 1);
    ::execl(self, self, mode, path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  char buffer[128] = {};
  std::size_t got = 0;
  for (ssize_t n; got < sizeof buffer - 1 &&
                  (n = ::read(pipe_ends[0], buffer + got, sizeof buffer - 1 - got)) > 0;) {
    got += static_cast<std::size_t>(n);
  }
  ::close(pipe_ends[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "first_userconvert_bench: the %s child failed\n", mode);
    std::exit(1);
  }
  long long ns = 0;
  if (std::sscanf(buffer, "%lld %llu", &ns, &answer) != 2) std::abort();
  return static_cast<double>(ns) * 1e-9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point start = Clock::now();
  if (argc == 3 && std::strcmp(argv[1], "--first") == 0) return First(start);
  if (argc == 3 && std::strcmp(argv[1], "--getc") == 0) return Getc(start, argv[2]);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: first_userconvert_bench [ROUNDS]\n");
    return 2;
  }
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = '\0';

  const std::string dir = qiv::bench::MakeScratchDirectory("qiv_first");
  const std::string cfg = dir + "/cfg";
  if (::mkdir(cfg.c_str(), 0755) != 0) return 1;
  const std::string user_file =
      cfg + "/" + qiv::QIVUserFileName(qiv::UserName(), qiv::UserNameHash());
  unsigned sum = 0;
  const long bytes = WriteUserFile(user_file, sum);

  std::vector<double> first, getc;
  for (int round = -1; round < rounds; ++round) {  // round -1 warms the page cache
    unsigned long long answer = 0;
    const double f = RunChild(self, "--first", cfg, user_file, answer);
    if (answer != 2) {
      std::fprintf(stderr, "first_userconvert_bench: LENGTH gave %llu, not 2\n", answer);
      return 1;
    }
    const double g = RunChild(self, "--getc", cfg, user_file, answer);
    if (answer != sum) {
      std::fprintf(stderr, "first_userconvert_bench: the getc_unlocked pass read other bytes\n");
      return 1;
    }
    if (round >= 0) {
      first.push_back(f);
      getc.push_back(g);
    }
  }
  std::remove(user_file.c_str());
  ::rmdir(cfg.c_str());
  ::rmdir(dir.c_str());
  const double f = Median(first), g = Median(getc);
  std::printf("user file: %.2f MB; %d rounds, fresh processes, medians\n", bytes / 1e6, rounds);
  std::printf("  first UserConvert (store built, file loaded, LENGTH looked up) %8.2f ms\n",
              f * 1e3);
  std::printf("  getc_unlocked pass over the file                                %8.2f ms\n",
              g * 1e3);
  std::printf("First UserConvert: %.2f x the getc_unlocked pass (target <= 3)\n", f / g);
  return 0;
}
