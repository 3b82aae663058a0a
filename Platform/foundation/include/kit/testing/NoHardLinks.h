// Test helper: while alive, files are published (DataFile::publishNoReplace) as on a file system
// without hard links or a no-replace rename, exFAT through FUSE by default.
//   kit::test::NoHardLinks exfat;                   // link: EPERM, renameat2: EINVAL
//   kit::test::NoHardLinks other(ENOSYS, ENOSYS);
#pragma once

#include <cerrno>

#include "kit/DataFile.h"

namespace kit::test {

class NoHardLinks {
 public:
  explicit NoHardLinks(int linkError = EPERM, int renameError = EINVAL) {
    DataFile::failLinksForTesting(linkError, renameError);
  }
  ~NoHardLinks() { DataFile::failLinksForTesting(0, 0); }
  NoHardLinks(const NoHardLinks&) = delete;
  NoHardLinks& operator=(const NoHardLinks&) = delete;
};

}  // namespace kit::test
