#include "commands/config_files.h"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unordered_map>

#if !defined(_WIN32)
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#endif

#include "co/io/reader.h"
#include "co/io/token.h"
#include "co/item.h"
#include "co/number_text.h"
#include "commands/catalogue_lookup.h"
#include "commands/suggest.h"
#include "config/report_codes.h"
#include "env/product_environment.h"
#include "fs/disk_file.h"
#include "fs/own_file.h"
#include "fs/path.h"
#include "platform/platform.h"
#include "tool.h"
#include "units/catalogue.h"

namespace qiv::tool {
namespace {

constexpr std::uint32_t kOthersWrite = 0002;
constexpr std::uint32_t kGroupWrite = 0020;
constexpr std::uint32_t kSticky = 01000;
constexpr long long kRootId = 0;

// The id of the user running the tool, as the owner of a file names it; -1 where the system
// keeps no owner per file.
long long SelfId() {
#if defined(_WIN32)
  return -1;
#else
  return static_cast<long long>(geteuid());
#endif
}

// The name of the account `id`; empty when the system names none.
std::string AccountName(long long id) {
#if defined(_WIN32)
  static_cast<void>(id);
  return {};
#else
  const struct passwd* entry = getpwuid(static_cast<uid_t>(id));
  return entry != nullptr && entry->pw_name != nullptr ? std::string(entry->pw_name)
                                                       : std::string();
#endif
}

// "user daemon (uid 1)", or "uid 1" for an account without a name.
std::string AccountText(long long id) {
  const std::string name = AccountName(id);
  return name.empty() ? fmt::format("uid {}", id)
                      : fmt::format("user {} (uid {})", Printable(name), id);
}

// "group staff (gid 50)", or "gid 50" for a group without a name.
std::string GroupText(long long id) {
  std::string name;
#if !defined(_WIN32)
  const struct group* entry = getgrgid(static_cast<gid_t>(id));
  if (entry != nullptr && entry->gr_name != nullptr) name = entry->gr_name;
#endif
  return name.empty() ? fmt::format("gid {}", id)
                      : fmt::format("group {} (gid {})", Printable(name), id);
}

// The members of the group of an entry with status `status`, as the subject of a sentence.
std::string GroupMembersText(const platform::FileStatus& status) {
  return status.group >= 0 ? "the members of " + GroupText(status.group)
                           : std::string("the members of its group");
}

// What to run to remove `what` ("it", "the link"), the entry at `path` owned by `owner`: the
// user's own entry themselves, another's through its owner or an administrator (in a sticky
// folder no one else may).
std::string RemoveFix(const std::string& path, long long owner, std::string_view what = "it") {
  if (owner < 0 || owner == SelfId()) {
    return fmt::format("remove {} (rm {})", what, ShellWord(path));
  }
  return fmt::format("have its owner or an administrator remove {} (rm {})", what, ShellWord(path));
}

// The owner of the symbolic link at `path` when the library does not follow it: a link is
// followed only when this user or root owns it. nullopt when no such link is there.
std::optional<long long> UnfollowedLinkOwner(const std::string& path) {
  platform::FileStatus status;
  if (path.empty() || platform::Default().LinkStatus(path.c_str(), status) != 0 ||
      status.type != platform::FileType::Link) {
    return std::nullopt;
  }
  if (status.owner < 0 || status.owner == kRootId || status.owner == SelfId()) return std::nullopt;
  return status.owner;
}

// The problem line for a link at `path` owned by `owner` that the library does not follow,
// with `consequence`, what the library does then.
std::string UnfollowedLinkText(const std::string& path, long long owner,
                               std::string_view consequence) {
  return fmt::format(
      "is a symbolic link owned by {}, not by you or root: the library does not follow it; {}; "
      "fix: {}",
      OwnerText(owner), consequence, RemoveFix(path, owner, "the link"));
}

// The problem line for something that is not a regular file at `path` (a FIFO, a device or a
// socket), with `consequence`, its owner when it is not this user, and the fix.
std::string NotRegularText(const std::string& path, std::string_view consequence) {
  platform::FileStatus status;
  const long long owner = platform::Default().Status(path.c_str(), status) == 0 ? status.owner : -1;
  return fmt::format(
      "{}; {}{}; fix: {}", LoadStatusText(LoadStatus::kNotRegular), consequence,
      owner >= 0 && owner != SelfId() ? "; it belongs to " + AccountText(owner) : std::string(),
      RemoveFix(path, owner));
}

// Notes the owner and permission bits of the existing entry at `path`.
void NoteAccess(FileState& state, const std::string& path) {
  platform::FileStatus status;
  if (platform::Default().Status(path.c_str(), status) != 0) return;
  if (status.owner >= 0) {
    state.owner_id = status.owner;
    state.owner = AccountName(status.owner);
  }
  if (status.permissions != 0 || status.owner >= 0) {
    state.mode = fmt::format("{:04o}", status.permissions);
  }
}

// What the library does with a user file behind a link that leads to no regular file, and what
// the link should name instead.
constexpr const char* kUserLinkConsequence =
    "the library reads nothing from it and cannot create the file";
constexpr const char* kUserLinkTarget = "your own file";
// What the library does with something other than a regular file at the user file's name.
constexpr const char* kUserEntryConsequence = "the library cannot create the file at its name";

// The problem line for `fault` at `path`: what the link leads to, `consequence` (what the
// library does then), and the fix, which points the link at `target`.
std::string LinkProblemText(LinkFault fault, const std::string& path, std::string_view consequence,
                            std::string_view target) {
  return fmt::format("{}; {}; fix: remove the link (rm {}) or point it at {}", LinkFaultText(fault),
                     consequence, ShellWord(path), target);
}

// Why the library does not read the product's file `role` (units.cfg or product.cfg) at `path`,
// a regular file with status `status`, in a directory owned by `directory_owner`, with
// `fallback`, what the library does then, and the fix (its code in `code`); empty when the
// library reads it.
std::string ProductFileRefusal(const std::string& role, const std::string& path,
                               const platform::FileStatus& status, long long directory_owner,
                               std::string_view fallback, std::string& code) {
  const std::string word = ShellWord(path);
  if (status.owner >= 0 && status.owner != kRootId && status.owner != directory_owner &&
      status.owner != SelfId()) {
    code = "file-other-owner";
    return fmt::format(
        "{} belongs to {}, not to root, the folder's owner or you; the library treats it as "
        "missing: {}; fix: remove it or have an administrator replace it: sudo chown root: {} "
        "&& sudo chmod go-w {}",
        role, AccountText(status.owner), fallback, word, word);
  }
  if ((status.permissions & kOthersWrite) != 0) {
    code = "file-world-writable";
    return fmt::format(
        "may be written by every user; the library treats it as missing: {}; fix: chmod o-w "
        "{}",
        fallback, word);
  }
  if (status.size > kProductFileMaxBytes) {
    code = "file-too-large";
    return fmt::format(
        "is {} bytes, more than the {} bytes (1 MiB) the library reads of {}; the library "
        "treats it as missing: {}; fix: make it smaller",
        status.size, kProductFileMaxBytes, role, fallback);
  }
  return {};
}

// The warning for a product file that the library reads but that the members of its group may
// change; empty when they may not.
std::string ProductFileWarning(const std::string& role, const std::string& path,
                               const platform::FileStatus& status) {
  if ((status.permissions & kGroupWrite) == 0) return {};
  return fmt::format(
      "warning: may be written by {}, who can thus choose {}; the library reads it all the "
      "same; fix: chmod g-w {}",
      GroupMembersText(status),
      role == "units.cfg" ? "every user's preferences" : "the product name", ShellWord(path));
}

// A reader of the library that notes where each Composite and Attribute keyword begins. Every
// item the grammar makes begins with such a keyword, so the n-th item in file order (each item
// before its children) begins at the n-th offset.
template <typename Base>
class KeywordTrail final : public Base {
 public:
  KeywordTrail(const char* path, std::vector<std::uint64_t>& offsets)
      : Base(path, platform::Default()), offsets_(offsets) {}

