#pragma once
// Windows command lines: the exact inverse of CommandLineToArgvW, so that every argument
// arrives as it was given. Works on UTF-8; the rules only concern ASCII characters.
#include <string>
#include <vector>

namespace qv {

// One argument after the program name.
std::string quoteWindowsArg(const std::string& arg);
// The program name, which Windows parses without backslash escapes.
std::string quoteWindowsProgram(const std::string& program);
std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace qv
