// Build-time generator: turns the payload folder into a C++ table of paths, kinds and bytes.
// Usage: embed_assets ASSETS_DIR OUTPUT.cpp
// The output is rewritten only when its content changes, so an unchanged payload causes no
// recompilation; anything other than plain files and folders stops the build.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;  // slash-separated, beginning with "assets"
  bool isDir;
  std::string bytes;
};

bool fail(const std::string& message) {
  std::cerr << "embed_assets: " << message << "\n";
  return false;
}

bool readFile(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  out = buf.str();
  return !in.bad();
}

// Pre-order, names in ascending byte order.
bool collect(const fs::path& dir, const std::string& path, std::vector<Entry>& out) {
  out.push_back({path, true, {}});
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return fail("cannot list " + dir.string() + ": " + ec.message());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const fs::path child = dir / name;
    const fs::file_status status = fs::symlink_status(child, ec);
    if (ec) return fail("cannot read " + child.string() + ": " + ec.message());
    if (fs::is_directory(status)) {
      if (!collect(child, path + "/" + name, out)) return false;
    } else if (fs::is_regular_file(status)) {
      Entry file{path + "/" + name, false, {}};
      if (!readFile(child, file.bytes)) return fail("cannot read " + child.string());
      out.push_back(std::move(file));
    } else {
      return fail(child.string() + " is neither a plain file nor a folder");
    }
  }
  return true;
}

// A C++ string literal holding exactly these bytes.
std::string literal(const std::string& bytes) {
  std::string out = "\"";
  std::size_t column = 0;
  char buf[8];
  for (unsigned char c : bytes) {
    if (column >= 96) {
      out += "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out.push_back(static_cast<char>(c));
      ++column;
    } else {
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
      column += 4;
    }
  }
  out += "\"";
  return out;
}

std::string render(const std::vector<Entry>& entries) {
  std::string out =
      "// Generated from the payload folder at build time. Do not edit.\n"
      "#include \"payload/embedded_table.h\"\n\n"
      "namespace qv::embedded {\n\n"
      "const Entry kEntries[] = {\n";
  for (const Entry& e : entries) {
    out += "  {" + literal(e.path) + ", " + std::to_string(e.path.size()) + ", " +
           (e.isDir ? "true" : "false") + ",\n    " + literal(e.bytes) + ", " +
           std::to_string(e.bytes.size()) + "},\n";
  }
  out += "};\n\nconst std::size_t kEntryCount = " + std::to_string(entries.size()) +
         ";\n\n}  // namespace qv::embedded\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets ASSETS_DIR OUTPUT.cpp\n";
    return 2;
  }
  const fs::path assets = argv[1];
  const fs::path output = argv[2];
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(assets, ec))) {
    fail("payload folder " + assets.string() + " is missing");
    return 1;
  }
  std::vector<Entry> entries;
  if (!collect(assets, "assets", entries)) return 1;

  const std::string text = render(entries);
  std::string current;
  if (fs::exists(output, ec) && readFile(output, current) && current == text) return 0;
  const fs::path temp = output.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      fail("cannot write " + temp.string());
      return 1;
    }
  }
  fs::rename(temp, output, ec);
  if (ec) {
    fail("cannot write " + output.string() + ": " + ec.message());
    return 1;
  }
  return 0;
}
