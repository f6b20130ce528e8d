// Windows path rules and command-line quoting, as Windows itself reads them.
#include <gtest/gtest.h>

#include "core/winpath.h"
#include "desktop/win_cmdline.h"

namespace qv {
namespace {

TEST(WinPath, Join) {
  // Empty elements are skipped, and joining only empty ones gives "" rather than ".". A bare "C:"
  // gets no separator, because "C:\" would change a drive-relative path into an absolute one. ".."
  // stops at a root but survives in a relative path: in "rel" plus "..\..\x" the first ".."
  // cancels "rel" and the second remains. "a\" plus "\b" must not leave a doubled separator.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"C:\\Users\\u\\AppData\\Local", "QorvaVault"}, "C:\\Users\\u\\AppData\\Local\\QorvaVault"},
      {{"C:\\Users\\u\\AppData\\Local\\", "QorvaVault"}, "C:\\Users\\u\\AppData\\Local\\QorvaVault"},
      {{"C:\\Users\\u\\AppData\\Local\\\\", "QorvaVault"}, "C:\\Users\\u\\AppData\\Local\\QorvaVault"},
      {{"C:/Users//u/./AppData/x/../Local", "QorvaVault"}, "C:\\Users\\u\\AppData\\Local\\QorvaVault"},
      {{"C:\\", "QorvaVault"}, "C:\\QorvaVault"},
      {{"C:", "QorvaVault"}, "C:QorvaVault"},
      {{"\\\\server\\share", "QorvaVault"}, "\\\\server\\share\\QorvaVault"},
      {{"\\\\server\\share\\", "QorvaVault"}, "\\\\server\\share\\QorvaVault"},
      {{"C:\\..\\..", "x"}, "C:\\x"},
      {{"rel", "..\\..\\x"}, "..\\x"},
      {{"", "QorvaVault"}, "QorvaVault"},
      {{"a", "", "b"}, "a\\b"},
      {{"a\\", "\\b"}, "a\\b"},
      {{"", ""}, ""},
      {{"C:\\dir", "site", "index.html"}, "C:\\dir\\site\\index.html"},
  };
  for (const auto& [elems, out] : cases) EXPECT_EQ(winpath::join(elems), out) << out;
}

TEST(WinPath, Clean) {
  // Cleaning must not change what kind of path it is. In "x/../a:b", dropping "x/.." would leave
  // "a:b", which reads as drive a, so ".\" is put in front. An input of "a:b" already names a
  // drive and stays unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "."},      {".", "."},          {"a/./b/", "a\\b"},     {"/../a", "\\a"},
      {"C:", "C:."},  {"C:\\", "C:\\"},    {"a/..", "."},         {"../../a", "..\\..\\a"},
      {"a:b", "a:b"}, {"ab:c", "ab:c"}, {"x/../a:b", ".\\a:b"}, {"\\\\srv\\sh", "\\\\srv\\sh"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(winpath::clean(in), out) << in;
}

TEST(WinPath, IsAbs) {
  // An absolute path needs a drive letter followed by a separator, or a server together with a
  // share. "C:x" depends on the current directory of that drive and "\x" on the current drive, so
  // both are refused, as is the device form "\\.\".
  const std::vector<std::pair<std::string, bool>> cases = {
      {"C:\\", true},          {"c:/x", true},        {"C:\\Users\\u", true},
      {"\\\\srv\\sh", true},    {"//srv/sh/x", true},  {"C:", false},
      {"C:x", false},          {"\\x", false},        {"/x", false},
      {"x\\y", false},         {"", false},           {"\\\\srv", false},
      {"\\\\.\\C:\\x", false}, {"1:\\x", false},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(winpath::isAbs(in), out) << in;
}

TEST(WinPath, BaseAndDir) {
  // base ignores a trailing separator, while dir keeps the one that belongs to a root, as in "C:\"
  // and "\\srv\share\".
  EXPECT_EQ(winpath::base("C:\\x\\GET_STARTED.html"), "GET_STARTED.html");
  EXPECT_EQ(winpath::base("C:\\x\\"), "x");
  EXPECT_EQ(winpath::base("C:\\"), "\\");
  EXPECT_EQ(winpath::dir("C:\\x\\site\\app.js"), "C:\\x\\site");
  EXPECT_EQ(winpath::dir("C:\\x"), "C:\\");
  EXPECT_EQ(winpath::dir("x"), ".");
  EXPECT_EQ(winpath::dir("\\\\srv\\share\\x"), "\\\\srv\\share\\");
}

TEST(WinPath, Rel) {
  struct Case {
    std::string base, target, out;
    bool ok;
  };
  // Names match without regard to case, but the result keeps the target's spelling. Both paths
  // must share a root: a relative base cannot reach "C:\x" or "\x", nor can C: reach D:. From ".."
  // to "x" fails because the name of the directory to come back down into is unknown.
  const std::vector<Case> cases = {
      {"assets", "assets/extension/zip.js", "extension\\zip.js", true},
      {"assets", "ASSETS/Site", "Site", true},
      {"assets", "assets", ".", true},
      {"assets", "assets/../x", "..\\x", true},
      {"assets", "assets/..\\..\\x", "..\\..\\x", true},
      {"assets", "other/x", "..\\other\\x", true},
      {"assets", "C:\\x", "", false},
      {"assets", "\\x", "", false},
      {"C:\\a", "D:\\a", "", false},
      {"..", "x", "", false},
  };
  for (const Case& c : cases) {
    std::string out;
    const Err e = winpath::rel(c.base, c.target, out);
    // Err tests false on success, so !e is compared with ok.
    EXPECT_EQ(!e, c.ok) << c.target;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.target;
    }
  }
}

// How Windows splits a command line after the program name (CommandLineToArgvW).
std::vector<std::string> splitArgs(const std::string& line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Checking after the blanks are skipped keeps trailing spaces from adding an empty argument.
    if (i >= n) break;
    std::string arg;
    bool inQuotes = false;
    while (i < n && (inQuotes || (line[i] != ' ' && line[i] != '\t'))) {
      // Backslashes are counted before they are written, since their meaning depends on whether a
      // quote follows the run.
      std::size_t slashes = 0;
      while (i < n && line[i] == '\\') ++slashes, ++i;
      if (i < n && line[i] == '"') {
        // Before a quote, each pair of backslashes stands for one, and an odd one left over makes
        // the quote literal. Three backslashes and a quote give one backslash and a quote
        // character.
        arg.append(slashes / 2, '\\');
        if (slashes % 2) {
          arg.push_back('"');
        } else if (inQuotes && i + 1 < n && line[i + 1] == '"') {
          arg.push_back('"');
          // A doubled quote inside quotes yields one quote character and leaves quoting on. This
          // step passes the first of the pair and the shared increment below passes the second.
          ++i;
        } else {
          inQuotes = !inQuotes;
        }
        ++i;
      } else {
        arg.append(slashes, '\\');
        // The test is repeated because the backslash run may have ended at the end of the line or
        // at a blank that closes the argument.
        if (i < n && (inQuotes || (line[i] != ' ' && line[i] != '\t'))) arg.push_back(line[i++]);
      }
    }
    // The argument is stored even when empty, so "" on the command line counts as one.
    args.push_back(arg);
  }
  return args;
}

TEST(WinCommandLine, KnownForms) {
  // Quotes are added only where needed, so "C:\dir\" stays bare. Once "C:\my dir\" is quoted, its
  // last backslash must be doubled, or it would escape the closing quote. Backslashes not followed
  // by a quote stay single.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"-NoProfile", "-NoProfile"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"C:\\dir\\", "C:\\dir\\"},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a\\\\b c", "\"a\\\\b c\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quoteWindowsArg(in), out) << in;
  EXPECT_EQ(windowsCommandLine("powershell.exe", {"-Command", "x y"}), "powershell.exe -Command \"x y\"");
  EXPECT_EQ(quoteWindowsProgram("C:\\Program Files\\p.exe"), "\"C:\\Program Files\\p.exe\"");
}

TEST(WinCommandLine, EveryArgumentSurvivesTheRoundTrip) {
  // These inputs mix blanks, quotes and runs of backslashes, above all at the end of an argument,
  // where the closing quote makes them matter.
  const std::vector<std::string> args = {
      "", " ", "\"", "\\", "\\\\", "\\\"", "a\\", "a\\\\", "\"\"", "a \"b\" c\\", "'O''Neil'",
      "line1\nline2", "\t", "C:\\Users\\Zoë\\AppData\\Local\\QorvaVault\\", "x\\\\\"\\\\",
      "$l.WorkingDirectory='C:\\a b\\';$l.Save() };"};
  const std::string line = windowsCommandLine("p.exe", args);
  // Cutting at the first space removes the program name, which works only because "p.exe" contains
  // no space.
  std::vector<std::string> parsed = splitArgs(line.substr(line.find(' ') + 1));
  EXPECT_EQ(parsed, args);
}

}  // namespace
}  // namespace qv
