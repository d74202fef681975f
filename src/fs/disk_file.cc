// DiskFile: names fixed at construction, fresh status queries, one C stream.
#include "fs/disk_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "fs/path.h"

namespace qiv {
namespace {

// The C open-mode strings of DiskFileMode, binary then text.
constexpr const char* kBinaryModes[] = {"rb", "wb", "ab", "r+b", "w+b", "a+b"};
constexpr const char* kTextModes[] = {"r", "w", "a", "r+", "w+", "a+"};
constexpr unsigned kModeCount = 6;

// The longest current directory taken as the directory part (a 256-byte buffer).
constexpr std::size_t kMaxCurrentDirectory = 255;

// Copies `text` into a field; false (field untouched) when it does not fit.
bool Store(char (&field)[DiskFile::kFieldSize], const std::string& text) {
  if (text.size() >= DiskFile::kFieldSize) return false;
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
  return true;
}

int ReadByte(std::FILE* stream) {
#if defined(_WIN32)
  return _getc_nolock(stream);
#else
  return getc_unlocked(stream);
#endif
}

#if defined(_WIN32)
// The one form of `path` (separators normalised) that the folder tests, the reads and the
// writes all use: the full path as the system resolves it (a drive-relative "Z:cfg", a rooted
// "/cfg", "." and ".." completed and resolved), with the trailing spaces and dots of every
// component dropped, as the system drops them from the last one. A name with no folder part is
// first put below the current directory, as on every system. Unchanged where the system cannot
// resolve it (no current directory to put a bare name below: the caller decides).
std::string SystemForm(std::string path, const platform::Platform& platform) {
  if (path.empty()) return path;
  if (path[0] != '/' && !IsDriveRelative(path) && SplitPath(path).directory.empty()) {
    std::string current;
    if (!platform.CurrentDirectory(current) || current.size() > kMaxCurrentDirectory) {
      return path;
    }
    NormaliseSeparators(current.data(), current.size());
    path = JoinPath(current, path);
  }
  std::string resolved;
  if (platform.ResolvePath(path.c_str(), resolved)) {
    NormaliseSeparators(resolved.data(), resolved.size());
    path = std::move(resolved);
  }
  return TrimComponentEnds(path);
}
#endif

}  // namespace

DiskFile::DiskFile(const char* path, const platform::Platform& platform) : platform_(platform) {
  if (path == nullptr) return;
  std::string copy(path);
  NormaliseSeparators(copy.data(), copy.size());
#if defined(_WIN32)
  // The name the system itself uses: it ignores trailing spaces and dots of a last component, so
  // a status query of "C:/cfg " would find "C:/cfg" while a file below it were looked for in
  // "C:/cfg /"; and it completes "Z:cfg" from the current folder of drive Z.
  copy = SystemForm(std::move(copy), platform_);
#endif
  PathParts parts = SplitPath(copy);
#if !defined(_WIN32)
  // A path whose only separator is the leading one names an entry of the root directory, not
  // one of the current directory (on Windows the system completed it from the current drive).
  if (parts.directory.empty() && !copy.empty() && copy[0] == '/') parts.directory.push_back('/');
#endif
  if (parts.directory.empty()) {
    std::string current;
    if (platform_.CurrentDirectory(current) && current.size() <= kMaxCurrentDirectory) {
      NormaliseSeparators(current.data(), current.size());
      parts.directory = std::move(current);
    }
  }
  std::string full = JoinPath(parts.directory, parts.leaf);
  if (parts.directory.size() >= kFieldSize || parts.leaf.size() >= kFieldSize ||
      full.size() >= kFieldSize) {
    return;  // refused whole: the fields stay empty
  }
  Store(name_, parts.leaf);
  Store(directory_, parts.directory);
  Store(full_path_, full);
  valid_ = true;
}

DiskFile::~DiskFile() { Close(); }

bool DiskFile::Valid() const { return valid_; }
const char* DiskFile::Name() const { return name_; }
const char* DiskFile::Directory() const { return directory_; }
const char* DiskFile::FullPath() const { return full_path_; }
const char* DiskFile::DirectoryPath() const { return directory_[0] != '\0' ? directory_ : "."; }

bool DiskFile::Query(platform::FileStatus& record) const {
  record = platform::FileStatus{};
  if (!valid_) return false;
  return QueryStatus(full_path_, record, platform_) == 0;
}

bool DiskFile::Exists() {
  platform::FileStatus record;
  return Query(record);
}

DiskFileKind DiskFile::Kind() {
  platform::FileStatus record;
  if (!Query(record)) return DiskFileKind::None;
  switch (record.type) {
    case platform::FileType::Regular:
      return DiskFileKind::RegularFile;
    case platform::FileType::Directory:
      return DiskFileKind::Directory;
    case platform::FileType::CharacterDevice:
      return DiskFileKind::CharacterDevice;
    case platform::FileType::Link:
    case platform::FileType::Other:
      break;
  }
  return DiskFileKind::None;
}

bool DiskFile::IsDirectory() { return Kind() == DiskFileKind::Directory; }

bool DiskFile::IsWritable() {
  platform::FileStatus record;
  return Query(record) && record.owner_writable;
}

bool DiskFile::AcceptsNewFiles() {
  if (!IsDirectory()) return false;
  return platform_.MayCreateIn(TrimTrailingSeparator(full_path_).c_str());
}

std::uint32_t DiskFile::DirectoryPermissions(int permissions) {
  const std::uint32_t bits = static_cast<std::uint32_t>(permissions) & kMaxDirectoryPermissions;
  return bits != 0 ? bits : kMaxDirectoryPermissions;
}

bool DiskFile::MakeDirectory(int permissions) {
  if (!valid_) return false;
  platform::FileStatus record;
  if (Query(record)) return false;  // something is already there
  return platform_.MakeDirectory(full_path_, DirectoryPermissions(permissions));
}

bool DiskFile::Attach(std::FILE* stream, bool text, bool reads) {
  stream_ = stream;
  bytes_read_ = 0;
  over_limit_ = false;
  read_limit_ = std::min(kMaxReadBytes, platform_.ReadLimit());
  platform::FileStatus record;
  if (platform_.StreamStatus(stream_, record) != 0) {
    // The stream stays attached for byte transfers and Close; block transfers are refused.
    binary_ = false;
    return false;
  }
  if (reads && record.size > read_limit_) {
    Close();
    over_limit_ = true;
    return false;
  }
  file_size_ = record.size;
  binary_ = !text;
  return true;
}

bool DiskFile::Open(unsigned mode, bool text) {
  open_failure_ = platform::FailureReason::Unknown;
  if (stream_ != nullptr || !valid_) return false;
  platform::FileStatus record;
  Query(record);  // a file that does not exist yet may still be opened for writing
  if (mode >= kModeCount) return false;
  std::FILE* stream = platform_.Open(full_path_, text ? kTextModes[mode] : kBinaryModes[mode]);
  if (stream == nullptr) {
    open_failure_ = platform_.LastFailure();
    return false;
  }
  // Write and Append only write; WriteUpdate empties the file first.
  const bool reads = mode == static_cast<unsigned>(DiskFileMode::Read) ||
                     mode == static_cast<unsigned>(DiskFileMode::ReadUpdate) ||
                     mode == static_cast<unsigned>(DiskFileMode::AppendUpdate);
  return Attach(stream, text, reads);
}

bool DiskFile::OpenExclusive(bool text) {
  open_failure_ = platform::FailureReason::Unknown;
  if (stream_ != nullptr || !valid_) return false;
  platform::FileStatus record;
  Query(record);
  std::FILE* stream = platform_.CreateExclusive(full_path_, text);
  if (stream == nullptr) {
    open_failure_ = platform_.LastFailure();
    return false;
  }
  return Attach(stream, text, false);
}

bool DiskFile::Adopt(std::FILE* stream, bool text) {
  open_failure_ = platform::FailureReason::Unknown;
  if (stream == nullptr || stream_ != nullptr || !valid_) return false;
  return Attach(stream, text, false);
}

bool DiskFile::NameUnnamedIn(platform::DirectoryToken directory, const char* leaf,
                             platform::LockToken& hold) {
  if (stream_ == nullptr || leaf == nullptr) return false;
  return platform_.NameUnnamedIn(stream_, directory, leaf, hold);
}

bool DiskFile::Close() {
  bool closed = false;
  if (stream_ != nullptr) closed = platform_.Close(stream_);
  stream_ = nullptr;
  binary_ = false;
  block_.reset();
  block_bytes_ = 0;
  return closed;
}

bool DiskFile::WriteBlock(const void* data, int length) {
  if (stream_ == nullptr) return false;
  if (!binary_) {
    std::fflush(stream_);
    return false;
  }
  if (length < 0 || (data == nullptr && length > 0)) return false;
  return platform_.Write(stream_, data, static_cast<std::size_t>(length));
}

bool DiskFile::PutByte(char byte) {
  if (stream_ == nullptr) return false;
  return platform_.Write(stream_, &byte, 1);
}

bool DiskFile::PutText(const char* data, int length) {
  if (stream_ == nullptr) return false;
  if (length < 0 || (data == nullptr && length > 0)) return false;
  return platform_.Write(stream_, data, static_cast<std::size_t>(length));
}

int DiskFile::ReadBlock(void* buffer, int length) {
  if (stream_ == nullptr || !binary_ || buffer == nullptr || length <= 0) return 0;
  std::size_t wanted = static_cast<std::size_t>(length);
  if (bytes_read_ >= read_limit_) {
    // One byte more tells a file that ends at the limit from one that goes on.
    if (ReadByte(stream_) >= 0) over_limit_ = true;
    return 0;
  }
  wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, read_limit_ - bytes_read_));
  const std::size_t got = std::fread(buffer, 1, wanted, stream_);
  bytes_read_ += got;
  return static_cast<int>(got);
}