 protected:
  void Scan(COToken& token) override {
    Base::Scan(token);
    if (token.kind() == COTokenKind::Composite || token.kind() == COTokenKind::Attribute) {
      offsets_.push_back(this->TokenOffset());
    }
  }

 private:
  std::vector<std::uint64_t>& offsets_;
};

// A file of the configuration as read for the diagnosis, with where each of its items begins.
struct Examined {
  FileState state;
  bool link = false;  // a symbolic link that leads to no regular file is at the path
  LoadedFile file;
  std::unordered_map<const COItem*, std::uint64_t> offsets;
};

// Reads the file a second time with a keyword trail and pairs the trail with the items of
// `file.item` in file order.
void NoteItemOffsets(Examined& examined) {
  std::vector<std::uint64_t> trail;
  COItemOwner again;
  const std::string& path = examined.state.path;
  if (examined.file.encoding == COEncoding::Binary) {
    KeywordTrail<COBinaryReader> reader(path.c_str(), trail);
    if (reader.good()) again = COReadItem(reader);
  } else {
    KeywordTrail<COAsciiReader> reader(path.c_str(), trail);
    if (reader.good()) again = COReadItem(reader);
  }
  std::size_t next = 0;
  std::vector<const COItem*> stack;
  if (!examined.file.item->IsNull()) stack.push_back(examined.file.item.get());
  while (!stack.empty() && next < trail.size()) {
    const COItem* item = stack.back();
    stack.pop_back();
    examined.offsets[item] = trail[next++];
    for (int i = item->Count(); i >= 1; --i) stack.push_back(item->Child(i));
  }
}

class Diagnoser {
 public:
  // `directory_owner`: the owner of the product configuration directory, -1 when unknown.
  Diagnoser(Diagnosis& out, long long directory_owner)
      : out_(out), directory_owner_(directory_owner) {}

