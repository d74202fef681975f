// co show, check, get, set and convert: composite-object files for people. Reading commands
// never write; set and convert save with the library's safe save.
#include <fmt/core.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "co/io/file.h"
#include "co/item.h"
#include "commands.h"
#include "commands/co_file.h"
#include "commands/config_files.h"
#include "commands/edit_lock.h"
#include "commands/report_words.h"
#include "commands/suggest.h"
#include "config/user_config.h"
#include "env/user_identity.h"
#include "fs/disk_file.h"
#include "fs/file_lock.h"
#include "fs/path.h"
#include "platform/platform.h"
#include "tool.h"
#include "units/catalogue.h"

namespace qiv::tool {
namespace {

// Paths up to the file layer's limit are shown whole; longer ones are shortened.
constexpr std::size_t kLongestPathShown = 300;

// Prints the error line for a file that could not be loaded; kExitOk when it was.
int LoadError(const std::string& path, const LoadedFile& file) {
  if (file.status == LoadStatus::kLoaded) return kExitOk;
  return FailWith(kExitInvalid, LoadStatusCode(file.status), "{}: {}",
                  Shown(path, kLongestPathShown), LoadProblemText(file));
}

// "FILE:3:14: expected string (byte 0 inside a text)".
std::string MessageLine(const std::string& path, const LoadedFile& file,
                        const GrammarMessage& message) {
  return fmt::format("{}:{}: {}{}", Printable(path), PositionText(file, message.offset),
                     message.warning ? "warning: " : "", GrammarMessageText(message));
}

// MessageLine with the line of the open composite and the hint below it, for check.
std::string MessageLines(const std::string& path, const LoadedFile& file,
                         const GrammarMessage& message) {
  return MessageLine(path, file, message) + GrammarNoteLine(message.composite, message.hint, "  ");
}

// Whether the file was read whole and without grammar messages.
bool Clean(const LoadedFile& file) { return file.good && file.messages.empty(); }

// One line naming what is wrong with a file that loaded with messages or unreadable input.
std::string Trouble(const std::string& path, const LoadedFile& file) {
  if (file.messages.empty()) return fmt::format("{}: input cannot be read to its end", path);
  std::string line = MessageLine(path, file, file.messages.front());
  if (file.messages.size() > 1) line += fmt::format(" (and {} more)", file.messages.size() - 1);
  return line;
}

// Saves with the library's safe save under the caller's `lock` of `path`; --force also saves
// over a read-only file and over one name of a file with several. Prints the error line and
// gives kExitInvalid on failure; after a save of another user's file (by root), a note.
int Save(const COItem* item, const std::string& path, COEncoding encoding, const FileLock& lock,
         bool force) {
  COSaveOptions options;
  options.lock_held = lock.Held();
  options.replace_read_only = force;
  options.replace_linked = force;
  const int code = SaveAndTell(item, path, encoding, options);
  if (code == kExitOk) NoteSavedOwner(path);
  return code;
}

// An edit reads and saves a file under its lock, so that concurrent editors never lose each
// other's change; gives kExitOk when the loaded file is locked.
int CheckLocked(const std::string& path, const LoadedFile& file, const FileLock& lock) {
  if (file.status != LoadStatus::kLoaded || lock.Held()) return kExitOk;
  platform::FileStatus status;
  if (platform::Default().LinkStatus(path.c_str(), status) == 0 &&
      status.type == platform::FileType::Link) {
    return Fail(kExitInvalid,
                "{}: is a symbolic link; edit the file it names instead; nothing "
                "written",
                Printable(path));
  }
  return Fail(kExitInvalid, "{}: cannot be locked for editing; nothing written", Printable(path));
}

// Refuses a save that would lose data: items no encoding carries always, items the text
// encoding cannot carry unless forced (then they are only named). Gives kExitOk to go on.
int CheckCarried(const COItem* item, COEncoding encoding, bool force) {
  const ProblemList too_long = LengthProblems(item);
  for (const ItemProblem& p : too_long.listed)
    fmt::print(stderr, "qivunits: {}: {}\n", p.item, p.reason);
  if (too_long.total > 0) {
    return Fail(kExitInvalid, "{} item(s) too long for either encoding; nothing written",
                too_long.total);
  }
  if (encoding != COEncoding::Ascii) return kExitOk;
  const ProblemList problems = TextEncodingProblems(item);
  if (problems.total == 0) return kExitOk;
  for (const ItemProblem& p : problems.listed) {
    fmt::print(stderr, "qivunits: {}{}: {}\n", force ? "warning: " : "", p.item, p.reason);
  }
  if (problems.listed.size() < problems.total) {
    fmt::print(stderr, "qivunits: ... and {} more\n", problems.total - problems.listed.size());
  }
  if (force) return kExitOk;
  return Fail(kExitInvalid,
              "the text encoding cannot carry {} item(s); nothing written (--force writes "
              "anyway)",
              problems.total);
}

// Refuses to save over what could not be read (it would be lost) unless forced.
int CheckReadWhole(const std::string& path, const LoadedFile& file, bool force) {
  if (Clean(file)) return kExitOk;
  if (force) {
    Warn("{}", Trouble(path, file));
    return kExitOk;
  }
  return Fail(kExitInvalid, "{}; saving would drop what was not read (--force saves anyway)",
              Trouble(path, file));
}

// The findings of check as one JSON object.
void PrintCheckJson(const FileOptions& o, const LoadedFile& file) {
  std::string messages;
  for (const GrammarMessage& message : file.messages) {
    messages += fmt::format(
        "{}{{\"code\":{},\"severity\":{}{},\"message\":{}{}}}", messages.empty() ? "" : ",",
        JsonString(GrammarMessageCode(message)), message.warning ? "\"warning\"" : "\"error\"",
        PositionMembers(PositionAt(file, message.offset)), JsonString(GrammarMessageText(message)),
        GrammarNoteMembers(message.composite, message.hint));
  }
  const ItemCounts counts = CountItems(file.item.get());
  fmt::print(
      "{{\"file\":{},\"encoding\":{},\"read_whole\":{},\"messages\":[{}],\"holds_item\":{},"
      "\"composites\":{},\"attributes\":{}}}\n",
      JsonString(o.file), JsonString(EncodingName(file.encoding)), file.good, messages,
      !file.item->IsNull(), counts.composites, counts.attributes);
  JsonPrinted();
}

// "3 grammar message(s)", "1 warning(s)" or both, for check's summary line.
std::string MessageCounts(const LoadedFile& file) {
  std::size_t warnings = 0;
  for (const GrammarMessage& message : file.messages) warnings += message.warning ? 1 : 0;
  const std::size_t errors = file.messages.size() - warnings;
  if (warnings == 0) return fmt::format("{} grammar message(s)", errors);
  if (errors == 0) return fmt::format("{} warning(s)", warnings);
  return fmt::format("{} grammar message(s) and {} warning(s)", errors, warnings);
}

// A dotted path of non-empty names, as the library's paths are; prints the usage error.
bool ValidPath(const std::string& path) {
  bool ok = !path.empty() && path.size() <= COItem::kMaxPathLength && path.front() != '.' &&
            path.back() != '.' && path.find("..") == std::string::npos;
  if (!ok) {
    Fail(kExitUsage, "PATH '{}' is not a dotted path of names (at most {} characters)",
         Printable(path), COItem::kMaxPathLength);
  }
  return ok;
}

// Whether the dotted `path` goes on below a first name `name`: "Units.LENGTH" for "Units".
bool BeginsWithName(std::string_view path, std::string_view name) {
  return path.size() > name.size() && path.compare(0, name.size(), name) == 0 &&
         path[name.size()] == '.';
}

// The error line for a path that names nothing, with a hint when it starts with the top
// item's own name (paths are relative to the top item).
int NotFound(const LoadedFile& file, const std::string& o_file, const std::string& path) {
  const std::string_view top = file.item->Name();
  if (!file.item->IsNull() && BeginsWithName(path, top) &&
      !file.item->Find(path.substr(top.size() + 1))->IsNull()) {
    return Fail(kExitInvalid,
                "{}: no item at '{}' (paths are relative to the top item '{}': "
                "try '{}')",
                Printable(o_file), Printable(path), Printable(top),
                Printable(path.substr(top.size() + 1)));
  }
  return Fail(kExitInvalid, "{}: no item at '{}'", Printable(o_file), Printable(path));
}

// Paths are relative to the top item. A new path whose first name is the top item's own name
// would make a composite of that name inside it, which is never what is meant (units.cfg and
// "Units.LENGTH"); it is refused with the path meant.
int RefuseTopName(const COItem* top, const FileOptions& o) {
  const std::string_view name = top->Name();
  if (!BeginsWithName(o.path, name) || !top->Find(name)->IsNull()) return kExitOk;
  const std::string meant = o.path.substr(name.size() + 1);
  return Fail(kExitInvalid,
              "{}: paths are relative to the top item '{}', so '{}' would make a composite '{}' "
              "inside it; the path meant is '{}' (qivunits co set {} {} VALUE)",
              Printable(o.file), Printable(name), Printable(o.path), Printable(name),
              Printable(meant), ShellWord(o.file), ShellWord(meant));
}

// The library reads a preferred unit at "CLASS" below the top composite "Units" of units.cfg
// and at "Units.CLASS" below the top of a user file, as a position. Such a value must name a
// unit of a catalogue class: a unit name is stored as its position (with a note), and anything
// else the library would misread is refused. Gives kExitOk to go on.
int CheckPreference(const COItem* top, const std::string& path, std::string& value) {
  std::string name;
  if (top->Name() == "Units" && path.find('.') == std::string::npos) {
    name = path;
  } else if (path.rfind("Units.", 0) == 0 && path.find('.', 6) == std::string::npos) {
    name = path.substr(6);
  } else {
    return kExitOk;
  }
  int c = 0;
  while (c < kUnitClassCount && name != UnitClassName(c)) ++c;
  if (c == kUnitClassCount) {
    return Fail(kExitInvalid,
                "'{}' is not a unit class{}: the library never reads a preference there",
                Shown(name), ClassHint(name));
  }
  for (int u = 0; u < UnitCount(c); ++u) {
    if (value == UnitName(c, u)) {
      fmt::print(stderr, "qivunits: note: {} stored as position {} ({}), as the library reads it\n",
                 UnitClassName(c), u, Shown(value));
      value = std::to_string(u);
      return kExitOk;
    }
  }
  if (auto problem = PositionProblem(c, value)) {
    return Fail(kExitInvalid, "{}: {}; nothing written", UnitClassName(c), *problem);
  }
  return kExitOk;
}

// Whether the dotted `path` in a file whose top item is `top` is where the library reads a
// preferred unit, or a composite holding them: "CLASS" in units.cfg, "Units" or "Units.CLASS"
// in a user file.
bool IsPreferencePath(const COItem* top, const std::string& path) {
  if (top->Name() == "Units") return true;
  return path == "Units" || path.rfind("Units.", 0) == 0;
}

// After a save that changed a preference: running applications keep what they read.
void NoteRestart(const COItem* top, const std::string& path) {
  if (!IsPreferencePath(top, path)) return;
  fmt::print(
      "note: running applications read preferences when they start; restart them to use this "
      "change\n");
}

// The top item a file that holds no item gets from co set: "UserConfig" for the current
// user's file (its leaf name is the user's file name), "Units" for units.cfg, otherwise the
// name given by --top. --top may name the top item of any file, but must agree with an item
// that is there and with units.cfg's "Units", the only top item the library reads there.
// Makes the top composite in `file.item` when the file holds no item; prints the error line
// and gives kExitInvalid when there is no name or --top disagrees, kExitOk to go on.
int MakeOrCheckTop(const FileOptions& o, LoadedFile& file, bool missing) {
  std::string normalised = o.file;
  NormaliseSeparators(normalised.data(), normalised.size());
  const std::string leaf = SplitPath(normalised).leaf;
  COItem* top = file.item.get();
  if (!top->IsNull()) {
    if (o.top.empty() || top->Name() == o.top) return kExitOk;
    return Fail(kExitInvalid, "{}: the top item is '{}', not '{}' (--top); nothing written",
                Printable(o.file), Printable(top->Name()), Printable(o.top));
  }
  std::string name = o.top;
  if (leaf == "units.cfg") {
    if (!name.empty() && name != "Units") {
      return Fail(kExitInvalid,
                  "{}: the library reads units.cfg only through a top composite 'Units', not "
                  "'{}' (--top); nothing written",
                  Printable(o.file), Printable(name));
    }
    name = "Units";
  } else if (name.empty() && leaf == QIVUserFileName(UserName(), UserNameHash())) {
    name = "UserConfig";  // as the library makes the tree of an empty user file
  }
  if (name.empty()) {
    return Fail(kExitInvalid,
                "{}: {}; give the name of the top composite to make with --top NAME; nothing "
                "written",
                Printable(o.file),
                missing ? "does not exist yet" : "holds no item (an empty file)");
  }
  COItemOwner made = COCreateItem(COItemKind::Composite);
  made->SetName(name.c_str());
  file.item = std::move(made);
  return kExitOk;
}

}  // namespace

int RunCoShow(const FileOptions& o) {
  LoadedFile file = LoadCoFile(o.file);
  if (int code = LoadError(o.file, file)) return code;
  if (o.json) {
    fmt::print("{}\n", RenderJson(file.item.get()));
    JsonPrinted();
  } else {
    RenderText(file.item.get(),
               [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); });
  }
  if (!Clean(file)) return Fail(kExitInvalid, "{}", Trouble(o.file, file));
  return kExitOk;
}

