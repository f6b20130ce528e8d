#include "setup.h"
#include "text.h"
#include "winpath.h"

namespace qv {

Err installFiles(Desktop& desktop, const PayloadTree& payload, const std::string& installDir) {
  const std::string root = kPayloadRoot;
  const std::string pagePath = htmlText(winpath::join(installDir, "extension"));
  return walkTree(payload, root, [&](const std::string& path, bool isDir, const Err& error) -> Err {
    if (error) return error;
    if (path == root) return std::nullopt;

    std::string relative;
    Err relError = winpath::rel(root, path, relative);
    // A name such as "..\x" would otherwise climb out of the install directory.
    if (relError || relative.rfind("..", 0) == 0) {
      return Error("invalid embedded path " + quoted(path));
    }
    const std::string target = winpath::join(installDir, relative);
    if (isDir) return desktop.makeDirs(target, kDirPerm);

    if (Err e = desktop.makeDirs(winpath::dir(target), kDirPerm)) return e;
    std::string bytes;
    if (Err e = payload.read(path, bytes)) return e;
    if (equalFold(winpath::base(target), kGetStartedName)) {
      return desktop.writeFile(target, replaceAll(bytes, kExtensionPathPlaceholder, pagePath), kFilePerm);
    }
    return desktop.writeFile(target, bytes, kFilePerm);
  });
}

}  // namespace qv
