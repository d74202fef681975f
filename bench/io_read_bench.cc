// Loading a composite-object file of 100,000 attributes in 2,000 composites (about 4 MB of text)
// with COReadFile, against libconfig++ parsing the same tree written in its own syntax, in the
// same run. Prints the text reader's MB/s and its ratio to libconfig++ (targets: >= 150 MB/s and
// >= 10 times libconfig++), and the binary reader's time per item against the text reader's
// (target: binary at least as fast per item). Also the teardown of the loaded text tree against
// its load, which the owner of a tree pays when it lets the tree go.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <libconfig.h++>
#include <string>
#include <vector>

#include "bench_support.h"
#include "co/io/file.h"
#include "co/item.h"

namespace {

using qiv::bench::kAttributesPerComposite;
using qiv::bench::kComposites;
using qiv::bench::Name;
using qiv::bench::Value;

constexpr int kItems = 1 + kComposites * (1 + kAttributesPerComposite);

struct Files {
  std::string directory, text, binary, libconfig;
  long text_bytes = 0, binary_bytes = 0, libconfig_bytes = 0;
};

// Writes the three files once per process into a scratch directory, removed at exit.
const Files& TheFiles() {
  static const Files* files = [] {
    auto* made = new Files;
    const std::string pattern = qiv::bench::MakeScratchDirectory("qiv_rd");
    made->directory = pattern;
    made->text = pattern + "/tree.cfg";
    made->binary = pattern + "/tree.bin";
    made->libconfig = pattern + "/tree.conf";

    const qiv::COItemOwner root = qiv::bench::MakeFileTree();
    // The same tree in libconfig's syntax.
    std::string conf = "Bench =\n{\n";
    for (int c = 0; c < kComposites; ++c) {
      conf += "  " + Name("Group", c, 4) + " =\n  {\n";
      for (int a = 0; a < kAttributesPerComposite; ++a) {
        conf += "    " + Name("Setting", a, 2) + " = \"" + Value(c, a) + "\";\n";
      }
      conf += "  };\n";
    }
    conf += "};\n";
    if (!qiv::COWriteFile(root.get(), made->text.c_str(), qiv::COEncoding::Ascii) ||
        !qiv::COWriteFile(root.get(), made->binary.c_str(), qiv::COEncoding::Binary)) {
      std::abort();
    }
    std::FILE* f = std::fopen(made->libconfig.c_str(), "wb");
    if (f == nullptr || std::fwrite(conf.data(), 1, conf.size(), f) != conf.size()) std::abort();
    std::fclose(f);
    made->text_bytes = qiv::bench::FileSize(made->text);
    made->binary_bytes = qiv::bench::FileSize(made->binary);
    made->libconfig_bytes = qiv::bench::FileSize(made->libconfig);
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

void Load(benchmark::State& state, const std::string& path, qiv::COEncoding encoding, long bytes) {
  for (auto _ : state) {
    qiv::COItemOwner tree;
    if (!qiv::COReadFile(tree, path.c_str(), encoding) || tree->Count() != kComposites) {
      std::abort();
    }
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_TextLoad(benchmark::State& state) {
  const Files& files = TheFiles();
  Load(state, files.text, qiv::COEncoding::Ascii, files.text_bytes);
}
BENCHMARK(BM_TextLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

void BM_BinaryLoad(benchmark::State& state) {
  const Files& files = TheFiles();
  Load(state, files.binary, qiv::COEncoding::Binary, files.binary_bytes);
}
BENCHMARK(BM_BinaryLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

void BM_TextRelease(benchmark::State& state) {
  const Files& files = TheFiles();
  for (auto _ : state) {
    state.PauseTiming();
    qiv::COItemOwner tree;
    if (!qiv::COReadFile(tree, files.text.c_str(), qiv::COEncoding::Ascii) ||
        tree->Count() != kComposites) {
      std::abort();
    }
    state.ResumeTiming();
    tree.reset();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_TextRelease)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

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
BENCHMARK(BM_LibconfigLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qiv::bench::TimeReporter reporter;
  if (!qiv::bench::RunBenchmarks(argc, argv, reporter)) return 1;
  const double text = reporter.Seconds("BM_TextLoad");
  const double binary = reporter.Seconds("BM_BinaryLoad");
  const double libconfig = reporter.Seconds("BM_LibconfigLoad");
  const double release = reporter.Seconds("BM_TextRelease");
  const Files& files = TheFiles();
  const double mb = 1e6;
  if (text > 0) {
    std::printf("Text reader: %.2f MB in %.2f ms, %.0f MB/s (target >= 150)\n",
                files.text_bytes / mb, text * 1e3, files.text_bytes / mb / text);
  }
  if (text > 0 && libconfig > 0) {
    std::printf(
        "libconfig++: %.2f MB in %.2f ms, %.0f MB/s; text reader %.1f times faster"
        " (target >= 10)\n",
        files.libconfig_bytes / mb, libconfig * 1e3, files.libconfig_bytes / mb / libconfig,
        libconfig / text);
  }
  if (text > 0 && binary > 0) {
    std::printf(
        "Binary reader: %.2f MB in %.2f ms, %.1f ns per item against %.1f ns for text;"
        " text/binary per item %.2f (target >= 1)\n",
        files.binary_bytes / mb, binary * 1e3, binary * 1e9 / kItems, text * 1e9 / kItems,
        text / binary);
  }
  if (text > 0 && release > 0) {
    std::printf("Teardown of the text tree: %.2f ms, %.1f ns per item, %.2f of its load\n",
                release * 1e3, release * 1e9 / kItems, release / text);
  }
  return 0;
}
