#include "co/io/file.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "co/io/reader.h"
#include "co/io/report.h"
#include "co/io/report_codes.h"
#include "co/io/writer.h"
#include "co/item.h"
#include "fs/disk_file.h"
#include "fs/file_lock.h"
#include "fs/path.h"

namespace qiv {
namespace {

std::unique_ptr<COWriter> MakeWriter(std::unique_ptr<DiskFile> open_file, bool binary) {
  if (binary) return std::make_unique<COBinaryWriter>(std::move(open_file));
  return std::make_unique<COAsciiWriter>(std::move(open_file));
}

// A value that differs from call to call and from process to process, for temporary names.
// Collisions are harmless: the temporary file is created exclusively and another name is tried.
std::uint64_t NextTemporarySuffix() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t value = counter.fetch_add(1, std::memory_order_relaxed);
  value ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  value ^= reinterpret_cast<std::uintptr_t>(&counter) >> 4;
  value *= 0x9E3779B97F4A7C15ull;
  return value ^ (value >> 29);
}

std::string Hex(std::uint64_t value) {
  char text[16];
  auto result = std::to_chars(text, text + sizeof text, value & 0xFFFFFFFFull, 16);
  return std::string(text, result.ptr);
}

// ".<stem>.<suffix>.tmp": hidden, and recognisably a temporary of <stem>. Built by appending
// into one reserved string (chained operator+ makes GCC 12 at -O3 warn of overlapping copies).
std::string TemporaryLeaf(std::string_view stem, std::string_view suffix) {
  constexpr std::string_view kExtension = ".tmp";
  std::string leaf;
  leaf.reserve(1 + stem.size() + 1 + suffix.size() + kExtension.size());
  leaf.push_back('.');
  leaf.append(stem);
  leaf.push_back('.');
  leaf.append(suffix);
  leaf.append(kExtension);
  return leaf;
}

// The stem of the short temporary names of `leaf`, used when a name built from the leaf itself
// does not fit: "qiv" and the leaf's 32-bit FNV-1a hash in hexadecimal, so that the stale ones
// are still known as this target's and no other's.
std::string ShortStem(std::string_view leaf) {
  std::uint32_t hash = 2166136261u;
  for (const char c : leaf) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  std::string stem = "qiv";
  stem.append(Hex(hash));
  return stem;
}

// The temporary files of a save that was killed are removed by a later save of the same target
// once they are this old; a live save (which holds the target's lock, as every save of this
// library does) never takes nearly as long.
constexpr std::int64_t kStaleTemporarySeconds = 10 * 60;

// Whether `name` is one of the names CreateTemporary gives the temporary files of `leaf`:
// "." leaf "." 1 to 8 lower-case hexadecimal digits ".tmp".
bool IsTemporaryOf(std::string_view name, std::string_view leaf) {
  constexpr std::string_view kExtension = ".tmp";
  const std::size_t fixed = 1 + leaf.size() + 1 + kExtension.size();
  if (name.size() <= fixed || name[0] != '.' || name.substr(1, leaf.size()) != leaf ||
      name[1 + leaf.size()] != '.' || name.substr(name.size() - kExtension.size()) != kExtension) {
    return false;
  }
  const std::string_view digits = name.substr(2 + leaf.size(), name.size() - fixed);
  if (digits.size() > 8) return false;
  for (const char c : digits) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes the stale temporary files of `target` left by killed saves: regular files whose name
// is exactly a temporary name of the target (either form) and that are older than
// kStaleTemporarySeconds.
void RemoveStaleTemporaries(const DiskFile& target, const platform::Platform& platform) {
  std::vector<std::string> names;
  if (!platform.ListDirectory(target.DirectoryPath(), names)) return;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const std::string short_stem = ShortStem(target.Name());
  for (const std::string& name : names) {
    if (!IsTemporaryOf(name, target.Name()) && !IsTemporaryOf(name, short_stem)) continue;
    const std::string path = JoinPath(target.Directory(), name);
    platform::FileStatus status;
    if (platform.LinkStatus(path.c_str(), status) == 0 &&
        status.type == platform::FileType::Regular &&
        now - status.modified > kStaleTemporarySeconds) {
      platform.Remove(path.c_str());
    }
  }
}

// Creates and opens a new temporary file in the target's directory. Tries a name derived from
// the target's leaf first and a short one when that does not fit the path fields.
// `failure`: why the last creation failed, when none was made.
std::unique_ptr<DiskFile> CreateTemporary(DiskFile& target, bool text,
                                          const platform::Platform& platform,
                                          platform::FailureReason& failure) {
  constexpr int kAttempts = 8;
  const std::string short_stem = ShortStem(target.Name());
  failure = platform::FailureReason::Unknown;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string suffix = Hex(NextTemporarySuffix());
    for (int form = 0; form < 2; ++form) {
      const std::string leaf =
          TemporaryLeaf(form == 0 ? std::string_view(target.Name()) : short_stem, suffix);
      std::string path = JoinPath(target.Directory(), leaf);
      auto file = std::make_unique<DiskFile>(path.c_str(), platform);
      if (!file->Valid() || std::strcmp(file->Name(), leaf.c_str()) != 0) continue;
      // Unnamed until it is complete where the system allows, so a killed save leaves nothing.
      if (file->OpenUnnamed(text) || file->OpenExclusive(text)) return file;
      failure = file->OpenFailure();
      break;  // the name fits but could not be created: try another suffix
    }
  }
  return nullptr;
}

}  // namespace

