#include "co/io/file.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

constexpr std::string_view kTemporaryExtension = ".tmp";

// ".<stem>.<suffix>.tmp": hidden, and recognisably a temporary of <stem>. Built by appending
// into one reserved string (chained operator+ makes GCC 12 at -O3 warn of overlapping copies).
std::string TemporaryLeaf(std::string_view stem, std::string_view suffix) {
  std::string leaf;
  leaf.reserve(1 + stem.size() + 1 + suffix.size() + kTemporaryExtension.size());
  leaf.push_back('.');
  leaf.append(stem);
  leaf.push_back('.');
  leaf.append(suffix);
  leaf.append(kTemporaryExtension);
  return leaf;
}

// The stem of the temporary names of `leaf`: "qiv" and the leaf's 32-bit FNV-1a hash in
// hexadecimal, short whatever the leaf, so that a temporary fits beside any target, and still
// known as this target's and no other's.
std::string TemporaryStem(std::string_view leaf) {
  std::uint32_t hash = 2166136261u;
  for (const char c : leaf) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  std::string stem = "qiv";
  stem.append(Hex(hash));
  return stem;
}

// Whether `name` is one of the names saves give the temporary files of the target whose stem
// is `stem`: "." stem "." 1 to 8 lower-case hexadecimal digits ".tmp". Earlier saves named them
// after the target's whole leaf, and those are recognised with the leaf as the stem.
bool IsTemporaryOf(std::string_view name, std::string_view stem) {
  const std::size_t fixed = 1 + stem.size() + 1 + kTemporaryExtension.size();
  if (name.size() <= fixed || name[0] != '.' || name.substr(1, stem.size()) != stem ||
      name[1 + stem.size()] != '.' ||
      name.substr(name.size() - kTemporaryExtension.size()) != kTemporaryExtension) {
    return false;
  }
  const std::string_view digits = name.substr(2 + stem.size(), name.size() - fixed);
  if (digits.size() > 8) return false;
  for (const char c : digits) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes the temporary files of the target `leaf` in `directory` that no save holds: those of
// saves that were killed, however recent. A save holds its temporary's lock from the file's
// creation to its rename, so a live one is never taken.
void RemoveStaleTemporaries(platform::DirectoryToken directory, std::string_view leaf,
                            const platform::Platform& platform) {
  std::vector<std::string> names;
  if (!platform.ListDirectoryIn(directory, names)) return;
  const std::string stem = TemporaryStem(leaf);
  for (const std::string& name : names) {
    if (IsTemporaryOf(name, stem) || IsTemporaryOf(name, leaf)) {
      platform.RemoveUnheldIn(directory, name.c_str());
    }
  }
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

// The permissions of a file a save creates where none was: no one but its owner may write it.
constexpr std::uint32_t kNewFilePermissions = 0644;

// The file a save writes and renames into place: a temporary beside the target, made through
// the target's folder, locked by the save until it is renamed (or removed), and removed when
// the save fails before the rename.
class Temporary {
 public:
  Temporary(const platform::Platform& platform, platform::DirectoryToken directory)
      : platform_(platform), directory_(directory) {}
  ~Temporary() {
    if (!leaf_.empty()) platform_.RemoveIn(directory_, leaf_.c_str());
    if (held_) platform_.ReleaseHold(hold_);
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  // Makes the file, unnamed where the system allows (a process killed while it writes then
  // leaves nothing), else under a fresh temporary name of the target `stem`; `file` adopts its
  // stream. False with LastFailure telling why.
  bool Create(DiskFile& file, const std::string& stem, bool text, std::uint32_t permissions) {
    std::FILE* stream = platform_.CreateUnnamedIn(directory_, text, permissions);
    if (stream != nullptr) {
      unnamed_ = true;
    } else if (!TakeFreshName(stem, [&](const std::string& leaf) {
                 stream = platform_.CreateTemporaryIn(directory_, leaf.c_str(), text, permissions,
                                                      hold_);
                 return stream != nullptr;
               })) {
      return false;
    }
    // The writer hands the file whole blocks of its own buffer; the stream's buffer would
    // only split each into two system writes (the rest of its buffer, then the remainder).
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return file.Adopt(stream, text) || Abandon(stream);
  }

  // Gives an unnamed file its temporary name (held as a named one is); nothing for a named one.
  bool Name(DiskFile& file, const std::string& stem) {
    if (!unnamed_) return true;
    if (!TakeFreshName(stem, [&](const std::string& leaf) {
          return file.NameUnnamedIn(directory_, leaf.c_str(), hold_);
        })) {
      return false;
    }
    unnamed_ = false;
    return true;
  }

  // Renames the file over (or, without `replace`, to the free name) `target` of the folder;
  // afterwards it is no longer this object's to remove.
  bool RenameTo(const char* target, bool replace) {
    if (!platform_.RenameIn(directory_, leaf_.c_str(), target, replace)) return false;
    leaf_.clear();
    return true;
  }

 private:
  static constexpr int kAttempts = 8;

  // Calls `take(leaf)` with fresh temporary names of `stem` until one is free (a name taken by
  // chance gives Exists: another suffix is tried); the name it took is the temporary's, held.
  template <typename Take>
  bool TakeFreshName(const std::string& stem, Take take) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      std::string leaf = TemporaryLeaf(stem, Hex(NextTemporarySuffix()));
      if (take(leaf)) {
        held_ = true;
        leaf_ = std::move(leaf);
        return true;
      }
      if (platform_.LastFailure() != platform::FailureReason::Exists) return false;
    }
    return false;
  }

  bool Abandon(std::FILE* stream) {
    platform_.Close(stream);
    return false;
  }

  const platform::Platform& platform_;
  platform::DirectoryToken directory_;
  std::string leaf_;  // the temporary's name once it has one
  platform::LockToken hold_ = -1;
  bool held_ = false;
  bool unnamed_ = false;
};

// Closes a directory opened for a save when the save ends.
class OpenedDirectory {
 public:
  explicit OpenedDirectory(const platform::Platform& platform) : platform_(platform) {}
  ~OpenedDirectory() {
    if (open_) platform_.CloseDirectory(token_);
  }
  OpenedDirectory(const OpenedDirectory&) = delete;
  OpenedDirectory& operator=(const OpenedDirectory&) = delete;

  bool Open(const char* path) { return open_ = platform_.OpenDirectory(path, token_); }
  platform::DirectoryToken token() const { return token_; }

 private:
  const platform::Platform& platform_;
  platform::DirectoryToken token_ = -1;
  bool open_ = false;
};

// Fills the caller's outcome, when one was asked for, and answers whether the save completed.
bool Outcome(const COSaveOptions& options, COSaveState state, platform::FailureReason reason) {
  if (options.outcome != nullptr) {
    options.outcome->state = state;
    options.outcome->reason = reason;
  }
  return state == COSaveState::kSaved;
}

// Reports code `code` for `target` with the reason the system told, and gives the unchanged
// outcome.
bool Fail(const DiskFile& target, int code, platform::FailureReason reason,
          const COSaveOptions& options) {
  const std::string detail = COFailureDetail(target.Name(), reason);
  ReportError(kCOReportArea, kCOReportLevel, code, detail.c_str());
  return Outcome(options, COSaveState::kUnchanged, reason);
}

// Reports code 13 with "leaf: reason" and gives the unchanged outcome.
bool Refuse(const DiskFile& target, const std::string& reason, const COSaveOptions& options) {
  std::string detail(target.Name());
  detail.append(": ").append(reason);
  ReportError(kCOReportArea, kCOReportLevel, kCOReportSaveRefused, detail.c_str());
  return Outcome(options, COSaveState::kUnchanged, platform::FailureReason::Unknown);
}

// Why the existing entry at the target, of `status` (not followed if a link), may not be
// replaced by a save; empty when it may.
std::string ReplaceRefusal(const DiskFile& target, const platform::FileStatus& status,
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
  if (status.links > 1 && !options.replace_linked) {
    // A rename gives the name a new file; the other names would keep the old one, unseen.
    std::string reason = "has ";
    reason.append(std::to_string(status.links));
    reason.append(
        " names (hard links), which a safe save cannot keep as one file: it renames a new file "
        "into this name and the other names keep the old text; copy it to a file of its own "
        "first (cp -p FILE FILE.new && mv FILE.new FILE), or force the save to replace this "
        "name only");
    return reason;
  }
  return {};
}

// Why no safe save can be made in the target's folder; empty when one can. A safe save writes
// the new file beside the old one and renames it over it, which needs a folder this process
// may create files in; nothing is ever written into the old file itself.
std::string FolderRefusal(const DiskFile& target, const platform::Platform& platform) {
  if (platform.MayCreateIn(target.DirectoryPath())) return {};
  std::string reason = "its folder may not be written";
  if (const char* words = platform::FailureWords(platform.LastFailure())) {
    reason.append(" (").append(words).append(")");
  }
  reason.append(
      ": a safe save writes the new file beside the old one and renames it into place, which "
      "needs write access to the folder");
  return reason;
}

// Writes `item` to a new temporary beside the target (unnamed until complete where the system
// allows), gives it the old file's owner and permissions (`existing`, when there was one),
// syncs it, closes it and renames it over the target (`replace`) or to the target's free name,
// then syncs the folder. Everything goes through `directory`. Any failure before the rename
// leaves the target as it was and removes the temporary.
bool SaveThroughTemporary(const COItem* item, const DiskFile& target, bool binary,
                          const platform::FileStatus* existing, bool replace,
                          platform::DirectoryToken directory, const COSaveOptions& options,
                          const platform::Platform& platform) {
  const std::string stem = TemporaryStem(target.Name());
  // The new file starts with the old one's permissions, never wider (the umask may narrow
  // them; MatchPermissions then gives the exact bits).
  const std::uint32_t permissions = existing != nullptr && existing->permissions != 0
                                        ? existing->permissions
                                        : kNewFilePermissions;
  Temporary temporary(platform, directory);
  auto file = std::make_unique<DiskFile>(target.FullPath(), platform);
  if (!temporary.Create(*file, stem, !binary, permissions)) {
    return Fail(target, kCOReportWriterOpen, platform.LastFailure(), options);
  }
  if (existing != nullptr) {
    // A file saved over an existing one keeps its owner and group (so root saving a user's
    // file leaves it the user's) and its access permissions (a private file stays private).
    if (!file->MatchOwner(*existing)) {
      const platform::FailureReason reason = platform.LastFailure();
      if (reason == platform::FailureReason::AccessDenied) {
        return Refuse(target,
                      "belongs to another user or group, and a new file cannot be given to them",
                      options);
      }
      return Fail(target, kCOReportWriteFailed, reason, options);
    }
    if (!file->MatchPermissions(*existing)) {
      return Fail(target, kCOReportWriteFailed, platform.LastFailure(), options);
    }
  }
  DiskFile* const written = file.get();
  auto writer = MakeWriter(std::move(file), binary);
  writer->SetReportName(target.Name());
  COWriteItem(item, *writer);
  if (!writer->Commit()) return Outcome(options, COSaveState::kUnchanged, platform.LastFailure());
  if (!temporary.Name(*written, stem)) {
    return Fail(target, kCOReportWriteFailed, platform.LastFailure(), options);
  }
  if (!writer->Finish()) return Outcome(options, COSaveState::kUnchanged, platform.LastFailure());
  if (!temporary.RenameTo(target.Name(), replace)) {
    return Fail(target, replace ? kCOReportWriteFailed : kCOReportWriterOpen,
                platform.LastFailure(), options);
  }
  if (!platform.SyncDirectoryIn(directory)) {
    const platform::FailureReason reason = platform.LastFailure();
    const std::string detail = COFailureDetail(target.Name(), reason);
    ReportError(kCOReportArea, kCOReportLevel, kCOReportSaveUnconfirmed, detail.c_str());
    return Outcome(options, COSaveState::kUnconfirmed, reason);
  }
  return Outcome(options, COSaveState::kSaved, platform::FailureReason::Unknown);
}

// CreateNew of an empty file: one exclusive creation, which no reader can meet half made.
bool CreateEmpty(const COItem* item, std::unique_ptr<DiskFile> target, bool binary,
                 const COSaveOptions& options, const platform::Platform& platform) {
  if (!target->OpenExclusive(!binary)) {
    return Fail(*target, kCOReportWriterOpen, target->OpenFailure(), options);
  }
  const std::string full_path = target->FullPath();
  auto writer = MakeWriter(std::move(target), binary);
  COWriteItem(item, *writer);
  if (writer->Finish())
    return Outcome(options, COSaveState::kSaved, platform::FailureReason::Unknown);
  const platform::FailureReason reason = platform.LastFailure();
  writer.reset();
  platform.Remove(full_path.c_str());
  return Outcome(options, COSaveState::kUnchanged, reason);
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
  Outcome(options, COSaveState::kUnchanged, platform::FailureReason::Unknown);
  if (encoding != COEncoding::Ascii && encoding != COEncoding::Binary) {
    ReportError(kCOReportArea, kCOReportLevel, kCOReportWriteEncoding, nullptr);
    return false;
  }
  const bool binary = encoding == COEncoding::Binary;
  auto target = std::make_unique<DiskFile>(path, platform);
  if (!target->Valid())
    return Fail(*target, kCOReportWriterOpen, platform::FailureReason::Unknown, options);

  const bool create = options.mode == COWriteMode::CreateNew;
  if (create && (item == nullptr || item->IsNull())) {
    return CreateEmpty(item, std::move(target), binary, options, platform);
  }
  std::unique_ptr<FileLock> lock;
  if (!create && !options.lock_held) {
    FileLockOptions wait;
    wait.wait = options.lock_wait;
    lock = std::make_unique<FileLock>(target->FullPath(), wait, platform);
    // Saving without the lock another editor holds could lose that editor's change.
    if (lock->Failure() == FileLockFailure::kTimedOut) {
      return Refuse(*target, "is locked for editing by " + LockHolderText(lock->Holder()), options);
    }
  }
  OpenedDirectory directory(platform);
  if (!directory.Open(target->DirectoryPath())) {
    const platform::FailureReason reason = platform.LastFailure();
    // A name with no folder to save in (a device such as NUL) is still named for what it is.
    platform::FileStatus named;
    if (!create && platform.LinkStatus(target->FullPath(), named) == 0) {
      const std::string refusal = ReplaceRefusal(*target, named, options, platform);
      if (!refusal.empty()) return Refuse(*target, refusal, options);
    }
    return Fail(*target, kCOReportWriterOpen, reason, options);
  }
  platform::FileStatus status;
  const bool existed =
      !create && platform.LinkStatusIn(directory.token(), target->Name(), status) == 0;
  if (existed) {
    const std::string refusal = ReplaceRefusal(*target, status, options, platform);
    if (!refusal.empty()) return Refuse(*target, refusal, options);
    const std::string folder = FolderRefusal(*target, platform);
    if (!folder.empty()) return Refuse(*target, folder, options);
    RemoveStaleTemporaries(directory.token(), target->Name(), platform);
  }
  return SaveThroughTemporary(item, *target, binary, existed ? &status : nullptr, !create,
                              directory.token(), options, platform);
}

}  // namespace qiv
