// Saving a tree of 100,000 attributes in 2,000 composites with COWriteFile in each encoding
// (about 4 MB of text, 4.7 MB binary). Each save is the real safe save: a new temporary file,
// the bytes handed to the file layer in the writer's blocks, a sync, the close, the rename over
// the previous file and the folder's sync. The floor, measured in the same run, writes the same
// bytes the same safe way with plain system calls: a new file, one write, fsync, close, rename,
// and a sync of the folder. Every save must leave exactly the bytes of a first, untimed save,
// and so must the floor; the files are compared after the timing. Prints MB/s per encoding, the
// system writes per save, and the ratio of the medians of writer and floor (target <= 1.5), and
// the same with both syncs left out on both sides (the writer's file sync replaced by a flush,
// its folder sync by nothing), which shows the writers' own speed. Both sides run interleaved
// over repetitions.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.h"
#include "co/io/file.h"
#include "co/item.h"
#include "platform/platform.h"

namespace {

const std::string& Directory();

// The tree as the library saves one: loaded from its file (a user's file is read, changed and
// saved), which places its items as the reader does.
const qiv::COItem* TheTree() {
  static const qiv::COItemOwner tree = [] {
    const qiv::COItemOwner made = qiv::bench::MakeFileTree();
    const std::string path = Directory() + "/source.cfg";
    if (!qiv::COWriteFile(made.get(), path.c_str(), qiv::COEncoding::Ascii)) std::abort();
    qiv::COItemOwner loaded;
    if (!qiv::COReadFile(loaded, path.c_str(), qiv::COEncoding::Ascii)) std::abort();
    std::remove(path.c_str());
    return loaded;
  }();
  return tree.get();
}

constexpr qiv::COEncoding kEncodings[] = {qiv::COEncoding::Ascii, qiv::COEncoding::Binary};

const std::string& Directory() {
  static const std::string directory = qiv::bench::MakeScratchDirectory("qiv_wr");
  return directory;
}

// The real system with a file sync that only flushes and no folder sync: the same syncs as the
// floor without its syncs.
class FlushOnlyPlatform : public qiv::platform::PlatformWrapper {
 public:
  bool Sync(std::FILE* stream) const override { return std::fflush(stream) == 0; }
  bool SyncDirectoryIn(qiv::platform::DirectoryToken) const override { return true; }
};

// The real system, counting the writes that reach it.
class CountingPlatform : public qiv::platform::PlatformWrapper {
 public:
  bool Write(std::FILE* stream, const void* data, std::size_t size) const override {
    ++writes;
    return PlatformWrapper::Write(stream, data, size);
  }
  mutable long writes = 0;
};

// The number of Platform::Write calls of one save in `encoding`.
long WritesPerSave(qiv::COEncoding encoding);

// The file name, after `prefix`, of a save in `encoding`.
std::string PathOf(const char* prefix, qiv::COEncoding encoding) {
  return Directory() + "/" + prefix +
         (encoding == qiv::COEncoding::Ascii ? "tree.cfg" : "tree.bin");
}

// The bytes of an untimed save of the tree in `encoding`: what every timed save must leave.
const std::string& Expected(qiv::COEncoding encoding) {
  static const std::string* const bytes = [] {
    static std::string made[std::size(kEncodings)];
    for (std::size_t e = 0; e < std::size(kEncodings); ++e) {
      const std::string path = PathOf("expected_", kEncodings[e]);
      if (!qiv::COWriteFile(TheTree(), path.c_str(), kEncodings[e])) std::abort();
      made[e] = qiv::bench::FileBytes(path);
      std::remove(path.c_str());
    }
    return made;
  }();
  return bytes[encoding == qiv::COEncoding::Ascii ? 0 : 1];
}

// Ends the benchmark of `path`: its file must hold the expected bytes of `encoding`; then it is
// removed and the bytes per iteration are recorded.
void Finish(benchmark::State& state, const std::string& path, qiv::COEncoding encoding) {
  if (qiv::bench::FileBytes(path) != Expected(encoding)) std::abort();
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<long>(Expected(encoding).size()));
}

void Save(benchmark::State& state, qiv::COEncoding encoding,
          const qiv::platform::Platform& platform) {
  const std::string path = PathOf("", encoding);
  const qiv::COItem* tree = TheTree();
  Expected(encoding);
  for (auto _ : state) {
    if (!qiv::COWriteFile(tree, path.c_str(), encoding, {}, platform)) {
      std::abort();
    }
  }
  Finish(state, path, encoding);
}