int RunCoCheck(const FileOptions& o) {
  LoadedFile file = LoadCoFile(o.file);
  if (int code = LoadError(o.file, file)) return code;
  if (o.json) {
    PrintCheckJson(o, file);
    if (Clean(file)) return kExitOk;
    return Fail(kExitInvalid, "{}: {}{}", Printable(o.file), MessageCounts(file),
                file.good ? "" : "; input cannot be read to its end");
  }
  for (const GrammarMessage& message : file.messages) {
    fmt::print("{}\n", MessageLines(o.file, file, message));
  }
  if (!file.messages.empty() || !file.good) {
    return Fail(kExitInvalid, "{}: {}{}", Printable(o.file), MessageCounts(file),
                file.good ? "" : "; input cannot be read to its end");
  }
  const ItemCounts counts = CountItems(file.item.get());
  if (file.item->IsNull()) {
    fmt::print("{}: ok, {} encoding, holds no item\n", Printable(o.file),
               EncodingName(file.encoding));
  } else {
    fmt::print("{}: ok, {} encoding, {} composite(s), {} attribute(s)\n", Printable(o.file),
               EncodingName(file.encoding), counts.composites, counts.attributes);
  }
  return kExitOk;
}

int RunCoGet(const FileOptions& o) {
  LoadedFile file = LoadCoFile(o.file);
  if (int code = LoadError(o.file, file)) return code;
  const COItem* found = file.item->Find(o.path);
  if (found->IsNull()) return NotFound(file, o.file, o.path);
  if (o.json) {
    fmt::print("{}\n", RenderJson(found));
    JsonPrinted();
  } else if (found->IsComposite()) {
    fmt::print("{}", RenderText(found));
  } else {
    const std::string_view value = static_cast<const COAttribute*>(found)->Value();
    std::fwrite(value.data(), 1, value.size(), stdout);
    std::fputc('\n', stdout);
  }
  if (!Clean(file)) return Fail(kExitInvalid, "{}", Trouble(o.file, file));
  return kExitOk;
}

