// Peak memory per input byte of the tool's co check, co convert and co show and of the
// library's load of a user file (COReadFile), on text files of about 10 MB and 100 MB: a user
// file laid out as the UserConvert benchmark's (composites of 50 attributes with short names and
// short numbers, a Units composite last), a typical configuration (composites of 50 attributes
// with 17-character values), tiny composites (one short attribute each) and, for 10 MB, deep
// nesting. Each run is a fresh process whose peak resident size
// (wait4's ru_maxrss) is taken; the reference, measured in the same run, is the same process on
// an empty file, and the figure printed is (peak - reference) / input bytes. Every command
// must succeed on its input, or the benchmark fails after printing its figures.
//
// Usage: memory_bench [MEGABYTES] (one size alone; by default 10 and 100).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "co/io/file.h"
#include "co/item.h"

namespace {

enum class Shape { kUserFile, kTypical, kTiny, kDeep };

const char* ShapeName(Shape shape) {
  switch (shape) {
    case Shape::kUserFile:
      return "user file";
    case Shape::kTypical:
      return "typical";
    case Shape::kTiny:
      return "tiny composites";
    case Shape::kDeep:
      return "deep nesting";
  }
  return "";
}

// Writes a text file of about `bytes` bytes of `shape` at `path`; answers its size.
long WriteFile(const std::string& path, Shape shape, long bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  long written = std::fprintf(
      out, shape == Shape::kUserFile ? "Composite UserConfig\n{\n" : "Composite Bench\n{\n");
  long depth = 0;
  for (int i = 0; written < bytes; ++i) {
    switch (shape) {
      case Shape::kUserFile:
        written += std::fprintf(out, "  Composite Settings%d\n  {\n", i);
        for (int a = 0; a < qiv::bench::kAttributesPerComposite; ++a) {
          written += std::fprintf(out, "    Attribute Option%d %d\n", a, i * 7 + a);
        }
        written += std::fprintf(out, "  }\n");
        break;
      case Shape::kTypical:
        written += std::fprintf(out, "  Composite %s\n  {\n",
                                qiv::bench::Name("Group", i % 10000, 4).c_str());
        for (int a = 0; a < qiv::bench::kAttributesPerComposite; ++a) {
          written +=
              std::fprintf(out, "    Attribute %s %s\n", qiv::bench::Name("Setting", a, 2).c_str(),
                           qiv::bench::Value(i, a).c_str());
        }
        written += std::fprintf(out, "  }\n");
        break;
      case Shape::kTiny:
        written += std::fprintf(out, "  Composite c%d\n  {\n    Attribute a 1\n  }\n", i);
        break;
      case Shape::kDeep:
        written += std::fprintf(out, "Composite d\n{\n");
        ++depth;
        break;
    }
  }
  if (shape == Shape::kUserFile) {
    written += std::fprintf(
        out, "  Composite Units\n  {\n    Attribute LENGTH 2\n    Attribute TEMPERATURE 1\n  }\n");
  }
  for (; depth > 0; --depth) written += std::fprintf(out, "}\n");
  written += std::fprintf(out, "}\n");
  std::fclose(out);
  return written;
}

// Runs `argv` (output to /dev/null) and answers its peak resident size in bytes; `succeeded`
// tells whether it exited with status 0.
long PeakBytes(const std::vector<std::string>& argv, bool& succeeded) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);  // the child must not print what this process holds
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    std::FILE* null = std::freopen("/dev/null", "w", stdout);
    if (null == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) ::_exit(126);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (::wait4(pid, &status, 0, &usage) != pid) std::abort();
  succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return usage.ru_maxrss * 1024L;
}

