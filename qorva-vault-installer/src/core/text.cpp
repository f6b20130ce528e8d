/*
 * Escapes, trims, replaces and compares text held as UTF-8 bytes. quoted and trimSpace go through
 * decodeUtf8 and treat a length of 0 as a byte that belongs to no valid character. The other
 * functions compare bytes directly; this cannot mistake part of a longer character for an ASCII
 * one, since bytes of multi-byte sequences are all 0x80 or above.
 */
#include "text.h"

#include <cstdint>
#include <cstdio>

namespace qv {

namespace {

// Decodes one UTF-8 sequence at s[i]. Returns its length, or 0 when the byte there does not
// start a valid, shortest-form sequence of a scalar value.
std::size_t decodeUtf8(const std::string& s, std::size_t i, std::uint32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  // The smallest value that needs this many bytes; the check at the end uses it to refuse longer
  // spellings.
  std::uint32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string is refused before its missing bytes are read.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 80 99 goes from 0x2 to 0x80 to 0x2019.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Refuses overlong forms (C0 AF would give 0x2F, below 0x80), values past Unicode's end and
  // surrogate halves.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool inRange(std::uint32_t cp, std::uint32_t lo, std::uint32_t hi) { return cp >= lo && cp <= hi; }

// Code points that do not print: controls, separators other than the ASCII space, format
// characters, private use and non-characters. Unassigned code points are treated as printable.
bool isPrintable(std::uint32_t cp) {
  if (cp < 0x20 || inRange(cp, 0x7F, 0x9F)) return false;
  if (cp == 0xA0 || cp == 0xAD || cp == 0x1680 || inRange(cp, 0x2000, 0x200F) ||
      inRange(cp, 0x2028, 0x202F) || inRange(cp, 0x205F, 0x206F) || cp == 0x3000 || cp == 0xFEFF)
    return false;
  if (inRange(cp, 0x600, 0x605) || cp == 0x61C || cp == 0x6DD || cp == 0x70F || cp == 0x180E)
    return false;
  if (inRange(cp, 0xFFF9, 0xFFFB) || cp == 0x110BD || inRange(cp, 0x1D173, 0x1D17A) ||
      cp == 0xE0001 || inRange(cp, 0xE0020, 0xE007F))
    return false;
  if (inRange(cp, 0xE000, 0xF8FF) || cp >= 0xF0000) return false;  // private use
  // The mask catches the last two code points of every plane, such as U+1FFFE and U+1FFFF.
  if (inRange(cp, 0xFDD0, 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) return false;
  return true;
}

bool isSpace(std::uint32_t cp) {
  switch (cp) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      // Ends at U+200A: the zero-width space U+200B does not count as space and is not trimmed.
      return inRange(cp, 0x2000, 0x200A);
  }
}

}  // namespace

std::string htmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // One pass over the input, so the "&" of an entity just written is not escaped again. With
      // both quote characters escaped, the result also fits inside a quoted attribute value.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string qPS(const std::string& text) {
  // PowerShell also ends a single-quoted string at the typographic quotes U+2018 to U+201B
  // (a user name such as "O’Brien"), so those are doubled like the ASCII one.
  std::string out = "'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') {
      out += "''";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               static_cast<unsigned char>(text[i + 2]) >= 0x98 && static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
      // All three bytes of the quote are doubled as a unit, since PowerShell reads a doubled quote
      // as one literal character. The loop's own step adds the third byte to the two skipped here.
      const std::string quote = text.substr(i, 3);
      out += quote + quote;
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  char buf[16];
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t cp = 0;
    const std::size_t len = decodeUtf8(text, i, cp);
    if (len == 0) {
      // Only this one byte is escaped and passed over, so a valid character right after a stray
      // byte is still decoded.
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[i]));
      out += buf;
      ++i;
      continue;
    }
    if (cp == '"' || cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (isPrintable(cp)) {
      out.append(text, i, len);
    } else {
      switch (cp) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (cp < 0x20 || cp == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
          } else if (cp < 0x10000) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
          } else {
            std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
          }
          out += buf;
      }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

std::string trimSpace(const std::string& text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::uint32_t cp = 0;
    const std::size_t len = decodeUtf8(text, begin, cp);
    if (len == 0 || !isSpace(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // step back to the start of the last sequence
    std::size_t start = end - 1;
    // Stops after at most four bytes, the longest UTF-8 sequence, and never goes before begin.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
      --start;
    std::uint32_t cp = 0;
    const std::size_t len = decodeUtf8(text, start, cp);
    // The decoded length must cover the whole stretch stepped over. For a space followed by a
    // stray 0x80 it is 1 against 2, so trimming stops and both bytes stay.
    if (len != end - start || !isSpace(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string replaceAll(const std::string& text, const std::string& from, const std::string& to) {
  // An empty pattern would match at pos without moving it, and the loop would never end.
  if (from.empty()) return text;
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    // The search resumes after the match in the original text, so inserted text is not searched:
    // "aaa" with "aa" replaced by "b" gives "ba".
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

// Folds only A to Z, whatever the locale; accented letters must match byte for byte.
bool equalFold(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace qv