int RunCoSet(const FileOptions& o) {
  if (!ValidPath(o.path)) return kExitUsage;
  const FileLock lock(o.file.c_str(), EditLockOptions(o.file, o.wait));
  if (int code = LockWaitFailure(o.file, lock, o.wait)) return code;
  LoadedFile file = LoadCoFile(o.file);
  // --create: a missing FILE is made as a file in the text encoding that holds no item yet; its
  // top composite comes from MakeOrCheckTop, and the save creates it exclusively.
  const bool creating = o.create && file.status == LoadStatus::kMissing;
  if (creating) {
    file.status = LoadStatus::kLoaded;
    file.good = true;
    file.encoding = COEncoding::Ascii;
  } else if (file.status == LoadStatus::kMissing) {
    return FailWith(kExitInvalid, LoadStatusCode(file.status),
                    "{}: no such file (--create makes it); nothing written",
                    Shown(o.file, kLongestPathShown));
  }
  if (int code = LoadError(o.file, file)) return code;
  if (!creating) {
    if (int code = CheckLocked(o.file, file, lock)) return code;
  }
  if (int code = CheckReadWhole(o.file, file, o.force)) return code;
  if (int code = MakeOrCheckTop(o, file, creating)) return code;
  COItem* top = file.item.get();
  if (!top->IsComposite()) {
    return Fail(kExitInvalid, "{}: the top item is an attribute, not a composite",
                Printable(o.file));
  }
  const COItem* found = top->Find(o.path);
  if (found->IsNull()) {
    if (int code = RefuseTopName(top, o)) return code;
  }
  std::string value = o.value;
  if (int code = CheckPreference(top, o.path, value)) return code;
  if (found->IsComposite()) {
    return Fail(kExitInvalid, "{}: '{}' is a composite, not an attribute", Printable(o.file),
                Printable(o.path));
  }
  if (found->IsNull() && !top->AddPath(o.path.c_str())) {
    return Fail(kExitInvalid, "{}: '{}' runs through an attribute", Printable(o.file),
                Printable(o.path));
  }
  if (!top->SetString(value.c_str(), o.path.c_str())) {
    return Fail(kExitInvalid, "{}: cannot store at '{}'", Printable(o.file), Printable(o.path));
  }
  if (int code = CheckCarried(top, file.encoding, o.force)) return code;
  int code = kExitOk;
  if (creating) {
    COSaveOptions options;
    options.mode = COWriteMode::CreateNew;
    code = SaveAndTell(top, o.file, file.encoding, options);
    if (code == kExitOk)
      fmt::print("{}: created with top item '{}'\n", Printable(o.file), Printable(top->Name()));
  } else {
    code = Save(top, o.file, file.encoding, lock, o.force);
  }
  if (code == kExitOk) NoteRestart(top, o.path);
  return code;
}

