// qivunits: the command-line tool for the people around the library: conversions, the
// resolved configuration, preferred units and composite-object files. The command line itself is
// command_line.cc; here the program's entry, which on Windows takes the wide command line.
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "commands.h"

#ifdef _WIN32
namespace {

// Windows: the tool's texts (paths, names, values) are UTF-8, as the library's are. The console
// is switched to UTF-8 output while the tool runs, so that they show as written; output to a
// pipe or a file is the same UTF-8 bytes. The previous console code page is restored at exit.
class Utf8Console {
 public:
  Utf8Console() : saved_(::GetConsoleOutputCP()) {
    if (saved_ != 0 && saved_ != CP_UTF8) ::SetConsoleOutputCP(CP_UTF8);
  }
  ~Utf8Console() {
    if (saved_ != 0 && saved_ != CP_UTF8) ::SetConsoleOutputCP(saved_);
  }
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  UINT saved_;  // 0 without a console
};

// The wide command line as UTF-8 (the narrow one holds ANSI texts, which lose every character
// outside the code page).
std::string Utf8(const wchar_t* text) {
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return std::string();
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  out.pop_back();  // the terminating zero
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** wide_argv) {
  const Utf8Console console;
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) words.push_back(Utf8(wide_argv[i]));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return qiv::tool::RunCommandLine(argc, argv.data());
}
#else
int main(int argc, char** argv) { return qiv::tool::RunCommandLine(argc, argv); }
#endif
