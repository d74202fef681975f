// Loading a composite-object file of 100,000 attributes in 2,000 composites (about 4 MB of text)
// with COReadFile, against the floors of reading the same bytes and against libconfig++ parsing
// the same tree written in its own syntax. Every side runs once per round and the rounds
// interleave the sides, so a load change of the machine falls on all of them alike; the figures
// are each side's median over the rounds, and each round starts with the next side. Floors: a
// getc_unlocked pass and a read() loop of 64 KiB blocks, each summing every byte of the file, and
// for the binary file the record walk: the read() loop's blocks with each record's tag and length
// read, the next record found from them, the least a reader that checks every record does. The
// allocator's heap is trimmed after each side, outside the timing, so that no side pays for what
// the one before it freed. Each side's answer (the tree's shape and a sum over its texts, the byte
// sums, libconfig's count) is checked after its timing, outside it.
//
// Prints the text reader against the getc_unlocked pass over the text file (target <= 2) and the
// binary reader against the read() loop over the binary file (target <= 1.5), both floors beside
// libconfig++, and the teardown of the text tree against its load. A third floor is the memory a
// tree of these texts needs at least, made fresh as a load makes it: for each composite one block
// the size of its packed attributes (the texts, their lengths and ends), written and freed; the
// binary reader is printed against the read() loop and that memory together too, and against
// the record walk and that memory together.
//
// Usage: io_read_bench [ROUNDS] (default 15).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <libconfig.h++>
#include <string>
#include <vector>

#include "bench_support.h"
#include "co/io/binary_format.h"
#include "co/io/file.h"
#include "co/io/token.h"
#include "co/item.h"
#include "co/item_pages.h"

namespace {

using qiv::bench::kAttributesPerComposite;
using qiv::bench::kComposites;
using qiv::bench::Name;
using qiv::bench::Value;

struct Files {
  std::string directory, text, binary, libconfig;
  long text_bytes = 0, binary_bytes = 0, libconfig_bytes = 0;
  unsigned text_sum = 0, binary_sum = 0;  // the sums of their bytes
  std::size_t binary_records = 0;         // records of the binary file
  std::size_t tree_sum = 0;               // TreeSum of the tree written
  // For each composite, the bytes of its attributes packed (header, lengths, texts and ends).
  std::vector<std::size_t> pack_bytes;
};

// A sum over the tree that every load must give: item count and the lengths and first bytes of
// every name and value.
std::size_t TreeSum(const qiv::COItem* root) {
  std::size_t sum = 0;
  std::vector<const qiv::COItem*> stack{root};
  while (!stack.empty()) {
    const qiv::COItem* item = stack.back();
    stack.pop_back();
    sum = sum * 31 + item->Name().size() + static_cast<unsigned char>(item->Name().back());
    if (item->IsComposite()) {
      for (const qiv::COItem* child : static_cast<const qiv::COComposite*>(item)->Children()) {
        stack.push_back(child);
      }
    } else {
      const std::string_view value = static_cast<const qiv::COAttribute*>(item)->Value();
      sum = sum * 31 + value.size() + static_cast<unsigned char>(value.back());
    }
  }
  return sum;
}

unsigned ByteSum(const std::string& bytes) {
  unsigned sum = 0;
  for (const char c : bytes) sum += static_cast<unsigned char>(c);
  return sum;
}

// Walks the records of a binary file whose bytes [at, end) holds from a record's start: each
// record's tag and, for a record with a text, its length, the next record found from them.
// Stops at the first record whose fields [at, end) does not hold whole; answers where the next
// record starts (past `end` when a text runs on beyond it), adding the records walked to
// `records`. A tag outside the format or a length over the limit sets `records` to SIZE_MAX.
const unsigned char* WalkRecords(const unsigned char* at, const unsigned char* end,
                                 std::size_t& records) {
  constexpr std::ptrdiff_t kField = qiv::co_binary::kFieldBytes;
  constexpr auto kTag = [](qiv::COTokenKind kind) { return static_cast<std::uint32_t>(kind); };
  while (end - at >= kField) {
    std::uint32_t tag;
    std::memcpy(&tag, at, sizeof tag);
    switch (tag) {
      case kTag(qiv::COTokenKind::Word):
      case kTag(qiv::COTokenKind::String): {  // its length and text follow
        if (end - at < 2 * kField) return at;
        std::uint32_t length;
        std::memcpy(&length, at + kField, sizeof length);
        if (length > qiv::kCOMaxTextLength) {
          records = SIZE_MAX;
          return end;
        }
        at += 2 * kField + length;
        break;
      }
      case kTag(qiv::COTokenKind::Composite):
      case kTag(qiv::COTokenKind::Attribute):
      case kTag(qiv::COTokenKind::RightBracket):
      case kTag(qiv::COTokenKind::LeftBracket):
        at += kField;
        break;
      default:
        records = SIZE_MAX;
        return end;
    }
    ++records;
  }
  return at;
}

// The least a reader that checks the file's records does beyond reading its bytes: the read()
// loop's 64 KiB blocks, and in them each record's tag and length (no text is looked at). Fields
// cut by a block's end are carried to the next block. Answers the records walked.
std::size_t RecordWalk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  static unsigned char buffer[8 + 64 * 1024];
  std::size_t records = 0, carried = 0, skip = 0;
  for (ssize_t got; (got = ::read(fd, buffer + carried, sizeof buffer - 8)) > 0;) {
    const unsigned char* const end = buffer + carried + got;
    if (skip >= static_cast<std::size_t>(got)) {  // the block lies inside one text
      skip -= static_cast<std::size_t>(got);
      continue;
    }
    const unsigned char* next = WalkRecords(buffer + skip, end, records);
    if (records == SIZE_MAX) break;  // not a file of the format: the answer is wrong
    skip = 0;
    carried = 0;
    if (next > end) {
      skip = static_cast<std::size_t>(next - end);
    } else {
      carried = static_cast<std::size_t>(end - next);
      std::memmove(buffer, next, carried);
    }
  }
  ::close(fd);
  return records;
}

