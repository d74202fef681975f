// The three configuration files the library reads (product.cfg, units.cfg and the user's file)
// examined as an administrator needs: where each is, whether it exists and can be read, its
// encoding, and every mistake in it with its file, line and column, in the words of what the
// library then does. Nothing is created or changed.
#ifndef QIV_TOOLS_COMMANDS_CONFIG_FILES_H_
#define QIV_TOOLS_COMMANDS_CONFIG_FILES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/co_file.h"
#include "commands/resolution.h"
#include "fs/own_file.h"

namespace qiv::tool {

// One file as found: `path` is the operating system's form (slashes on POSIX systems), empty
// when the library forms no path for it here.
struct FileState {
  std::string role;  // "product.cfg", "units.cfg" or "user file"
  std::string path;
  bool exists = false;
  bool readable = false;
  std::string encoding;  // "text" or "binary"; empty when the file was not read
  std::string state;     // one line for people: what the library makes of the file
  // Who owns the file and its permission bits, where it exists and the system keeps them:
  // the account's name (empty when it has none), its id (-1: not kept) and "0644" (empty).
  std::string owner;
  long long owner_id = -1;
  std::string mode;
};

// One mistake: the file (as in FileState::path), where in it (line and column in the text
// encoding, the byte in the binary one; not known for the file as a whole), a stable code for
// scripts (the list is in the manual page), and what is wrong and what the library does about
// it.
struct Finding {
  std::string file;
  FilePosition position;
  std::string code;
  std::string message;
  // For a grammar message: the composite still open where it arose and the reader's hint at the
  // likely mistake; each empty when the reader gave none.
  std::string composite = {};
  std::string hint = {};
};

struct Diagnosis {
  std::vector<FileState> files;
  std::vector<Finding> problems;
};

// The most bytes the library reads of units.cfg and of product.cfg: a larger one is not read.
inline constexpr std::uint64_t kProductFileMaxBytes = kMaxSharedFileBytes;

// Examines the product configuration directory and the three files of `resolution`, by the
// rules the library reads them by: units.cfg and product.cfg only when owned by root, by the
// directory's owner or by this user, not writable by every user and at most
// kProductFileMaxBytes; a symbolic link at one of the three names only when the link is this
// user's or root's; the folders below the home directory only when they are this user's and
// not writable by every user. A state the library still reads but someone else could use (a
// file or folder its group may write) is a problem whose message begins with "warning: ".
Diagnosis DiagnoseFiles(Resolution& resolution);

// What is wrong with `value` as a preferred-unit position of class `class_index` ("12 is out of
// range ...", "a unit name where a position belongs ..."), in terms of what the library reads;
// nullopt when it is a whole number naming a unit of the class.
std::optional<std::string> PositionProblem(int class_index, std::string_view value);

// The grammar message as a line's tail: "expected string (byte 0 inside a text)".
std::string GrammarMessageText(const GrammarMessage& message);

// The line shown below a message's line, after a line feed and `indent`: the open composite and
// the hint, where the reader gave them ("in composite \"A\"; hint: ..."); empty when it gave
// neither.
std::string GrammarNoteLine(std::string_view composite, std::string_view hint,
                            std::string_view indent);

// The same as JSON members, each with a leading comma: ,"composite":S and ,"hint":S where given.
std::string GrammarNoteMembers(std::string_view composite, std::string_view hint);

// "owner root (uid 0), mode 0644" for a file's owner and permission bits; empty where the
// system keeps neither.
std::string AccessText(const FileState& file);

// "alice (uid 1000)" for the account `id`, or "uid 1000" for an account without a name.
std::string OwnerText(long long id);

// After a save of `path` that worked: where the file belongs to a user other than the one
// running the tool (root saving another user's file), prints on standard error one note
// "qivunits: note: saved FILE, owned by alice (uid 1000): the file keeps its owner, group and
// mode". Prints nothing otherwise, and nothing where the system keeps no owner per file.
void NoteSavedOwner(const std::string& path);

// Why the library refuses to read the user file at `path` (it is not the user's own: another
// user owns it, or others may write it), with what to run to repair it; nullopt when it is
// the user's own.
std::optional<std::string> UserFileRefusal(const std::string& path);

// A symbolic link where a file belongs that leads to no regular file: the library can neither
// read the file through it nor create the file at its name.
enum class LinkFault {
  kNone,         // no link at the path, or a link to something that is not a directory
  kBroken,       // a link to nothing that exists
  kLoop,         // a loop of links, which never reaches a file
  kDirectory,    // a link to a directory
  kUnreachable,  // a link whose target cannot be looked up for another reason
};

// What is at `path` in those terms; kNone for an empty path.
LinkFault LinkFaultAt(const std::string& path);

// "is a symbolic link to a file that does not exist" and the like; empty for kNone.
std::string LinkFaultText(LinkFault fault);

// Why the library can use no user file at `path` because of what is at its name, with what to
// run to repair it: a symbolic link the library does not follow (one owned by someone other
// than this user and root, named with its owner), a link that leads to no regular file, or
// something that is not a regular file (a FIFO, a device or a socket, named with its owner).
// nullopt when nothing, a regular file or a directory is at the name.
std::optional<std::string> UserFileEntryProblem(const std::string& path);

// `path` as one word of a POSIX shell command line: as it is when it holds only letters,
// digits and "/._-+:@%,", otherwise in single quotes.
std::string ShellWord(const std::string& path);

}  // namespace qiv::tool

#endif  // QIV_TOOLS_COMMANDS_CONFIG_FILES_H_
