/*
 * Splits and rebuilds Windows paths as plain strings, without asking a file system whether
 * anything exists. volumeNameLength decides where the drive or share ends, and clean, base, dir
 * and rel treat that prefix apart from the elements behind it. join, dir and rel pass their text
 * through clean, so they work with backslashes and resolved dots, while base only cuts. No state
 * is kept between calls.
 */
#include "winpath.h"

#include <algorithm>

namespace qv::winpath {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerAscii(x) == lowerAscii(y);
         });
}

std::string fromSlash(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

}  // namespace

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::size_t volumeNameLength(const std::string& p) {
  if (p.size() >= 2 && p[1] == ':' && isLetter(p[0])) return 2;
  // UNC: \\server\share
  if (p.size() >= 5 && isSeparator(p[0]) && isSeparator(p[1]) && !isSeparator(p[2]) && p[2] != '.') {
    std::size_t n = 3;
    while (n < p.size() && !isSeparator(p[n])) ++n;
    if (n + 1 < p.size() && !isSeparator(p[n + 1])) {
      std::size_t m = n + 1;
      while (m < p.size() && !isSeparator(p[m])) ++m;
      return m;
    }
  }
  return 0;
}

bool isAbs(const std::string& path) {
  const std::size_t vol = volumeNameLength(path);
  // A volume longer than 2 can only be a share, which is absolute by itself. A drive needs the
  // separator too, since C:x depends on the current folder of that drive.
  return vol > 2 || (vol == 2 && path.size() > 2 && isSeparator(path[2]));
}

std::string clean(const std::string& original) {
  const std::size_t volLen = volumeNameLength(original);
  const std::string vol = fromSlash(original.substr(0, volLen));
  const std::string path = original.substr(volLen);
  if (path.empty()) {
    // A bare share is complete as it stands. A bare drive means its current folder, so it gets a
    // dot appended.
    if (volLen > 1 && isSeparator(original[0]) && isSeparator(original[1])) return vol;
    return vol + ".";
  }
  const bool rooted = isSeparator(path[0]);
  const std::size_t n = path.size();
  std::string out;
  // dotdot is the length of out that a later ".." must not remove: the root separator, or ".."
  // elements already kept. For a\..\..\b the a is dropped, the second ".." is kept and dotdot
  // becomes 2, giving ..\b.
  std::size_t r = 0, dotdot = 0;
  if (rooted) {
    out.push_back('\\');
    r = dotdot = 1;
  }
  while (r < n) {
    if (isSeparator(path[r])) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || isSeparator(path[r + 1]))) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || isSeparator(path[r + 2]))) {
      r += 2;
      if (out.size() > dotdot) {
        // drop the last element together with the separator before it
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '\\') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('\\');
        out += "..";
        dotdot = out.size();
      }
    } else {
      // A separator is written only once another element follows, which is how doubled and
      // trailing ones vanish.
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('\\');
      for (; r < n && !isSeparator(path[r]); ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) out = ".";
  // A first element such as "a:b" must not turn into a volume name.
  if (volLen == 0 && !rooted && out != path) {
    const std::size_t firstEnd = out.find('\\');
    const std::string first = out.substr(0, firstEnd);
    if (first.find(':') != std::string::npos) out = ".\\" + out;
  }
  return vol + out;
}

std::string join(const std::vector<std::string>& elems) {
  std::string b;
  char last = 0;
  for (std::string e : elems) {
    if (b.empty()) {
      // the first non-empty element goes in unchanged
    } else if (isSeparator(last)) {
      // no accidental "\\" (UNC) from two ordinary elements
      std::size_t k = 0;
      while (k < e.size() && isSeparator(e[k])) ++k;
      e.erase(0, k);
    } else if (last == ':') {
      // "C:" + "x" stays drive-relative: "C:x"
    } else {
      b.push_back('\\');
      // An empty element gets here too; recording the separator keeps the next element from adding
      // a second one.
      last = '\\';
    }
    if (!e.empty()) {
      b += e;
      last = e.back();
    }
  }
  if (b.empty()) return "";
  return clean(b);
}

std::string base(const std::string& original) {
  if (original.empty()) return ".";
  std::string path = original;
  while (!path.empty() && isSeparator(path.back())) path.pop_back();
  path.erase(0, volumeNameLength(path));
  std::size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1])) --i;
  path.erase(0, i);
  if (path.empty()) return "\\";
  return path;
}

std::string dir(const std::string& path) {
  const std::size_t volLen = volumeNameLength(path);
  const std::string vol = path.substr(0, volLen);
  std::size_t i = path.size();
  while (i > volLen && !isSeparator(path[i - 1])) --i;
  const std::string d = clean(path.substr(volLen, i - volLen));
  if (d == "." && volLen > 2) return fromSlash(vol);
  return fromSlash(vol) + d;
}

Err rel(const std::string& basePath, const std::string& targetPath, std::string& result) {
  const std::string baseVol = basePath.substr(0, volumeNameLength(basePath));
  const std::string targVol = targetPath.substr(0, volumeNameLength(targetPath));
  std::string b = clean(basePath);
  std::string t = clean(targetPath);
  if (sameName(t, b)) {
    result = ".";
    return std::nullopt;
  }
  b.erase(0, baseVol.size());
  t.erase(0, targVol.size());
  if (b == ".") {
    b.clear();
  } else if (b.empty() && baseVol.size() > 2) {
    // A bare share counts as its own root, so that it matches the rooted \\server\share\x.
    b = "\\";
  }
  const bool baseRooted = !b.empty() && b[0] == '\\';
  const bool targRooted = !t.empty() && t[0] == '\\';
  const Error impossible("Rel: can't make " + targetPath + " relative to " + basePath);
  if (baseRooted != targRooted || !sameName(fromSlash(baseVol), fromSlash(targVol))) return impossible;

  const std::size_t bl = b.size(), tl = t.size();
  // b0 and t0 mark the starts of the elements being compared, bi and ti their ends. For C:\a\b and
  // C:\a\c\d the loop stops at b and c, and the result is ..\c\d.
  std::size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && b[bi] != '\\') ++bi;
    while (ti < tl && t[ti] != '\\') ++ti;
    if (!sameName(t.substr(t0, ti - t0), b.substr(b0, bi - b0))) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
    if (b0 >= bl && t0 >= tl) break;
  }
  // A ".." left in the base stands for a folder whose name is unknown, so no way back down into it
  // can be written.
  if (b.substr(b0, bi - b0) == "..") return impossible;
  if (b0 != bl) {
    // One ".." for each base element left over, which is the number of separators plus one.
    const auto seps = std::count(b.begin() + static_cast<std::ptrdiff_t>(b0), b.end(), '\\');
    std::string up = "..";
    for (long i = 0; i < seps; ++i) up += "\\..";
    if (t0 != tl) up += "\\" + t.substr(t0);
    result = up;
    return std::nullopt;
  }
  result = t.substr(t0);
  return std::nullopt;
}

}  // namespace qv::winpath
