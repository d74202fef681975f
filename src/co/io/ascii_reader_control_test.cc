// The text reader reads bytes, never a text-mode stream: a Ctrl-Z byte (which ends a text
// stream on some systems) is an ordinary byte wherever it stands, not only inside a quoted text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "co/io/io_test_util.h"

namespace qiv {
namespace {

using testing_io::LoadCase;
using testing_io::RunLoadCases;

TEST(AsciiReaderControlBytes, CtrlZOutsideAQuotedTextIsAnOrdinaryByte) {
  const std::vector<LoadCase> cases = {
      {"a word of its own between two tokens",
       "Composite r {\n Attribute a \x1A\n Attribute b 2\n}\n",
       true,
       "C(r)[A(a=\x1A),A(b=2)]",
       {}},
      {"inside a word",
       "Composite r {\n Attribute a x\x1Ay\n Attribute b 2\n}\n",
       true,
       "C(r)[A(a=x\x1Ay),A(b=2)]",
       {}},
      {"ending a word", "Composite r {\n Attribute a 1\x1A\n}\n", true, "C(r)[A(a=1\x1A)]", {}},
  };
  RunLoadCases(cases, 0, "case.cfg");
}

}  // namespace
}  // namespace qiv