std::string_view DiskFile::NextBlock() {
  if (stream_ == nullptr) return {};
  if (bytes_read_ >= read_limit_) {
    // One byte more tells a file that ends at the limit from one that goes on.
    if (ReadByte(stream_) >= 0) over_limit_ = true;
    return {};
  }
  if (block_ == nullptr) {
    // The whole of a small file and one byte more, so that its end is met by the next read
    // without a second block; a file that grew since it was opened is still read whole, in
    // blocks of this size.
    const std::uint64_t whole = file_size_ + 1;
    block_bytes_ = whole < kBlockBytes ? static_cast<std::size_t>(whole) : kBlockBytes;
    if (block_bytes_ < 256) block_bytes_ = 256;
    block_.reset(new char[block_bytes_]);
  }
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(block_bytes_, read_limit_ - bytes_read_));
  const std::size_t got = std::fread(block_.get(), 1, wanted, stream_);
  bytes_read_ += got;
  return std::string_view(block_.get(), got);
}

int DiskFile::GetByte() {
  if (stream_ == nullptr) return -1;
  const int c = ReadByte(stream_);
  if (c < 0) return c;
  if (++bytes_read_ > read_limit_) {
    over_limit_ = true;
    return -1;
  }
  return c;
}

bool DiskFile::Rewind() {
  if (stream_ == nullptr || std::fseek(stream_, 0, SEEK_SET) != 0) return false;
  bytes_read_ = 0;
  over_limit_ = false;
  return true;
}

bool DiskFile::ReadFailed() const {
  return over_limit_ || (stream_ != nullptr && std::ferror(stream_) != 0);
}

bool DiskFile::Sync() {
  if (stream_ == nullptr) return false;
  return platform_.Sync(stream_);
}

bool DiskFile::MatchPermissions(const platform::FileStatus& reference) {
  if (stream_ == nullptr) return false;
  return platform_.MatchPermissions(stream_, reference);
}

bool DiskFile::MatchOwner(const platform::FileStatus& reference) {
  if (stream_ == nullptr) return false;
  return platform_.MatchOwner(stream_, reference);
}

}  // namespace qiv
