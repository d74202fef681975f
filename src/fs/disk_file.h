// DiskFile: one named file or directory on disk and at most one C stream attached to it. It
// answers status queries (each a fresh query), creates one directory level, opens the file in
// the six classic modes or exclusively, and moves blocks, text and single bytes. Every write is
// flushed at once so another reader sees it before Close.
//
// A DiskFile is used by one thread at a time. Its names live in fixed fields of kFieldSize
// bytes; a path whose names do not fit is refused whole (Valid() false), never cut.
#ifndef QIV_FS_DISK_FILE_H_
#define QIV_FS_DISK_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/platform.h"

namespace qiv {

enum class DiskFileMode : unsigned {
  Read = 0,
  Write,
  Append,
  ReadUpdate,
  WriteUpdate,
  AppendUpdate
};

enum class DiskFileKind : int { None = 0, RegularFile = 1, Directory = 2, CharacterDevice = 3 };

class DiskFile {
 public:
  // Size of each name field including its terminating zero byte: at most 256 characters.
  static constexpr std::size_t kFieldSize = 257;

  // The most bytes read from one file: far above any real configuration, low enough that a
  // huge or endless file (a sparse file, one that keeps growing) is refused instead of being
  // held in memory. Open refuses a larger file from its size; reads stop at the limit. A
  // platform that sets a lower bound (Platform::ReadLimit) gets that one instead.
  static constexpr std::uint64_t kMaxReadBytes = 256ull * 1024 * 1024;

  // Takes the names from `path`: backslashes become '/', the path is split at its last '/', an
  // empty directory part is "/" on POSIX when the path begins with its only '/', and is
  // otherwise replaced by the current directory (left empty when that cannot be
  // read or is longer than 255 characters), and the two are joined. On Windows the path is
  // first taken in the form the system resolves it to (Platform::ResolvePath: the full path, a
  // drive-relative or rooted path completed, "." and ".." resolved) and the trailing spaces and
  // dots of each component are dropped, as the system drops them (TrimComponentEnds), so that
  // every query and open names the file the system finds. A null path, or one whose
  // names do not fit the fields, gives an invalid DiskFile. `platform` must outlive the object.
  explicit DiskFile(const char* path, const platform::Platform& platform = platform::Default());
  ~DiskFile();  // closes an attached stream

  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // False when the path's names did not fit the fields; such a DiskFile has empty names,
  // answers every query with false/None and refuses to open or create anything.
  bool Valid() const;

  const char* Name() const;       // the leaf
  const char* Directory() const;  // the directory part, possibly empty
  const char* FullPath() const;   // directory and leaf joined
  // The directory as a path the system takes: Directory(), or "." (the current directory, which
  // could not be read) when that is empty.
  const char* DirectoryPath() const;

  bool Exists();
  DiskFileKind Kind();
  bool IsDirectory();
  bool IsWritable();  // the owner-write bit of an existing entry
  // A fresh status query on FullPath() (a link followed), for a caller that asks several
  // things of one entry at once; true when it succeeded, `record` reset otherwise.
  bool Query(platform::FileStatus& record) const;

  // True when FullPath() is a directory in which this process may create a file, as the system
  // decides for its identity and rights (Platform::MayCreateIn), not as the permission bits
  // suggest: a root-owned 0755 directory takes no file from another user, a 0555 one takes
  // root's, and a Windows folder protected by its access list takes none from a standard user.
  bool AcceptsNewFiles();

  // The most a directory made here may allow: no one but its owner may change it.
  static constexpr std::uint32_t kMaxDirectoryPermissions = 0755;

  // Creates the directory FullPath() (one level). True when it was created; false when
  // something already exists there or the creation failed. The directory gets at most the POSIX
  // access bits DirectoryPermissions(`permissions`), whatever the umask (which may only narrow
  // them); on Windows it inherits its parent's access list.
  bool MakeDirectory(int permissions);

  // The bits MakeDirectory asks the system for: `permissions` within kMaxDirectoryPermissions
  // (group and other write bits and the special bits dropped), or kMaxDirectoryPermissions
  // when none of those bits is asked for (0: the caller leaves the choice to this layer).
  static std::uint32_t DirectoryPermissions(int permissions);

  // Opens FullPath() in `mode` (a DiskFileMode value; larger values are refused) in text or
  // binary mode. Refused while a stream is attached. Only a regular file is opened, without
  // waiting (a FIFO or a device is refused), and a mode that reads refuses a file larger than
  // the read limit (kMaxReadBytes or the platform's lower ReadLimit; OverLimit() then tells). True
  // when the stream is open and its status could be read. When that status query fails the stream
  // stays attached (Close releases it): byte transfers work, block transfers are refused, and Open
  // answers false.
  bool Open(unsigned mode, bool text);