  // Loads the file at `path` for `role` and notes its state; problems with reading it are
  // noted with `fallback`, what the library does then.
  Examined Examine(const char* role, const std::string& path, const char* missing,
                   const char* fallback) {
    Examined e;
    e.state.role = role;
    e.state.path = SystemPath(path);
    if (path.empty()) {
      e.state.state = "not looked for: no usable product configuration directory";
      return e;
    }
    const bool user = e.state.role == "user file";
    // A link someone else planted is not followed by the library: whatever it leads to, the
    // file is missing for it.
    if (const auto owner = UnfollowedLinkOwner(e.state.path)) {
      e.link = true;
      e.state.exists = true;
      e.state.owner_id = *owner;
      e.state.owner = AccountName(*owner);
      e.state.state = "a symbolic link the library does not follow";
      Problem(
          e, "link-not-followed", {},
          UnfollowedLinkText(e.state.path, *owner,
                             user ? std::string(kUserLinkConsequence)
                                  : fmt::format("it treats {} as missing: {}", role, fallback)));
      return e;
    }
    // A link that leads to no regular file is named as a link: read as a file it would look
    // missing (or a directory), which hides why the library cannot use or create the file.
    if (const LinkFault fault = LinkFaultAt(e.state.path); fault != LinkFault::kNone) {
      e.link = true;
      e.state.exists = true;
      e.state.state = "a symbolic link that leads to no file";
      Problem(e, "link-to-nothing", {},
              LinkProblemText(fault, e.state.path, user ? kUserLinkConsequence : fallback,
                              user ? kUserLinkTarget : "an existing file"));
      return e;
    }
    std::string warning;
    platform::FileStatus status;
    if (!user && platform::Default().Status(e.state.path.c_str(), status) == 0 &&
        status.type == platform::FileType::Regular) {
      std::string code;
      const std::string refusal =
          ProductFileRefusal(e.state.role, e.state.path, status, directory_owner_, fallback, code);
      if (!refusal.empty()) {
        NoteAccess(e.state, e.state.path);
        e.state.exists = true;
        e.state.state = "not read: the library treats it as missing";
        Problem(e, code.c_str(), {}, refusal);
        return e;
      }
      warning = ProductFileWarning(e.state.role, e.state.path, status);
    }
    e.file = LoadCoFile(e.state.path);
    if (e.file.status != LoadStatus::kMissing && e.file.status != LoadStatus::kTooLong) {
      NoteAccess(e.state, e.state.path);
    }
    switch (e.file.status) {
      case LoadStatus::kLoaded:
        e.state.exists = true;
        e.state.readable = true;
        e.state.encoding = EncodingName(e.file.encoding);
        NoteItemOffsets(e);
        break;
      case LoadStatus::kMissing:
        e.state.state = missing;
        break;
      case LoadStatus::kUnopenable:
        e.state.exists = true;
        if (const char* reason = platform::FailureWords(e.file.open_failure)) {
          Problem(e, "file-unreadable", {},
                  fmt::format("exists but cannot be read ({}); {}", reason, fallback));
        } else {
          Problem(e, "file-unreadable", {}, fmt::format("exists but cannot be read; {}", fallback));
        }
        break;
      default:
        e.state.exists =
            e.file.status == LoadStatus::kDirectory || e.file.status == LoadStatus::kNotRegular ||
            e.file.status == LoadStatus::kTooLarge || e.file.status == LoadStatus::kUtf16;
        e.state.readable = e.file.status == LoadStatus::kUtf16;
        if (e.file.status == LoadStatus::kUtf16) {
          e.state.encoding = "UTF-16";
          e.state.state = "not read: the library reads UTF-8 or ASCII text only";
        }
        if (e.file.status == LoadStatus::kNotRegular) {
          Problem(e, "not-regular-file", {}, NotRegularText(e.state.path, fallback));
        } else {
          Problem(e, LoadStatusCode(e.file.status), {},
                  fmt::format("{}; {}", LoadProblemText(e.file), fallback));
        }
    }
    if (!warning.empty() && e.file.status == LoadStatus::kLoaded) {
      Problem(e, "group-writable", {}, warning);
    }
    return e;
  }

  // Notes the grammar messages and unreadable input of a loaded file.
  void GrammarProblems(Examined& e, const char* after) {
    std::size_t errors = 0;
    for (const GrammarMessage& message : e.file.messages) {
      errors += message.warning ? 0 : 1;
      Problem(e, GrammarMessageCode(message).c_str(), PositionAt(e.file, message.offset),
              message.warning
                  ? fmt::format("warning: {}: the library reads the top item and drops the rest",
                                GrammarMessageText(message))
                  : fmt::format("grammar error: {}", GrammarMessageText(message)));
      out_.problems.back().composite = message.composite;
      out_.problems.back().hint = message.hint;
    }
    if (!e.file.good) {
      Problem(e, "file-cut-short", {}, fmt::format("input cannot be read to its end; {}", after));
    } else if (errors > 0) {
      Problem(e, "grammar-errors", {}, fmt::format("{} grammar error(s); {}", errors, after));
    }
  }

  // Notes a file of the product that holds nothing at all (no item, no text), as empty rather
  // than as in some encoding; true when it is.
  bool EmptyProblem(Examined& e, const char* fallback) {
    if (e.file.status != LoadStatus::kLoaded || !e.file.item->IsNull() || !e.file.good ||
        !e.file.messages.empty()) {
      return false;
    }
    e.state.encoding.clear();  // no byte tells an encoding
    Problem(e, "file-empty", {},
            fmt::format("is empty{}: {}; fix: write its {} or remove the file",
                        e.file.length == 0 ? "" : " (white space only)", fallback,
                        e.state.role == "units.cfg"
                            ? "preferences (qivunits co set --create FILE CLASS UNIT)"
                            : "name (binary: Composite Product with Attribute name NAME)"));
    return true;
  }

  // Notes an encoding other than the library's for this file, with the command that fixes it.
  bool EncodingProblem(Examined& e, COEncoding wanted, const char* fallback) {
    if (e.file.status != LoadStatus::kLoaded || e.file.encoding == wanted) return false;
    const std::string word = ShellWord(e.state.path);
    Problem(e, "wrong-encoding", {},
            fmt::format("in the {} encoding, but the library reads {} only in the {} encoding; "
                        "{}; fix: qivunits co convert {} {} --to {}",
                        EncodingName(e.file.encoding), e.state.role, EncodingName(wanted), fallback,
                        word, word, EncodingName(wanted)));
    return true;
  }