// The reference: the expected bytes saved safely with plain system calls, synced to the device
// when `sync` is set.
void PlainSave(benchmark::State& state, qiv::COEncoding encoding, bool sync) {
  const std::string path = PathOf("plain_", encoding);
  const std::string temporary = path + ".tmp";
  const std::string& bytes = Expected(encoding);
  for (auto _ : state) {
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    if ((sync && ::fsync(fd) != 0) || ::close(fd) != 0) std::abort();
    if (::rename(temporary.c_str(), path.c_str()) != 0) std::abort();
    if (sync) {
      const int directory = ::open(Directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (directory < 0 || ::fsync(directory) != 0 || ::close(directory) != 0) std::abort();
    }
  }
  Finish(state, path, encoding);
}

void BM_TextSave(benchmark::State& state) {
  Save(state, qiv::COEncoding::Ascii, qiv::platform::Default());
}
BENCHMARK(BM_TextSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BinarySave(benchmark::State& state) {
  Save(state, qiv::COEncoding::Binary, qiv::platform::Default());
}
BENCHMARK(BM_BinarySave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainTextSave(benchmark::State& state) { PlainSave(state, qiv::COEncoding::Ascii, true); }
BENCHMARK(BM_PlainTextSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainBinarySave(benchmark::State& state) {
  PlainSave(state, qiv::COEncoding::Binary, true);
}
BENCHMARK(BM_PlainBinarySave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextSaveWithoutDeviceSync(benchmark::State& state) {
  static const FlushOnlyPlatform platform;
  Save(state, qiv::COEncoding::Ascii, platform);
}
BENCHMARK(BM_TextSaveWithoutDeviceSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BinarySaveWithoutDeviceSync(benchmark::State& state) {
  static const FlushOnlyPlatform platform;
  Save(state, qiv::COEncoding::Binary, platform);
}
BENCHMARK(BM_BinarySaveWithoutDeviceSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainTextSaveWithoutDeviceSync(benchmark::State& state) {
  PlainSave(state, qiv::COEncoding::Ascii, false);
}
BENCHMARK(BM_PlainTextSaveWithoutDeviceSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainBinarySaveWithoutDeviceSync(benchmark::State& state) {
  PlainSave(state, qiv::COEncoding::Binary, false);
}
BENCHMARK(BM_PlainBinarySaveWithoutDeviceSync)->Unit(benchmark::kMillisecond)->UseRealTime();

long WritesPerSave(qiv::COEncoding encoding) {
  const CountingPlatform platform;
  const std::string path = PathOf("counted_", encoding);
  if (!qiv::COWriteFile(TheTree(), path.c_str(), encoding, {}, platform)) std::abort();
  if (qiv::bench::FileBytes(path) != Expected(encoding)) std::abort();
  std::remove(path.c_str());
  return platform.writes;
}

// One summary line: the writer's rate and its time against the floor's, the plain save of the
// same bytes.
void Line(const char* what, long bytes, double seconds, double plain, bool synced) {
  if (seconds <= 0 || bytes <= 0) return;
  std::printf("%s: %.2f MB in %.2f ms, %.0f MB/s", what, bytes / 1e6, seconds * 1e3,
              bytes / 1e6 / seconds);
  if (plain > 0) {
    std::printf("; floor (%s) %.2f ms, %.0f MB/s; writer / floor %.2f (target <= 1.5)",
                synced ? "open+write+fsync+rename+folder fsync" : "open+write+rename", plain * 1e3,
                bytes / 1e6 / plain, seconds / plain);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Unless told otherwise: five repetitions of each, half a second at least, interleaved at
  // random; ratios compare medians.
  qiv::bench::InterleavedArguments arguments(argc, argv, 5, "0.5");
  argc = arguments.argc();
  argv = arguments.argv();
  qiv::bench::TimeReporter reporter;
  const bool ran = qiv::bench::RunBenchmarks(argc, argv, reporter);
  if (!ran) return 1;
  std::printf("system writes per save: text %ld, binary %ld (floor: 1)\n",
              WritesPerSave(qiv::COEncoding::Ascii), WritesPerSave(qiv::COEncoding::Binary));
  const long text = static_cast<long>(Expected(qiv::COEncoding::Ascii).size());
  const long binary = static_cast<long>(Expected(qiv::COEncoding::Binary).size());
  ::rmdir(Directory().c_str());
  const char* const names[] = {"BM_TextSave", "BM_BinarySave"};
  for (const char* suffix : {"", "WithoutDeviceSync"}) {
    for (int e = 0; e < 2; ++e) {
      const std::string name = std::string(names[e]) + suffix;
      const std::string plain = "BM_Plain" + name.substr(3);
      const std::string what = std::string(e == 0 ? "Text writer" : "Binary writer") +
                               (*suffix != '\0' ? ", without the syncs on either side" : "");
      Line(what.c_str(), e == 0 ? text : binary, reporter.Seconds(name), reporter.Seconds(plain),
           *suffix == '\0');
    }
  }
  return 0;
}