Files MakeFiles() {
  Files made;
  made.directory = qiv::bench::MakeScratchDirectory("qiv_rd");
  made.text = made.directory + "/tree.cfg";
  made.binary = made.directory + "/tree.bin";
  made.libconfig = made.directory + "/tree.conf";
  const qiv::COItemOwner root = qiv::bench::MakeFileTree();
  made.tree_sum = TreeSum(root.get());
  for (const qiv::COItem* group : static_cast<const qiv::COComposite*>(root.get())->Children()) {
    std::size_t bytes = sizeof(qiv::COPackHeader);
    for (const qiv::COItem* child : static_cast<const qiv::COComposite*>(group)->Children()) {
      bytes +=
          4 + child->Name().size() + static_cast<const qiv::COAttribute*>(child)->Value().size();
    }
    made.pack_bytes.push_back(bytes);
  }
  std::string conf = "Bench =\n{\n";
  for (int c = 0; c < kComposites; ++c) {
    conf += "  " + Name("Group", c, 4) + " =\n  {\n";
    for (int a = 0; a < kAttributesPerComposite; ++a) {
      conf += "    " + Name("Setting", a, 2) + " = \"" + Value(c, a) + "\";\n";
    }
    conf += "  };\n";
  }
  conf += "};\n";
  if (!qiv::COWriteFile(root.get(), made.text.c_str(), qiv::COEncoding::Ascii) ||
      !qiv::COWriteFile(root.get(), made.binary.c_str(), qiv::COEncoding::Binary)) {
    std::abort();
  }
  std::FILE* f = std::fopen(made.libconfig.c_str(), "wb");
  if (f == nullptr || std::fwrite(conf.data(), 1, conf.size(), f) != conf.size()) std::abort();
  std::fclose(f);
  made.text_bytes = qiv::bench::FileSize(made.text);
  made.binary_bytes = qiv::bench::FileSize(made.binary);
  made.libconfig_bytes = qiv::bench::FileSize(made.libconfig);
  made.text_sum = ByteSum(qiv::bench::FileBytes(made.text));
  const std::string binary = qiv::bench::FileBytes(made.binary);
  made.binary_sum = ByteSum(binary);
  const auto* bytes = reinterpret_cast<const unsigned char*>(binary.data());
  if (WalkRecords(bytes, bytes + binary.size(), made.binary_records) != bytes + binary.size() ||
      made.binary_records == SIZE_MAX) {
    std::abort();
  }
  return made;
}