  // Checks the preferences of a "Units" composite: class names, repeats and positions.
  void UnitsProblems(Examined& e, const COItem* units, const char* where) {
    std::unordered_map<int, const COItem*> first;
    for (int i = 1; i <= units->Count(); ++i) {
      const COItem* child = units->Child(i);
      const std::string name = Printable(child->Name());
      if (child->IsComposite()) {
        Problem(e, "composite-in-units", At(e, child),
                fmt::format("composite '{}' in {}: only attributes are preferences", name, where));
        continue;
      }
      int c = 0;
      while (c < kUnitClassCount && child->Name() != UnitClassName(c)) ++c;
      if (c == kUnitClassCount) {
        Problem(e, "unknown-class", At(e, child),
                fmt::format("unknown class '{}'{} in {}: the library never reads it", name,
                            ClassHint(child->Name()), where));
        continue;
      }
      if (auto [it, added] = first.emplace(c, child); !added) {
        const std::string first_at = PositionText(At(e, it->second));
        Problem(e, "repeated-class", At(e, child),
                fmt::format("{} is set again in {}: the library reads only the first{}", name,
                            where, first_at.empty() ? "" : " (" + first_at + ")"));
        continue;
      }
      const std::string_view value = static_cast<const COAttribute*>(child)->Value();
      if (auto problem = PositionProblem(c, value)) {
        Problem(e, "bad-position", At(e, child),
                fmt::format("{} in {}: {}", name, where, *problem));
      }
    }
  }

  void Problem(const Examined& e, const char* code, FilePosition position, std::string message) {
    out_.problems.push_back({e.state.path, position, code, std::move(message)});
  }

  static FilePosition At(const Examined& e, const COItem* item) {
    auto it = e.offsets.find(item);
    return it == e.offsets.end() ? FilePosition{} : PositionAt(e.file, it->second);
  }