  // Creates a new file for writing: fails if anything (even a dangling link) is at the path,
  // and never follows a link. On success behaves as Open(Write, text).
  bool OpenExclusive(bool text);

  // Takes `stream`, a new file the caller made for writing through the platform (a save's
  // temporary file, made relative to its folder), as OpenExclusive(text) would have opened it;
  // the names stay those of the path given at construction. Refused (false, the stream left to
  // the caller) while a stream is attached or for an invalid DiskFile.
  bool Adopt(std::FILE* stream, bool text);

  // Gives the unnamed file behind the attached stream (from Platform::CreateUnnamedIn) the name
  // `leaf` in `directory`, holding a lock on it until the platform's ReleaseHold(`hold`), as
  // Platform::NameUnnamedIn does. False with no stream.
  bool NameUnnamedIn(platform::DirectoryToken directory, const char* leaf,
                     platform::LockToken& hold);

  // True when a stream was attached and closed cleanly. The stream is detached either way.
  bool Close();

  // Writes `length` bytes; binary mode only. Flushed. False if not all were written or the
  // flush failed; the platform's LastFailure then tells why.
  bool WriteBlock(const void* data, int length);

  // Writes one byte, in any mode. Flushed. False if the write or the flush failed.
  bool PutByte(char byte);

  // Writes `length` bytes of text, in any mode, with one write and one flush. False if not all
  // were written or the flush failed.
  bool PutText(const char* data, int length);

  // Reads up to `length` bytes; binary mode only. The count read, 0 when refused.
  int ReadBlock(void* buffer, int length);

  // The most bytes one NextBlock hands out.
  static constexpr std::size_t kBlockBytes = 64 * 1024;

  // The next bytes of the file, in either mode, read with one block read into storage this
  // DiskFile holds: kBlockBytes of them, or the whole file when it is smaller (the storage is
  // sized to the file's length when it was opened, so a small file costs little memory), fewer
  // only at its end. The read limit is checked once per block. Valid until the next read of any
  // kind, Rewind, Close or the DiskFile's end. Empty at the end of the file, on an error, at the
  // read limit (OverLimit then tells) and with no stream.
  std::string_view NextBlock();

  // The next byte as 0..255; -1 at end of file, on error, past the read limit or with no stream.
  // Cheap: an unlocked one-byte read.
  int GetByte();

  // Goes back to the first byte of the file, as after Open: a reader that looked at the first
  // bytes starts again. False with no stream or when the stream cannot seek (Open only opens
  // regular files, whose streams can).
  bool Rewind();

  // True when the last Open refused a file larger than the read limit (kMaxReadBytes, or the
  // platform's lower ReadLimit) or a read stopped at that limit with bytes still to come.
  bool OverLimit() const { return over_limit_; }

  // True when reading stopped for another reason than the end of the file: the size limit or
  // an error of the stream. A reader that met -1 or 0 asks this to tell the two apart.
  bool ReadFailed() const;

  // Pushes written data to the file and the storage device. False with no stream or on error.
  bool Sync();

  // Gives the open file the access permissions of `reference`, the status of the file it is to
  // replace, as Platform::MatchPermissions does. False with no stream, or as the platform
  // answers.
  bool MatchPermissions(const platform::FileStatus& reference);

  // Gives the open file the owner and group of `reference`, as Platform::MatchOwner does.
  // False with no stream, or when they cannot be given.
  bool MatchOwner(const platform::FileStatus& reference);

  // Why the last Open or OpenExclusive failed, as the platform told it; Unknown when it told
  // nothing more, when the open was refused before reaching the system, or after a success.
  platform::FailureReason OpenFailure() const { return open_failure_; }

  const platform::Platform& platform() const { return platform_; }

 private:
  // Finishes Open/OpenExclusive once the platform handed back `stream` (non-null).
  // `reads`: the mode reads, so the size limit applies.
  bool Attach(std::FILE* stream, bool text, bool reads);

  const platform::Platform& platform_;
  bool valid_ = false;
  char name_[kFieldSize] = {};
  char directory_[kFieldSize] = {};
  char full_path_[kFieldSize] = {};
  std::FILE* stream_ = nullptr;
  bool binary_ = false;  // block transfers allowed: opened in binary mode and confirmed by status
  bool over_limit_ = false;
  platform::FailureReason open_failure_ = platform::FailureReason::Unknown;
  std::uint64_t bytes_read_ = 0;              // taken from the stream since Open
  std::uint64_t read_limit_ = kMaxReadBytes;  // fixed at each Open
  std::uint64_t file_size_ = 0;               // the size the stream's status gave at Open
  std::unique_ptr<char[]> block_;             // NextBlock's storage, block_bytes_ long
  std::size_t block_bytes_ = 0;
};

}  // namespace qiv

#endif  // QIV_FS_DISK_FILE_H_