unsigned GetcPass(const std::string& path) {
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) std::abort();
  unsigned sum = 0;
  for (int c = getc_unlocked(stream); c != EOF; c = getc_unlocked(stream)) {
    sum += static_cast<unsigned>(c);
  }
  std::fclose(stream);
  return sum;
}

unsigned ReadLoop(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  static unsigned char buffer[64 * 1024];
  unsigned sum = 0;
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t i = 0; i < got; ++i) sum += buffer[i];
  }
  ::close(fd);
  return sum;
}

// The tree's least memory made fresh: a block of each size, written whole, then all freed. Answers
// the number of blocks written.
std::size_t TreeMemory(const std::vector<std::size_t>& sizes) {
  std::vector<void*> blocks(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    blocks[i] = ::operator new(sizes[i]);
    std::memset(blocks[i], static_cast<int>(i), sizes[i]);
    benchmark::DoNotOptimize(blocks[i]);
  }
  benchmark::ClobberMemory();
  for (void* block : blocks) ::operator delete(block);
  return blocks.size();
}

// A request the allocator serves from its heap (below its mmap threshold) and large enough to
// make it tidy its lists of freed chunks first.
constexpr std::size_t kTidyRequest = 100000;
// Keeps the compiler from dropping a malloc/free pair.
void* Tidy(void* block) {
  benchmark::DoNotOptimize(block);
  return block;
}

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

