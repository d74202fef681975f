// Plain-text path rules shared by every file operation: separator normalisation, splitting a
// path into directory and leaf, joining them again, trimming a trailing separator, and the one
// status query every caller goes through. The rules are text only and hold on every system
// (drive-letter forms such as "C:/data/" are handled the same way everywhere).
#ifndef QIV_FS_PATH_H_
#define QIV_FS_PATH_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace qiv {

// Replaces every backslash among the first `length` bytes of `text` with a forward slash, in
// place; nothing else changes (doubled separators stay doubled). Null `text` is a no-op.
void NormaliseSeparators(char* text, std::size_t length);

// The directory part (the text before the last separator) and the leaf (the text after it);
// either may be empty. Without a separator the directory is empty and the leaf is the whole
// path. So "C:/" gives "C:" and "", and "C:/data//x" gives "C:/data/" and "x".
struct PathParts {
  std::string directory;
  std::string leaf;
};

// The name Windows gives each component of a path whose separators are already forward
// slashes: trailing spaces and dots are dropped from every component but "." and "..", as the
// system drops them from the last one ("C:/cfg /units.cfg " gives "C:/cfg/units.cfg"). A
// component of only spaces and dots other than "." and ".." becomes empty. The file layer
// applies it on Windows, so folder tests, reads and writes all name the same file.
std::string TrimComponentEnds(std::string_view normalised);

// Whether `byte` is a control character: one of the C0 controls (below the space, 0x20) or DEL
// (0x7F). Names that the library takes from outside and places in a path refuse them.
inline bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Whether Windows can use `name` as the name of a folder it creates: not empty, no control
// byte and none of < > : " / \ | ? *, no trailing space or dot, and not a device name (CON,
// PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any case, alone or before a dot). A text rule,
// the same on every system.
bool IsWindowsFolderName(std::string_view name);

// Whether `path` is drive-relative in the Windows sense: a drive letter and a colon not followed
// by a separator ("Z:cfg", "Z:"), naming a place relative to that drive's current folder.
bool IsDriveRelative(std::string_view path);

// Splits a path whose separators are already forward slashes.
PathParts SplitPath(std::string_view normalised);

// An empty directory yields the leaf alone; a directory ending in '/' or a leaf starting with
// '/' are put side by side; otherwise one '/' goes between them.
std::string JoinPath(std::string_view directory, std::string_view leaf);

// Drops one trailing '/' from a path longer than 2 characters unless a colon precedes it: "ab/"
// gives "ab", "x//" gives "x/", while "a/", "//" and "C:/" stay as they are.
std::string TrimTrailingSeparator(std::string_view path);

// Fills `record` with the status of `path` (trailing separator trimmed first). Returns 0 on
// success, nonzero on failure (including a null path).
int QueryStatus(const char* path, platform::FileStatus& record, const platform::Platform& p);

}  // namespace qiv

#endif  // QIV_FS_PATH_H_
