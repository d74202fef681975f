// Load any bytes as a text file, then save and load again. Any tree read must save, and its
// save must load without unreadable input. The text encoding cannot carry every text (a name
// with white space, a bare value that looks like a keyword, an empty value ...), so the tree
// must come back equal only when every name and value is one the text encoding carries; the
// check is made on the tree read from the input and once more on the tree read from its save.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "co/io/file.h"
#include "co/io/token.h"
#include "co/item.h"
#include "fuzz_util.h"

namespace {

using namespace qiv;

// A text the writer puts down bare that reads back as one Word token of the same text.
bool BareWordSafe(std::string_view text) {
  if (text.empty() || text.size() > kCOMaxTextLength || text[0] == '"') return false;
  for (char c : text) {
    if (c == '\0' || COIsSpace(static_cast<unsigned char>(c))) return false;
  }
  return ClassifyWord(text) == COTokenKind::Word;
}

// A value the writer quotes (it holds a space) that reads back as the same text.
bool QuotedSafe(std::string_view text) {
  if (text.size() > kCOMaxTextLength) return false;
  for (char c : text) {
    if (c == '\0' || c == '"') return false;
  }
  return ClassifyWord(text) == COTokenKind::Word;
}

bool TextSafe(const COItem* root) {
  std::vector<const COItem*> pending{root};
  while (!pending.empty()) {
    const COItem* item = pending.back();
    pending.pop_back();
    if (item->IsNull()) continue;
    if (!BareWordSafe(item->Name())) return false;
    if (item->IsComposite()) {
      for (const COItem* child : static_cast<const COComposite*>(item)->Children()) {
        pending.push_back(child);
      }
    } else {
      const std::string_view value = static_cast<const COAttribute*>(item)->Value();
      bool safe = value.find(' ') != std::string::npos ? QuotedSafe(value) : BareWordSafe(value);
      if (!safe) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::Platform& platform = fuzz::FastPlatform();
  const std::string input = fuzz::InputFile(data, size);
  const std::string saved = fuzz::ScratchPath("saved.cfg");

  COItemOwner tree;
  COReadFile(tree, input.c_str(), COEncoding::Ascii, platform);
  for (int round = 0; round < 2; ++round) {
    if (!COWriteFile(tree.get(), saved.c_str(), COEncoding::Ascii, {}, platform)) {
      fuzz::Fail("save");
    }
    COItemOwner again;
    if (!COReadFile(again, saved.c_str(), COEncoding::Ascii, platform))
      fuzz::Fail("loading the save");
    if (TextSafe(tree.get()) && !fuzz::SameTree(tree.get(), again.get()))
      fuzz::Fail("trees differ");
    tree = std::move(again);
  }
  return 0;
}