bool COReadFile(COItemOwner& item, const char* path, COEncoding encoding,
                const platform::Platform& platform) {
  bool whole = false;
  return COReadFile(item, path, encoding, platform, whole);
}

bool COReadFile(COItemOwner& item, const char* path, COEncoding encoding,
                const platform::Platform& platform, bool& whole) {
  whole = false;
  std::unique_ptr<COReader> reader;
  if (encoding == COEncoding::Ascii) {
    reader = std::make_unique<COAsciiReader>(path, platform);
  } else if (encoding == COEncoding::Binary) {
    reader = std::make_unique<COBinaryReader>(path, platform);
  } else {
    ReportError(kCOReportArea, kCOReportLevel, kCOReportReadEncoding, nullptr);
    return false;
  }
  if (!reader->good()) {
    item.reset(CONullItem::Instance());
    return false;
  }
  item = COReadItem(*reader);
  whole = reader->good() && reader->ErrorCount() == 0;
  return reader->good();
}

// The caller's pointer is only overwritten, never destroyed: it may hold anything.
bool COReadFile(COItem*& item, const char* path, int encoding, const platform::Platform& platform) {
  COItemOwner read;
  const bool answer = COReadFile(read, path, static_cast<COEncoding>(encoding), platform);
  if (read != nullptr) item = read.release();  // none: the encoding was refused
  return answer;
}

namespace {

// Reports code 10 for `target`, with the reason the system told.
void ReportOpenFailure(const DiskFile& target, platform::FailureReason reason) {
  const std::string detail = COFailureDetail(target.Name(), reason);
  ReportError(kCOReportArea, kCOReportLevel, kCOReportWriterOpen, detail.c_str());
}

// Reports code 13 with "leaf: reason".
void RefuseSave(const DiskFile& target, const char* reason) {
  std::string detail(target.Name());
  detail.append(": ").append(reason);
  ReportError(kCOReportArea, kCOReportLevel, kCOReportSaveRefused, detail.c_str());
}

// Why the existing entry at the target, of `status` (not followed if a link), may not be
// replaced by a save; null when it may.
const char* ReplaceRefusal(const DiskFile& target, const platform::FileStatus& status,
                           const COSaveOptions& options, const platform::Platform& platform) {
  switch (status.type) {
    case platform::FileType::Regular:
      break;
    case platform::FileType::Link:
      return "is a symbolic link; save to the file it names instead";
    case platform::FileType::Directory:
      return "is a directory";
    default:
      return "is not a regular file (a device, a FIFO or a socket)";
  }
  if (!options.replace_read_only && !platform.MayWrite(target.FullPath())) {
    switch (platform.LastFailure()) {
      case platform::FailureReason::InUse:
        return "is in use by another program; close it there and save again";
      case platform::FailureReason::Locked:
        return "is locked by another program; save again once it lets go";
      default:
        return "the file may not be written (read-only or not yours)";
    }
  }
  return nullptr;
}

// Writes the existing target itself, emptied first, and syncs it: the save of a file with hard
// links, and of a file whose directory takes no temporary file beside it (a path near the
// length limit, a folder the user may not write), as a plain write would save it. The caller holds
// the lock, so no other editor writes meanwhile; the file keeps its owner, permissions and links.
bool SaveInPlace(const COItem* item, const DiskFile& target, bool binary,
                 const platform::Platform& platform) {
  auto file = std::make_unique<DiskFile>(target.FullPath(), platform);
  if (!file->Open(static_cast<unsigned>(DiskFileMode::Write), !binary)) {
    ReportOpenFailure(target, file->OpenFailure());
    return false;
  }
  auto writer = MakeWriter(std::move(file), binary);
  COWriteItem(item, *writer);
  return writer->Finish();
}

// A Replace save once the target is known to be replaceable (`existed`: a regular file is
// there, else nothing): write a temporary file, give it the target's owner and permissions,
// rename it over the target, sync the directory. Saves in place when no temporary file can be
// made beside an existing target.
bool SaveReplacing(const COItem* item, DiskFile& target, bool binary, bool existed,
                   const platform::Platform& platform) {
  RemoveStaleTemporaries(target, platform);
  platform::FailureReason failure;
  std::unique_ptr<DiskFile> temporary = CreateTemporary(target, !binary, platform, failure);
  if (temporary == nullptr) {
    if (existed) return SaveInPlace(item, target, binary, platform);
    ReportOpenFailure(target, failure);
    return false;
  }
  const std::string temporary_path = temporary->FullPath();
  // A file saved over an existing one keeps its owner (so root saving a user's file leaves it
  // the user's) and its access permissions (a private file stays private). Permissions are best
  // effort: a file system without such bits still saves.
  if (existed && !temporary->MatchOwner(target.FullPath())) {
    temporary.reset();
    platform.Remove(temporary_path.c_str());
    RefuseSave(target, "belongs to another user, and a new file cannot be given to them");
    return false;
  }
  if (existed) temporary->MatchPermissions(target.FullPath());
  auto writer = MakeWriter(std::move(temporary), binary);
  writer->SetReportName(target.Name());
  COWriteItem(item, *writer);
  const bool written = writer->Finish();
  writer.reset();
  if (written && platform.Rename(temporary_path.c_str(), target.FullPath())) {
    // Makes the new name durable; a file system that cannot sync a directory still saved.
    platform.SyncDirectory(target.DirectoryPath());
    return true;
  }
  if (written) {
    const std::string detail = COFailureDetail(target.Name(), platform.LastFailure());
    ReportError(kCOReportArea, kCOReportLevel, kCOReportWriteFailed, detail.c_str());
  }
  platform.Remove(temporary_path.c_str());
  return false;
}

}  // namespace

