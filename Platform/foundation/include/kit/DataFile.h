// Reading and writing the small files the program keeps in its data folder (user defaults,
// settings, permissions, the push token), and publishing a finished file under a fresh name
// (album photos, saved copies, outbox files). Whatever lies in that folder is outside input: a
// reader opens only regular files (a symbolic link is followed, and what it leads to must be
// one), never blocks on a FIFO or a device, and bounds the size and the nesting of what it
// takes in, so a hostile or damaged file is refused (and can be moved aside) instead of hanging
// or crashing the program.
//
// Threads: every function is safe from any thread; callers serialise access to one file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Value.h"

namespace kit {

class DataFile {
 public:
  // The deepest nesting of lists and dictionaries a data file may hold (`{}` is depth 1).
  static constexpr int kMaxDepth = 64;
  // The largest data file read.
  static constexpr std::size_t kMaxBytes = std::size_t(16) << 20;

  enum class Status { Ok, Missing, NotRegular, Unreadable, TooLarge, NotJSON, TooDeep, NotObject };
  // Words for a log line: "is not a regular file", "is nested too deeply", ...
  static const char* describe(Status status);

  // The bytes of a regular file of at most maxBytes. Opened with O_NONBLOCK and checked with
  // fstat, so a FIFO, device, socket or folder (or a link to one) answers NotRegular at once; a
  // link to a regular file is read.
  struct Bytes {
    Status status = Status::Missing;
    std::string bytes;
  };
  static Bytes read(const std::filesystem::path& file, std::size_t maxBytes = kMaxBytes);

  // JSON text parsed with its nesting bounded by maxDepth; the depth is checked by a pass that
  // builds nothing, so a deeply nested text costs no recursion. Status Ok, NotJSON or TooDeep.
  struct Parsed {
    Status status = Status::NotJSON;
    Value value;
  };
  static Parsed parseJSON(std::string_view text, int maxDepth = kMaxDepth);

  // The JSON dictionary in a data file: read() then parseJSON(), NotObject for any other value.
  static Parsed readObject(const std::filesystem::path& file);

  // Renames a refused file to "<name>.corrupt-<milliseconds>" beside it and logs why (what
  // `owner` read, `status`), never its contents. The new path, or nullopt (logged) on failure.
  static std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, Status status,
                                                        const char* owner);

  // Replaces file with data atomically: a hidden temporary file of a unique name beside it (so
  // two processes never share one), written, flushed and renamed over file, then the folder
  // synced.
  // False (with errno's words in *error) on failure; file is then left as it was.
  static bool writeAtomically(const std::filesystem::path& file, std::string_view data, mode_t mode = 0600,
                              std::string* error = nullptr);

  // Gives the finished file `from` the name `to` without ever replacing a file there, so `to`
  // shows nothing or the whole file: a hard link (then `from` is removed), else a rename that
  // refuses to replace; where the file system has neither (exFAT and FAT through FUSE, some
  // network shares), `to` is reserved as an empty file (O_CREAT|O_EXCL) and `from` renamed over
  // it, so a reader may meet `to` empty for a moment, or for good when the writer dies in
  // between. 0 when `to` holds the file and `from` is gone (a `from` that could not be removed
  // after a link keeps a second name); EEXIST when `to` is taken; else the errno of the failure.
  // Unless 0, `from` is left as it was.
  static int publishNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
  // Tests: the hard link fails with linkError and the no-replace rename with renameError, as on
  // a file system without them (0 restores either). Process-wide; kit/testing/NoHardLinks.h
  // sets them for a scope.
  static void failLinksForTesting(int linkError, int renameError);
};

}  // namespace kit