[[noreturn]] void Wrong(const char* side) {
  std::fprintf(stderr, "io_read_bench: %s gave a wrong answer\n", side);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: io_read_bench [ROUNDS]\n");
    return 2;
  }
  const Files files = MakeFiles();

  enum Side {
    kGetcText,
    kReadText,
    kGetcBinary,
    kReadBinary,
    kWalkBinary,
    kText,
    kBinary,
    kLibconfig,
    kTreeMemory,
    kRelease
  };
  const char* const names[] = {"getc_unlocked pass, text file",
                               "read() loop, text file",
                               "getc_unlocked pass, binary file",
                               "read() loop, binary file",
                               "record walk, binary file",
                               "text reader",
                               "binary reader",
                               "libconfig++",
                               "the tree's memory, made fresh",
                               "text tree teardown"};
  constexpr int kSides = 10;
  std::vector<double> times[kSides];
  auto load = [&](const std::string& path, qiv::COEncoding encoding, std::vector<double>& into,
                  std::vector<double>* release) {
    qiv::COItemOwner tree;
    const Clock::time_point start = Clock::now();
    const bool read = qiv::COReadFile(tree, path.c_str(), encoding);
    into.push_back(Since(start));
    if (!read || tree->Count() != kComposites || TreeSum(tree.get()) != files.tree_sum) {
      Wrong(encoding == qiv::COEncoding::Ascii ? "the text reader" : "the binary reader");
    }
    const Clock::time_point freed = Clock::now();
    tree.reset();
    if (release != nullptr) release->push_back(Since(freed));
  };
  // One round before the timed ones warms the page cache and the allocator for every side.
  for (int round = -1; round < rounds; ++round) {
    std::vector<double> scratch[kSides];
    std::vector<double>* into = round < 0 ? scratch : times;
    // Each round starts one side further on, so that no side always follows the same one.
    for (int turn = 0; turn < kRelease; ++turn) {
      const int side = (turn + (round < 0 ? 0 : round)) % kRelease;
      unsigned sum = 0;
      const Clock::time_point start = Clock::now();
      switch (side) {
        case kGetcText:
          sum = GetcPass(files.text);
          into[side].push_back(Since(start));
          if (sum != files.text_sum) Wrong(names[side]);
          break;
        case kReadText:
          sum = ReadLoop(files.text);
          into[side].push_back(Since(start));
          if (sum != files.text_sum) Wrong(names[side]);
          break;
        case kGetcBinary:
          sum = GetcPass(files.binary);
          into[side].push_back(Since(start));
          if (sum != files.binary_sum) Wrong(names[side]);
          break;
        case kReadBinary:
          sum = ReadLoop(files.binary);
          into[side].push_back(Since(start));
          if (sum != files.binary_sum) Wrong(names[side]);
          break;
        case kWalkBinary: {
          const std::size_t records = RecordWalk(files.binary);
          into[side].push_back(Since(start));
          if (records != files.binary_records) Wrong(names[side]);
          break;
        }
        case kText:
          load(files.text, qiv::COEncoding::Ascii, into[kText], &into[kRelease]);
          break;
        case kBinary:
          load(files.binary, qiv::COEncoding::Binary, into[kBinary], nullptr);
          break;
        case kTreeMemory: {
          const std::size_t blocks = TreeMemory(files.pack_bytes);
          into[side].push_back(Since(start));
          if (blocks != static_cast<std::size_t>(kComposites)) Wrong(names[side]);
          break;
        }
        case kLibconfig: {
          auto* config = new libconfig::Config;
          config->readFile(files.libconfig.c_str());
          into[side].push_back(Since(start));
          if (config->getRoot()["Bench"].getLength() != kComposites) Wrong(names[side]);
          delete config;
          break;
        }
      }
      // The allocator tidies what one side freed (libconfig++'s settings, a tree) at its next
      // large request: made here, outside the timing, so that the next side does not pay for it.
      // The memory stays with the process, as it would in a program that loads files.
      std::free(Tidy(std::malloc(kTidyRequest)));
    }
  }
  std::remove(files.text.c_str());
  std::remove(files.binary.c_str());
  std::remove(files.libconfig.c_str());
  ::rmdir(files.directory.c_str());

  double median[kSides];
  std::printf("%d interleaved rounds, medians:\n", rounds);
  for (int side = 0; side < kSides; ++side) {
    median[side] = Median(times[side]);
    std::printf("  %-34s %8.3f ms\n", names[side], median[side] * 1e3);
  }
  const double mb = 1e6;
  std::printf(
      "Text reader: %.2f MB, %.0f MB/s; %.2f x the getc_unlocked pass (target <= 2), %.2f x"
      " the read() loop\n",
      files.text_bytes / mb, files.text_bytes / mb / median[kText],
      median[kText] / median[kGetcText], median[kText] / median[kReadText]);
  std::printf(
      "Binary reader: %.2f MB, %.0f MB/s; %.2f x the read() loop (target <= 1.5), %.2f x"
      " the getc_unlocked pass\n",
      files.binary_bytes / mb, files.binary_bytes / mb / median[kBinary],
      median[kBinary] / median[kReadBinary], median[kBinary] / median[kGetcBinary]);
  std::printf(
      "  the read() loop and the tree's memory made fresh: %.2f ms; the binary reader %.2f x"
      " the two together\n",
      (median[kReadBinary] + median[kTreeMemory]) * 1e3,
      median[kBinary] / (median[kReadBinary] + median[kTreeMemory]));
  std::printf(
      "  the record walk (the read() loop and each record's tag and length): %.2f x the read()"
      " loop; the binary reader %.2f x the walk, %.2f x the walk and the tree's memory"
      " together\n",
      median[kWalkBinary] / median[kReadBinary], median[kBinary] / median[kWalkBinary],
      median[kBinary] / (median[kWalkBinary] + median[kTreeMemory]));
  std::printf(
      "libconfig++: %.2f MB, %.0f MB/s; %.1f x the text reader's time, %.2f x the"
      " getc_unlocked pass over the text file, %.2f x its read() loop\n",
      files.libconfig_bytes / mb, files.libconfig_bytes / mb / median[kLibconfig],
      median[kLibconfig] / median[kText], median[kLibconfig] / median[kGetcText],
      median[kLibconfig] / median[kReadText]);
  std::printf("Teardown of the text tree: %.2f ms, %.2f of its load\n", median[kRelease] * 1e3,
              median[kRelease] / median[kText]);
  return 0;
}