bool COWriteFile(COItem*& item, const char* path, int encoding, COWriteMode mode,
                 const platform::Platform& platform) {
  COSaveOptions options;
  options.mode = mode;
  return COWriteFile(item, path, encoding, options, platform);
}

bool COWriteFile(COItem*& item, const char* path, int encoding, const COSaveOptions& options,
                 const platform::Platform& platform) {
  return COWriteFile(item, path, static_cast<COEncoding>(encoding), options, platform);
}

bool COWriteFile(const COItem* item, const char* path, COEncoding encoding,
                 const COSaveOptions& options, const platform::Platform& platform) {
  const COWriteMode mode = options.mode;
  if (encoding != COEncoding::Ascii && encoding != COEncoding::Binary) {
    ReportError(kCOReportArea, kCOReportLevel, kCOReportWriteEncoding, nullptr);
    return false;
  }
  const bool binary = encoding == COEncoding::Binary;
  auto target = std::make_unique<DiskFile>(path, platform);

  if (mode == COWriteMode::CreateNew) {
    if (!target->Valid() || !target->OpenExclusive(!binary)) {
      ReportOpenFailure(*target, target->OpenFailure());
      return false;
    }
    const std::string full_path = target->FullPath();
    auto writer = MakeWriter(std::move(target), binary);
    COWriteItem(item, *writer);
    if (writer->Finish()) return true;
    writer.reset();
    platform.Remove(full_path.c_str());
    return false;
  }

  if (!target->Valid()) {
    ReportError(kCOReportArea, kCOReportLevel, kCOReportWriterOpen, target->Name());
    return false;
  }
  std::unique_ptr<FileLock> lock;
  if (!options.lock_held) lock = std::make_unique<FileLock>(target->FullPath(), platform);
  platform::FileStatus status;
  const bool existed = platform.LinkStatus(target->FullPath(), status) == 0;
  if (const char* refusal =
          existed ? ReplaceRefusal(*target, status, options, platform) : nullptr) {
    RefuseSave(*target, refusal);
    return false;
  }
  // A file with further names (hard links) is written in place, so that every name keeps
  // seeing the one file; a new file renamed over it would leave the others with the old text.
  if (existed && status.links > 1) return SaveInPlace(item, *target, binary, platform);
  return SaveReplacing(item, *target, binary, existed, platform);
}

}  // namespace qiv
