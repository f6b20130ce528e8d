#pragma once
// Text helpers shared by the install steps. All text is UTF-8.
#include <string>

namespace qv {

// The one HTML escaping table: & < > " ' become entities, everything else is copied.
std::string htmlText(const std::string& text);

// A single-quoted PowerShell string: quotes around, every ' inside doubled (and the
// typographic single quotes that PowerShell reads as ' too).
std::string qPS(const std::string& text);

// A double-quoted, backslash-escaped rendering in which every byte of the original stays
// recoverable: \" and \\, \a \b \f \n \r \t \v, \xHH for bytes that are not valid UTF-8 or are
// control characters, \uHHHH and \UHHHHHHHH for code points that do not print.
std::string quoted(const std::string& text);

// The text without Unicode white space at either end.
std::string trimSpace(const std::string& text);

// Every occurrence of `from` replaced by `to`, in one left-to-right pass.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to);

// ASCII case-insensitive equality.
bool equalFold(const std::string& a, const std::string& b);

}  // namespace qv
