// Loading a composite-object file of 100,000 attributes in 2,000 composites (about 4 MB of text)
// with COReadFile, against libconfig++ parsing the same tree written in its own syntax, in the
// same run. Prints the text reader's MB/s and its ratio to libconfig++ (targets: >= 150 MB/s and
// >= 10 times libconfig++), and the binary reader's time per item against the text reader's
// (target: binary at least as fast per item).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <libconfig.h++>
#include <string>
#include <vector>

#include "co/io/file.h"
#include "co/item.h"

namespace {

constexpr int kComposites = 2000;
constexpr int kAttributesPerComposite = 50;
constexpr int kItems = 1 + kComposites * (1 + kAttributesPerComposite);

std::string Name(const char* prefix, int index, int width) {
  std::string digits = std::to_string(index);
  return prefix + std::string(width - static_cast<int>(digits.size()), '0') + digits;
}

// A number-like value text of 17 characters that differs from attribute to attribute.
std::string Value(int composite, int attribute) {
  char text[32];
  std::snprintf(text, sizeof text, "%05d.%011d", composite, attribute * 7919 + composite);
  return text;
}

struct Files {
  std::string directory, text, binary, libconfig;
  long text_bytes = 0, binary_bytes = 0, libconfig_bytes = 0;
};

long FileSize(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  return size;
}

// Writes the three files once per process into a scratch directory, removed at exit.
const Files& TheFiles() {
  static const Files* files = [] {
    auto* made = new Files;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/qiv_rd_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    made->directory = pattern;
    made->text = pattern + "/tree.cfg";
    made->binary = pattern + "/tree.bin";
    made->libconfig = pattern + "/tree.conf";

    qiv::COItem* root = qiv::COCreateItem(0);
    root->SetName("Bench");
    std::string conf = "Bench =\n{\n";
    for (int c = 0; c < kComposites; ++c) {
      qiv::COItem* composite = qiv::COCreateItem(0);
      const std::string group = Name("Group", c, 4);
      composite->SetName(group);
      conf += "  " + group + " =\n  {\n";
      for (int a = 0; a < kAttributesPerComposite; ++a) {
        auto* attribute = static_cast<qiv::COAttribute*>(qiv::COCreateItem(1));
        const std::string name = Name("Setting", a, 2);
        const std::string value = Value(c, a);
        attribute->SetName(name);
        attribute->SetValue(value);
        composite->AddChild(attribute);
        conf += "    " + name + " = \"" + value + "\";\n";
      }
      root->AddChild(composite);
      conf += "  };\n";
    }
    conf += "};\n";
    if (!qiv::COWriteFile(root, made->text.c_str(), 0) ||
        !qiv::COWriteFile(root, made->binary.c_str(), 1)) {
      std::abort();
    }
    qiv::CODestroyItem(root);
    std::FILE* f = std::fopen(made->libconfig.c_str(), "wb");
    if (f == nullptr || std::fwrite(conf.data(), 1, conf.size(), f) != conf.size()) std::abort();
    std::fclose(f);
    made->text_bytes = FileSize(made->text);
    made->binary_bytes = FileSize(made->binary);
    made->libconfig_bytes = FileSize(made->libconfig);
    std::atexit([] {
      const Files& f = TheFiles();
      std::remove(f.text.c_str());
      std::remove(f.binary.c_str());
      std::remove(f.libconfig.c_str());
      ::rmdir(f.directory.c_str());
    });
    return made;
  }();
  return *files;
}

void Load(benchmark::State& state, const std::string& path, int encoding, long bytes) {
  for (auto _ : state) {
    qiv::COItem* tree = nullptr;
    if (!qiv::COReadFile(tree, path.c_str(), encoding) || tree->Count() != kComposites) {
      std::abort();
    }
    state.PauseTiming();
    qiv::CODestroyItem(tree);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_TextLoad(benchmark::State& state) {
  const Files& files = TheFiles();
  Load(state, files.text, 0, files.text_bytes);
}
BENCHMARK(BM_TextLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_BinaryLoad(benchmark::State& state) {
  const Files& files = TheFiles();
  Load(state, files.binary, 1, files.binary_bytes);
}
BENCHMARK(BM_BinaryLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_LibconfigLoad(benchmark::State& state) {
  const Files& files = TheFiles();
  for (auto _ : state) {
    auto* config = new libconfig::Config;
    config->readFile(files.libconfig.c_str());
    if (config->getRoot()["Bench"].getLength() != kComposites) std::abort();
    state.PauseTiming();
    delete config;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * files.libconfig_bytes);
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_LibconfigLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the real time per iteration of each benchmark to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      const std::string name = run.benchmark_name();
      if (name.find("TextLoad") != std::string::npos) text = seconds;
      if (name.find("BinaryLoad") != std::string::npos) binary = seconds;
      if (name.find("LibconfigLoad") != std::string::npos) libconfig = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double text = 0, binary = 0, libconfig = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const Files& files = TheFiles();
  const double mb = 1e6;
  if (reporter.text > 0) {
    std::printf("Text reader: %.2f MB in %.2f ms, %.0f MB/s (target >= 150)\n",
                files.text_bytes / mb, reporter.text * 1e3, files.text_bytes / mb / reporter.text);
  }
  if (reporter.text > 0 && reporter.libconfig > 0) {
    std::printf(
        "libconfig++: %.2f MB in %.2f ms, %.0f MB/s; text reader %.1f times faster"
        " (target >= 10)\n",
        files.libconfig_bytes / mb, reporter.libconfig * 1e3,
        files.libconfig_bytes / mb / reporter.libconfig, reporter.libconfig / reporter.text);
  }
  if (reporter.text > 0 && reporter.binary > 0) {
    std::printf(
        "Binary reader: %.2f MB in %.2f ms, %.1f ns per item against %.1f ns for text;"
        " text/binary per item %.2f (target >= 1)\n",
        files.binary_bytes / mb, reporter.binary * 1e3, reporter.binary * 1e9 / kItems,
        reporter.text * 1e9 / kItems, reporter.text / reporter.binary);
  }
  return 0;
}