int RunCoUnset(const FileOptions& o) {
  if (!ValidPath(o.path)) return kExitUsage;
  const FileLock lock(o.file.c_str(), EditLockOptions(o.file, o.wait));
  if (int code = LockWaitFailure(o.file, lock, o.wait)) return code;
  LoadedFile file = LoadCoFile(o.file);
  if (int code = LoadError(o.file, file)) return code;
  if (int code = CheckLocked(o.file, file, lock)) return code;
  if (int code = CheckReadWhole(o.file, file, o.force)) return code;
  COItem* top = file.item.get();
  COItem* found = top->IsComposite() ? top->Find(o.path) : CONullItem::Instance();
  if (found->IsNull()) return NotFound(file, o.file, o.path);
  COItem* parent = found->Parent();
  if (parent == nullptr || !parent->RemoveChild(found)) {
    return Fail(kExitInvalid, "{}: '{}' cannot be removed", Printable(o.file), Printable(o.path));
  }
  const COItemOwner removed(found);
  if (int code = CheckCarried(top, file.encoding, o.force)) return code;
  const int code = Save(top, o.file, file.encoding, lock, o.force);
  if (code != kExitOk) return code;
  fmt::print("{}: removed '{}'\n", Printable(o.file), Printable(o.path));
  NoteRestart(top, o.path);
  return kExitOk;
}

int RunCoConvert(const FileOptions& o) {
  // OUT is locked before IN is read, so that converting a file onto itself, or onto a file
  // another editor is changing, loses nothing. A missing OUT has nothing to lose.
  const FileLock lock(o.out.c_str(), EditLockOptions(o.out, o.wait));
  if (int code = LockWaitFailure(o.out, lock, o.wait)) return code;
  LoadedFile file = LoadCoFile(o.file);
  if (int code = LoadError(o.file, file)) return code;
  if (int code = CheckReadWhole(o.file, file, o.force)) return code;
  const COEncoding to = o.to == "binary" ? COEncoding::Binary : COEncoding::Ascii;
  if (int code = CheckCarried(file.item.get(), to, o.force)) return code;
  if (DiskFile out(o.out.c_str()); out.Valid() && out.IsDirectory()) {
    return Fail(kExitInvalid, "cannot save {}: it is a directory; OUT names the file to write",
                Printable(o.out));
  }
  return Save(file.item.get(), o.out, to, lock, o.force);
}

}  // namespace qiv::tool