 private:
  Diagnosis& out_;
  long long directory_owner_;
};

// Why the running system's library refuses `name` as a product name, in this system's terms;
// empty when it takes it (IsSafeProductName).
std::string ProductNameRefusal(std::string_view name) {
  if (IsSafeProductName(name)) return {};
  if (name.empty()) return "it is empty";
  if (name.size() >= ProductConfig::kNameSize) {
    return fmt::format("it is {} bytes long; a product name has at most {}", name.size(),
                       ProductConfig::kNameSize - 1);
  }
  if (name == "." || name == "..") return "'.' and '..' name no folder of their own";
  for (const char ch : name) {
    if (ch == '/' || ch == '\\' || ch == ':') {
      return fmt::format(
          "it holds '{}', and the name becomes one folder name below the home "
          "directory (none of / \\ : or a control character may appear)",
          ch);
    }
    if (IsControlByte(static_cast<unsigned char>(ch))) return "it holds a control character";
  }
  return "Windows cannot name a folder so (a device name such as NUL or COM1, a trailing space "
         "or dot, or one of < > : \" / \\ | ? *)";
}

void DiagnoseProduct(Diagnoser& d, Diagnosis& out, const std::string& directory,
                     const std::string& library_name) {
  const char* fallback = "the product name is Undefined";
  Examined e = d.Examine("product.cfg", directory.empty() ? "" : directory + "\\product.cfg",
                         "missing: the product name is Undefined (not a mistake)", fallback);
  if (e.file.status == LoadStatus::kLoaded) {
    const bool empty = d.EmptyProblem(e, fallback);
    if (!empty) {
      d.EncodingProblem(e, COEncoding::Binary, fallback);
      d.GrammarProblems(e, "the library keeps what was read before the error");
    }
    const COItem* top = e.file.item.get();
    const COItem* name = top->IsComposite() ? top->Find("name") : CONullItem::Instance();
    const bool named = !name->IsNull() && !name->IsComposite() && name->Parent() == top;
    if (e.file.encoding == COEncoding::Binary && e.file.good && !named && !empty) {
      d.Problem(e, "product-no-name", top->IsNull() ? FilePosition{} : Diagnoser::At(e, top),
                "holds no attribute 'name' directly below its top composite; the product name "
                "is Undefined");
    }
    bool refused = false;
    if (named && e.file.encoding == COEncoding::Binary) {
      const std::string_view value = static_cast<const COAttribute*>(name)->Value();
      const std::string refusal = ProductNameRefusal(value);
      if (!refusal.empty()) {
        refused = true;
        d.Problem(e, "product-name-refused", Diagnoser::At(e, name),
                  fmt::format("the product name '{}' cannot be used: {}; the library uses the "
                              "name {}",
                              Printable(value), refusal, Printable(library_name)));
      } else if (!IsWindowsFolderName(value)) {
        // Taken here; the rule of the other system matters where the product configuration
        // is shared with it.
        d.Problem(e, "product-name-windows", Diagnoser::At(e, name),
                  fmt::format("warning: the product name '{}' is used here, but Windows cannot "
                              "name a folder so (a device name such as NUL or COM1, a trailing "
                              "space or dot, or one of < > : \" / \\ | ? *): where this product "
                              "configuration is shared with Windows, the library there uses the "
                              "name Undefined",
                              Printable(value)));
      }
    }
    if (empty) {
      e.state.state = "empty: the product name is " + Printable(library_name);
    } else if (named && e.file.encoding == COEncoding::Binary && !refused) {
      e.state.state =
          "names the product " + Printable(static_cast<const COAttribute*>(name)->Value());
    } else {
      e.state.state =
          "gives no product name it can use: the product name is " + Printable(library_name);
    }
  }
  out.files.push_back(e.state);
}

// What the library made of units.cfg, from the store's own decisions.
std::string UnitsFileState(const QIVUserConfigExplanation& explained) {
  switch (explained.source) {
    case QIVPreferenceSource::kUserUnits:
      return "not read for this user: the user file has its own Units";
    case QIVPreferenceSource::kUserUnitsAttribute:
      return "not read for this user: the user file's Units (an attribute) stops the look for it";
    case QIVPreferenceSource::kUnitsFile:
      break;
  }
  switch (explained.units_file) {
    case QIVUnitsFileLook::kTakenWhole:
      return "read for this user's preferences";
    case QIVUnitsFileLook::kTakenDamaged:
      return "read in part for this user's preferences: what came before the error is used";
    case QIVUnitsFileLook::kEmpty:
      return "empty: read, and no product-wide preference is in it";
    case QIVUnitsFileLook::kUnreadable:
      return "not read: the library cannot read it as text";
    case QIVUnitsFileLook::kUntrusted:
    case QIVUnitsFileLook::kTooLarge:
      return "not read: the library treats it as missing";
    case QIVUnitsFileLook::kMissing:
    case QIVUnitsFileLook::kNoDirectory:
    case QIVUnitsFileLook::kNotLooked:
      break;
  }
  return "not read";
}

void DiagnoseUnits(Diagnoser& d, Diagnosis& out, const std::string& directory,
                   const QIVUserConfigExplanation& explained) {
  const char* fallback = "the library finds no product-wide preference (base units)";
  Examined e =
      d.Examine("units.cfg", directory.empty() ? "" : directory + "\\units.cfg",
                "missing: no product-wide preferences, base units apply (not a mistake)", fallback);
  if (e.file.status == LoadStatus::kLoaded) {
    const bool empty = d.EmptyProblem(e, fallback);
    const bool encoding = !empty && d.EncodingProblem(e, COEncoding::Ascii, fallback);
    if (!empty) d.GrammarProblems(e, "the library keeps what was read before the error");
    const COItem* top = e.file.item.get();
    if (!encoding && !top->IsNull()) {
      if (!top->IsComposite() || top->Name() != "Units") {
        d.Problem(e, "units-wrong-top", Diagnoser::At(e, top),
                  fmt::format("the top item is {} '{}', not the composite 'Units': the library "
                              "finds no preference through it",
                              top->IsComposite() ? "the composite" : "the attribute",
                              Printable(top->Name())));
      } else {
        d.UnitsProblems(e, top, "units.cfg");
      }
    }
    e.state.state = UnitsFileState(explained);
  }
  out.files.push_back(e.state);
}

// Judges the folders below home for HomeFolderProblems: `folders` when given, else those that
// hold `user_path`.
bool JudgeHomeFolders(Diagnosis& out, const std::string& user_path,
                      const std::string& product_directory, std::vector<std::string> folders,
                      const platform::Platform& system) {
  std::optional<std::string> home = system.GetEnv("HOME");
  if (!home.has_value() || home->empty()) home = system.GetEnv("USERPROFILE");
  if (!home.has_value() || home->empty()) return false;
  if (folders.empty()) {
    const DiskFile top((*home + "\\qivconfig").c_str());
    const DiskFile file(user_path.c_str());
    const std::string folder = file.Directory();
    const DiskFile product_folder(folder.c_str());
    if (!top.Valid() || !file.Valid() || !product_folder.Valid() ||
        std::string(product_folder.Directory()) != top.FullPath()) {
      return false;
    }
    if (!product_directory.empty() && DiskFile(product_directory.c_str()).FullPath() == folder) {
      return false;
    }
    folders = {std::string(top.FullPath()), folder};
  }
  bool unused = false;
  for (const std::string& path : folders) {
    platform::FileStatus status;
    if (system.Status(path.c_str(), status) != 0 || status.type != platform::FileType::Directory) {
      continue;
    }
    const std::string shown = SystemPath(path);
    const std::string word = ShellWord(shown);
    const long long self = SelfId();
    if (status.owner >= 0 && self >= 0 && status.owner != self && status.owner != 0) {
      unused = true;
      const std::string name = AccountName(self);
      out.problems.push_back(
          {shown,
           {},
           "home-folder-other-owner",
           fmt::format("the folder below the home directory belongs to {}, not to you: the "
                       "library does not use it and keeps no user file below it; fix: have an "
                       "administrator give it to you (sudo chown {} {}) or remove it",
                       AccountText(status.owner),
                       name.empty() ? fmt::format("{}", self) : ShellWord(name), word)});
    } else if ((status.permissions & kOthersWrite) != 0) {
      unused = true;
      out.problems.push_back(
          {shown,
           {},
           "home-folder-world-writable",
           fmt::format("the folder below the home directory may be written by every user: the "
                       "library does not use it and keeps no user file below it; fix: chmod "
                       "go-w {}",
                       word)});
    } else if ((status.permissions & kGroupWrite) != 0) {
      out.problems.push_back(
          {shown,
           {},
           "home-folder-group-writable",
           fmt::format("warning: the folder below the home directory may be written by {}, who "
                       "can thus replace your user file; fix: chmod g-w {}",
                       GroupMembersText(status), word)});
    }
  }
  return unused;
}

// The folders below the home directory that hold the user file at `user_path` ("qivconfig" and
// its product folder), when the library keeps the file there rather than in
// `product_directory`: each one that is another user's or that every user may write is a
// problem (the library does not use it), one that its group may write a warning. True when
// the library does not use them.
bool HomeFolderProblems(Diagnosis& out, const std::string& user_path,
                        const std::string& product_directory, const std::vector<Report>& reports) {
  const platform::Platform& system = platform::Default();
  std::vector<std::string> folders;
  if (user_path.empty()) {
    // The library refused a folder below home (or the home directory) and formed no path: the
    // folder it named is judged.
    for (const Report& report : reports) {
      if (report.area == kUserConfigReportArea && report.level == kUserConfigWarningLevel &&
          (report.code == kUserConfigReportFolderNotUsed ||
           report.code == kUserConfigReportHomeNotUsed) &&
          report.has_detail) {
        folders.push_back(DiskFile(report.detail.c_str()).FullPath());
      }
    }
    if (folders.empty()) return false;
  }
  return JudgeHomeFolders(out, user_path, product_directory, folders, system);
}

// What the user file gives, from the store's own decisions.
std::string UserFileState(const QIVUserConfigExplanation& explained) {
  const bool units_taken = explained.units_file == QIVUnitsFileLook::kTakenWhole ||
                           explained.units_file == QIVUnitsFileLook::kTakenDamaged;
  const char* from_units =
      units_taken ? "preferences come from units.cfg" : "no units.cfg is read: base units apply";
  switch (explained.source) {
    case QIVPreferenceSource::kUserUnits:
      return "has its own Units: units.cfg is not read for this user";
    case QIVPreferenceSource::kUserUnitsAttribute:
      return "its Units is an attribute: no preference is found, and units.cfg is not read";
    case QIVPreferenceSource::kUnitsFile:
      break;
  }
  if (explained.top_is_units_copy) {
    return fmt::format(
        "its top item is Units (laid out like units.cfg): none of its preferences "
        "is read; {}",
        from_units);
  }
  return fmt::format("no Units of its own: {}", from_units);
}

// The user file's owner when it is root or another user while the tool runs as someone else:
// the library may read it (root's) or refuses it, and either way this user cannot change it.
// nullopt otherwise.
std::optional<long long> ForeignOwner(const std::string& path) {
  platform::FileStatus status;
  const long long self = SelfId();
  if (self < 0 || platform::Default().Status(path.c_str(), status) != 0 || status.owner < 0 ||
      status.owner == self) {
    return std::nullopt;
  }
  return status.owner;
}

// The fix that gives the user file at `path` to the user running the tool.
std::string ChownFix(const std::string& path) {
  const long long self = SelfId();
  const std::string name = AccountName(self);
  return fmt::format("sudo chown {} {}", name.empty() ? fmt::format("{}", self) : ShellWord(name),
                     ShellWord(path));
}

void DiagnoseUser(Diagnoser& d, Diagnosis& out, Resolution& resolution,
                  const std::string& product_directory, const QIVUserConfigExplanation& explained) {
  const bool unused_folder =
      HomeFolderProblems(out, resolution.UserFilePath(), product_directory, resolution.reports());
  const char* fallback =
      "the library keeps an empty configuration for this user, takes preferences from "
      "units.cfg, and does not write the file";
  Examined e = d.Examine(
      "user file", resolution.UserFilePath(),
      "not created yet: the library creates it empty at first use (not a mistake)", fallback);
  if (resolution.UserFilePath().empty()) {
    e.state.state = "none: no usable directory, or the name or path is refused";
  }
  if (e.file.status == LoadStatus::kLoaded) {
    if (auto refusal = UserFileRefusal(e.state.path)) {
      e.state.readable = false;
      e.state.encoding.clear();
      e.state.state = "not read: not this user's own file";
      d.Problem(e, "user-file-not-own", {}, fmt::format("{}; {}", *refusal, fallback));
      out.files.push_back(e.state);
      return;
    }
    if (const auto owner = ForeignOwner(e.state.path)) {
      d.Problem(e, "user-file-foreign-owner", {},
                fmt::format("belongs to {}, not to you: the library reads it, but prefer and co "
                            "set cannot change it for you, even with --force; fix: {}",
                            AccountText(*owner), ChownFix(e.state.path)));
    }
  }
  if (e.file.status == LoadStatus::kLoaded) {
    const bool encoding = d.EncodingProblem(e, COEncoding::Ascii, fallback);
    d.GrammarProblems(e, "the library keeps what was read before the error");
    const COItem* top = e.file.item.get();
    e.state.state = UserFileState(explained);
    if (!encoding && explained.top_is_units_copy) {
      int attributes = 0;
      for (int i = 1; i <= top->Count(); ++i) attributes += top->Child(i)->IsComposite() ? 0 : 1;
      d.Problem(e, "user-top-units-copy", Diagnoser::At(e, top),
                fmt::format("the top item is the composite 'Units', as units.cfg lays it out: the "
                            "library looks for Units.CLASS below the top item, so none of its {} "
                            "preference(s) is read; fix: put it inside a top composite: "
                            "Composite UserConfig {{ Composite Units {{ ... }} }}",
                            attributes));
    } else if (!encoding && !top->IsNull() && !top->IsComposite()) {
      d.Problem(e, "user-top-attribute", Diagnoser::At(e, top),
                "the top item is an attribute, not a composite: the library finds no "
                "preference in it");
    } else if (!encoding && top->IsComposite()) {
      const COItem* units = top->Find("Units");
      if (explained.source == QIVPreferenceSource::kUserUnitsAttribute) {
        d.Problem(e, "user-units-attribute", Diagnoser::At(e, units),
                  "Units is an attribute, not a composite: the library finds no preference "
                  "and does not read units.cfg");
      } else if (units->IsComposite()) {
        d.UnitsProblems(e, units, "Units");
      }
    }
  }
  if (unused_folder && e.state.exists) {
    e.state.state = "not used: the library does not use its folder (see the problems)";
  }
  out.files.push_back(e.state);
}

// Mistakes in the text of QIVPRODUCTCONFIG that Windows resolves differently from what was meant:
// a component ending in a space or a dot (the batch-file typo "set QIVPRODUCTCONFIG=C:\cfg &&
// app" leaves a space), which Windows drops, and a drive-relative path.
void NameProblems(Diagnosis& out, const std::string& directory) {
  if (directory.empty()) return;
  std::string normalised = directory;
  NormaliseSeparators(normalised.data(), normalised.size());
  if (TrimComponentEnds(normalised) != normalised) {
    out.problems.push_back(
        {SystemPath(directory),
         {},
         "name-trailing-space-or-dot",
         fmt::format("QIVPRODUCTCONFIG '{}' has a name ending in a space or a dot (often a typo "
                     "such as 'set QIVPRODUCTCONFIG=C:\\cfg && app'): Windows drops it and "
                     "uses '{}', other systems keep it; remove it",
                     Printable(directory), Printable(TrimComponentEnds(normalised)))});
  }
  if (IsDriveRelative(directory)) {
    out.problems.push_back(
        {SystemPath(directory),
         {},
         "name-drive-relative",
         fmt::format("QIVPRODUCTCONFIG '{}' is drive-relative: on Windows it names a folder "
                     "below the current folder of drive {}, which differs from process to "
                     "process; give the full path ({}\\...)",
                     Printable(directory), directory.substr(0, 2), directory.substr(0, 2))});
  }
}

}  // namespace

namespace {

// Whether the directory at `path` (the file layer's form) is there but may not be entered:
// an entry inside it cannot be looked up for want of search permission.
bool SearchRefused(const std::string& path) {
#ifdef EACCES
  platform::FileStatus status;
  return platform::Default().Status((path + "/.").c_str(), status) == EACCES;
#else
  static_cast<void>(path);
  return false;
#endif
}

}  // namespace

Diagnosis DiagnoseFiles(Resolution& resolution) {
  Diagnosis out;
  const ProductEnvironment& environment = resolution.environment();
  const std::string& directory = environment.Value(kQivProductConfig);
  DiskFile probe(directory.c_str());
  const bool usable = !directory.empty() && probe.Valid() && probe.Exists() && probe.IsDirectory();
  const auto entry = environment.Entries().find(kQivProductConfig);
  if (!directory.empty() && !usable && entry != environment.Entries().end() &&
      !entry->second.value.empty()) {
    out.problems.push_back(
        {SystemPath(directory),
         {},
         "directory-unusable",
         fmt::format("QIVPRODUCTCONFIG names {}: the library reads no product.cfg or units.cfg "
                     "and keeps the user file below the home directory",
                     !probe.Valid()   ? "a path too long for the file layer"
                     : probe.Exists() ? "something that is not a directory"
                                      : "a directory that does not exist")});
  }
  platform::FileStatus status;
  const bool known = usable && platform::Default().Status(probe.FullPath(), status) == 0;
  const std::string shown = SystemPath(directory);
  if (known && (status.permissions & kSticky) == 0) {
    if ((status.permissions & kOthersWrite) != 0) {
      out.problems.push_back(
          {shown,
           {},
           "directory-world-writable",
           fmt::format("the product configuration directory may be written by every user and "
                       "has no sticky bit: anyone can replace units.cfg, product.cfg and other "
                       "users' files in it; fix: chmod +t {} (or chmod o-w {})",
                       ShellWord(shown), ShellWord(shown))});
    } else if ((status.permissions & kGroupWrite) != 0) {
      out.problems.push_back(
          {shown,
           {},
           "directory-group-writable",
           fmt::format("warning: the product configuration directory may be written by {} and "
                       "has no sticky bit: any of them can replace units.cfg, product.cfg and "
                       "other users' files in it; fix: chmod +t {} (or chmod g-w {})",
                       GroupMembersText(status), ShellWord(shown), ShellWord(shown))});
    }
  }
  const bool search_refused = usable && SearchRefused(probe.FullPath());
  if (search_refused) {
    out.problems.push_back(
        {shown,
         {},
         "directory-not-searchable",
         fmt::format("the product configuration directory cannot be entered by you (no search "
                     "permission): the library reads neither product.cfg nor units.cfg from it "
                     "(it reports code 7) and keeps the user file below the home directory; "
                     "fix: sudo chmod a+x {} (with a+r for listing)",
                     ShellWord(shown))});
  }
  Diagnoser d(out, known ? status.owner : -1);
  NameProblems(out, directory);
  const std::string product_directory = usable ? directory : std::string();
  DiagnoseProduct(d, out, product_directory, std::string(resolution.product().Name()));
  // One lookup as the library's first conversion makes it, so that what the store did with
  // units.cfg is known; its reports join the others.
  QIVUserConfig& store = resolution.store();
  store.GetPreferredUnit(UnitClassName(0));
  const QIVUserConfigExplanation explained = store.Explain();
  DiagnoseUnits(d, out, product_directory, explained);
  DiagnoseUser(d, out, resolution, product_directory, explained);
  if (search_refused) {
    for (FileState& file : out.files) {
      if (!file.exists && file.role != "user file") {
        file.state = "not read: its directory cannot be entered (see the problems)";
      }
    }
  }
  return out;
}

std::optional<std::string> PositionProblem(int class_index, std::string_view value) {
  const int count = UnitCount(class_index);
  const int meant = ParseInt32(value);  // what the library reads
  const std::string meaning =
      meant >= 0 && meant < count
          ? fmt::format("position {} ({})", meant, UnitName(class_index, meant))
          : fmt::format("position {}, out of range", meant);
  if (auto strict = ParseInt(value)) {
    if (*strict >= 0 && *strict < count) return std::nullopt;
    return fmt::format(
        "position {} is out of range for {} (0 to {}): the library refuses conversions to the "
        "preferred unit of this class",
        *strict, UnitClassName(class_index), count - 1);
  }
  for (int u = 0; u < count; ++u) {
    if (value == UnitName(class_index, u)) {
      return fmt::format(
          "the unit name '{}' where a position belongs: the library reads it as {}; {} is "
          "position {}",
          Shown(value), meaning, Shown(value), u);
    }
  }
  return fmt::format("'{}' is not a whole number: the library reads it as {}", Shown(value),
                     meaning);
}

std::string AccessText(const FileState& file) {
  std::string text;
  if (file.owner_id >= 0) {
    text = "owner " + (file.owner.empty()
                           ? fmt::format("uid {}", file.owner_id)
                           : fmt::format("{} (uid {})", Printable(file.owner), file.owner_id));
  }
  if (!file.mode.empty()) text += (text.empty() ? "mode " : ", mode ") + file.mode;
  return text;
}

std::string OwnerText(long long id) {
  const std::string name = AccountName(id);
  return name.empty() ? fmt::format("uid {}", id) : fmt::format("{} (uid {})", Printable(name), id);
}

void NoteSavedOwner(const std::string& path) {
  platform::FileStatus status;
  const long long self = SelfId();
  if (self < 0 || platform::Default().Status(SystemPath(path).c_str(), status) != 0 ||
      status.owner < 0 || status.owner == self) {
    return;
  }
  fmt::print(stderr,
             "qivunits: note: saved {}, owned by {}: the file keeps its owner, group and mode\n",
             Printable(path), OwnerText(status.owner));
}

std::optional<std::string> UserFileRefusal(const std::string& path) {
  const OwnFileFault fault = CheckOwnFileAt(path.c_str(), platform::Default());
  if (fault == OwnFileFault::kNone) return std::nullopt;
  const std::string word = ShellWord(path);
  platform::FileStatus status;
  const bool known = platform::Default().Status(path.c_str(), status) == 0 && status.owner >= 0;
  switch (fault) {
    case OwnFileFault::kOtherOwner:
      return fmt::format(
          "belongs to {}, not to this user: the library does not read a user file someone else "
          "owns; fix: {} to make it yours, or have its owner or root remove it (rm {}), and the "
          "library creates this user's own at first use",
          known ? AccountText(status.owner) : std::string("another user"), ChownFix(path), word);
    case OwnFileFault::kGroupWritable:
    case OwnFileFault::kOthersWritable:
      return fmt::format(
          "{}: the library does not read a user file someone else may change; fix: chmod go-w "
          "{}",
          OwnFileFaultText(fault), word);
    case OwnFileFault::kNone:
    case OwnFileFault::kUnknown:
      break;
  }
  return fmt::format("{}: the library does not read it; fix: see who owns it (ls -l {})",
                     OwnFileFaultText(fault), word);
}

LinkFault LinkFaultAt(const std::string& path) {
  if (path.empty()) return LinkFault::kNone;
  const platform::Platform& system = platform::Default();
  platform::FileStatus status;
  if (system.LinkStatus(path.c_str(), status) != 0 || status.type != platform::FileType::Link) {
    return LinkFault::kNone;
  }
  // The real platform answers a failed status query with the system's error number.
  const int failure = system.Status(path.c_str(), status);
  if (failure == 0) {
    return status.type == platform::FileType::Directory ? LinkFault::kDirectory : LinkFault::kNone;
  }
#ifdef ELOOP
  if (failure == ELOOP) return LinkFault::kLoop;
#endif
  if (failure == ENOENT || failure == ENOTDIR) return LinkFault::kBroken;
  return LinkFault::kUnreachable;
}

std::string LinkFaultText(LinkFault fault) {
  switch (fault) {
    case LinkFault::kBroken:
      return "is a symbolic link to a file that does not exist";
    case LinkFault::kLoop:
      return "is a symbolic link loop: following it never reaches a file";
    case LinkFault::kDirectory:
      return "is a symbolic link to a directory";
    case LinkFault::kUnreachable:
      return "is a symbolic link whose target cannot be looked up";
    case LinkFault::kNone:
      break;
  }
  return {};
}

std::optional<std::string> UserFileEntryProblem(const std::string& path) {
  if (path.empty()) return std::nullopt;
  if (const auto owner = UnfollowedLinkOwner(path)) {
    return UnfollowedLinkText(path, *owner, kUserLinkConsequence);
  }
  if (const LinkFault fault = LinkFaultAt(path); fault != LinkFault::kNone) {
    return LinkProblemText(fault, path, kUserLinkConsequence, kUserLinkTarget);
  }
  platform::FileStatus status;
  if (platform::Default().Status(path.c_str(), status) == 0 &&
      (status.type == platform::FileType::Other ||
       status.type == platform::FileType::CharacterDevice)) {
    return NotRegularText(path, kUserEntryConsequence);
  }
  return std::nullopt;
}

std::string GrammarMessageText(const GrammarMessage& message) {
  if (!message.cause.empty()) return message.text + " (" + message.cause + ")";
  if (message.at_end) return message.text + " (at the end of the file)";
  return message.text;
}

std::string GrammarNoteLine(std::string_view composite, std::string_view hint,
                            std::string_view indent) {
  if (composite.empty() && hint.empty()) return {};
  std::string line = fmt::format("\n{}", indent);
  if (!composite.empty()) line += fmt::format("in composite \"{}\"", Printable(composite));
  if (!composite.empty() && !hint.empty()) line += "; ";
  if (!hint.empty()) line += fmt::format("hint: {}", Printable(hint));
  return line;
}

std::string GrammarNoteMembers(std::string_view composite, std::string_view hint) {
  std::string members;
  if (!composite.empty()) members += ",\"composite\":" + JsonString(composite);
  if (!hint.empty()) members += ",\"hint\":" + JsonString(hint);
  return members;
}

std::string ShellWord(const std::string& path) {
  bool plain = !path.empty();
  for (char c : path) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("/._-+:@%,").find(c) == std::string_view::npos) plain = false;
  }
  if (plain) return path;
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace qiv::tool