// The library's load of a user file, in a process of its own (started as "memory_bench --load").
int LoadOnly(const char* path) {
  qiv::COItemOwner item;
  qiv::COReadFile(item, path, qiv::COEncoding::Ascii);
  return item != nullptr ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0) return LoadOnly(argv[2]);
  const std::string self = "/proc/self/exe";
  char self_path[4096];
  const ssize_t length = ::readlink(self.c_str(), self_path, sizeof self_path - 1);
  if (length <= 0) return 1;
  self_path[length] = '\0';
  const std::string tool = QIV_TOOL_PATH;
  const std::string dir = qiv::bench::MakeScratchDirectory("qiv_memory");
  const std::string empty = dir + "/empty.cfg";
  const std::string out = dir + "/out.bin";
  std::FILE* e = std::fopen(empty.c_str(), "wb");
  if (e == nullptr) return 1;
  std::fclose(e);

  struct Command {
    const char* name;
    std::vector<std::string> (*argv)(const std::string& tool, const std::string& self,
                                     const std::string& in, const std::string& out);
  };
  const Command commands[] = {
      {"co check",
       [](const std::string& t, const std::string&, const std::string& in, const std::string&) {
         return std::vector<std::string>{t, "co", "check", in};
       }},
      {"co convert",
       [](const std::string& t, const std::string&, const std::string& in, const std::string& o) {
         return std::vector<std::string>{t, "co", "convert", in, o, "--to", "binary"};
       }},
      {"co show",
       [](const std::string& t, const std::string&, const std::string& in, const std::string&) {
         return std::vector<std::string>{t, "co", "show", in};
       }},
      {"library load",
       [](const std::string&, const std::string& s, const std::string& in, const std::string&) {
         return std::vector<std::string>{s, "--load", in};
       }},
  };
  struct Size {
    const char* name;
    long bytes;
  };
  // A size in megabytes as the argument measures that size alone (1 is the short form the
  // suite runs); by default 10 MB and 100 MB.
  std::vector<Size> sizes = {{"10 MB", 10'000'000}, {"100 MB", 100'000'000}};
  std::string size_name;
  if (argc == 2) {
    const long megabytes = std::strtol(argv[1], nullptr, 10);
    if (megabytes <= 0 || megabytes > 1000) {
      std::fprintf(stderr, "usage: memory_bench [MEGABYTES]\n");
      return 2;
    }
    size_name = std::to_string(megabytes) + " MB";
    sizes = {{size_name.c_str(), megabytes * 1'000'000}};
  }
  std::printf("%-16s %-7s %-13s %12s %12s %8s\n", "shape", "size", "command", "input bytes",
              "peak - ref", "B/B");
  double worst_typical = 0;    // the largest figure of the typical shape, over every command
  double worst_user_load = 0;  // the library's load of the user file shape, at either size
  bool failed = false;         // a command did not succeed on its input
  for (Shape shape : {Shape::kUserFile, Shape::kTypical, Shape::kTiny, Shape::kDeep}) {
    for (const Size& size : sizes) {
      if (shape == Shape::kDeep && size.bytes > 10'000'000) continue;
      const std::string in = dir + "/in.cfg";
      const long bytes = WriteFile(in, shape, size.bytes);
      for (const Command& command : commands) {
        bool ignored = false;  // the empty file is no configuration: some commands refuse it
        const long reference = PeakBytes(command.argv(tool, self_path, empty, out), ignored);
        bool succeeded = false;
        const long peak = PeakBytes(command.argv(tool, self_path, in, out), succeeded);
        if (!succeeded) {
          std::fprintf(stderr, "memory_bench: %s failed on the %s file\n", command.name,
                       ShapeName(shape));
          failed = true;
        }
        const double per_byte = static_cast<double>(peak - reference) / static_cast<double>(bytes);
        std::printf("%-16s %-7s %-13s %12ld %12ld %8.2f\n", ShapeName(shape), size.name,
                    command.name, bytes, peak - reference, per_byte);
        if (shape == Shape::kTypical && per_byte > worst_typical) worst_typical = per_byte;
        if (shape == Shape::kUserFile && std::strcmp(command.name, "library load") == 0 &&
            per_byte > worst_user_load) {
          worst_user_load = per_byte;
        }
        std::fflush(stdout);
        std::remove(out.c_str());
      }
      std::remove(in.c_str());
    }
  }
  std::remove(empty.c_str());
  ::rmdir(dir.c_str());
  std::printf("User file, library load: at most %.2f bytes per input byte (target <= 2.5)\n",
              worst_user_load);
  std::printf("Typical configuration: at most %.2f bytes per input byte (target <= 3)\n",
              worst_typical);
  return failed ? 1 : 0;
}
