// Texts the user can see: HTML escaping, quoting, trimming and error forms.
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/setup.h"
#include "core/text.h"

namespace qv {
namespace {

// Escaping is a single pass over the input, so the ampersands it writes are not escaped again: "<"
// gives "&lt;", not "&amp;lt;". Text that already looks escaped gets no special treatment, which
// is why "&amp;" becomes "&amp;amp;".
TEST(HtmlText, EscapesTheFiveCharactersOnceLeftToRight) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"C:\\Users\\Zoë\\QorvaVault", "C:\\Users\\Zoë\\QorvaVault"},
      {"&<>\"'", "&amp;&lt;&gt;&quot;&#39;"},
      {"&amp;", "&amp;amp;"},
      {"O'Neil & Sons <x>", "O&#39;Neil &amp; Sons &lt;x&gt;"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(htmlText(in), out) << in;
}

TEST(Quoted, EscapesEverythingThatWouldHideABytes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\""},
      {"assets/a b.txt", "\"assets/a b.txt\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x00\x1b\x7f", 3), "\"\\x00\\x1b\\x7f\""},
      {"\xc2\x85\xc2\xa0", "\"\\u0085\\u00a0\""},          // C1 control, no-break space
      {"\xe2\x80\xae" "abc", "\"\\u202eabc\""},            // right-to-left override
      {"\xef\xbb\xbf", "\"\\ufeff\""},
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},
      {"Zoë 日本 😀", "\"Zoë 日本 😀\""},
      {"\xff\xc3", "\"\\xff\\xc3\""},                      // not UTF-8
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},             // encoded surrogate
      {"\xc0\xaf", "\"\\xc0\\xaf\""},                      // overlong "/"
  };
  // The expected form labels a failure because the raw input may hold control or invalid bytes.
  for (const auto& [in, out] : cases) EXPECT_EQ(quoted(in), out) << out;
}

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  // Trimming works on whole code points: the two-byte U+00A0 and three-byte U+3000 go, while stray
  // \xff bytes stay.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {" \t\r\n", ""},
      {"\r\n a b \r\n", "a b"},
      {"\xc2\xa0x\xe3\x80\x80", "x"},
      {"x\xe2\x80\x8b", "x\xe2\x80\x8b"},  // zero-width space is not white space
      {"\xffx\xff", "\xffx\xff"},
      {"é", "é"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trimSpace(in), out) << in;
}

TEST(Errors, TextForms) {
  EXPECT_EQ(fileError("mkdir", "C:\\x", "Access is denied.").text(), "mkdir C:\\x: Access is denied.");
  // Codes up to 65535 print in decimal and larger ones in hex, so 65536 becomes 0x10000. The value
  // is unsigned, so 0xFFFFFFFF must not appear as -1.
  const std::vector<std::pair<std::uint32_t, std::string>> codes = {
      {1, "exit status 1"},           {255, "exit status 255"},
      {65535, "exit status 65535"},   {65536, "exit status 0x10000"},
      {0xC000013Au, "exit status 0xc000013a"}, {0xFFFFFFFFu, "exit status 0xffffffff"},
  };
  for (const auto& [code, text] : codes) {
    const Error e = Error::exitStatus(code);
    EXPECT_EQ(e.text(), text);
    EXPECT_EQ(e.exitCode(), code);
  }
  // Only whole minutes are shown as minutes: 120 gives "2 minutes", but 90 stays "90 seconds". A
  // count of one takes the singular.
  const std::vector<std::pair<unsigned, std::string>> limits = {
      {120, "2 minutes"}, {60, "1 minute"}, {90, "90 seconds"}, {1, "1 second"}, {30, "30 seconds"},
  };
  for (const auto& [seconds, words] : limits) {
    const Error e = Error::timedOut("powershell.exe", seconds);
    EXPECT_EQ(e.text(), "powershell.exe timed out after " + words + " and was stopped");
    // A timeout carries no exit code, which lets a caller tell it from a process that ended with a
    // status.
    EXPECT_FALSE(e.exitCode());
  }
  const Error wrapped("shortcuts: exit status 1: x", Error::exitStatus(1));
  // ASSERT ends the test here on null, before the next line dereferences the cause.
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_EQ(wrapped.cause()->text(), "exit status 1");
}

TEST(Texts, VersionMarkerIs64Bytes) {
  EXPECT_EQ(std::string(kMarkerBytes).size(), 64u);
}

}  // namespace
}  // namespace qv
