/*
 * Reads, parses, writes and publishes small JSON data files. read bounds the byte count and
 * rejects non-regular files; parseJSON runs a depth-counting SAX pass before it builds the value;
 * readObject chains the two and requires a dictionary; moveAside renames a rejected file with a
 * time stamp. writeAtomically replaces a file through a hidden temporary, while publishNoReplace
 * places a finished file at a name that must not already exist: first a hard link, then renameat2,
 * then an exclusive reservation. Tests force the first two steps to fail through two atomics.
 */
#include "kit/DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "kit/Log.h"

namespace fs = std::filesystem;

namespace kit {
namespace {

// Counts nesting while the parser reads and stops it at the first container past the bound.
class DepthProbe final : public nlohmann::json_sax<Value> {
 public:
  explicit DepthProbe(int maxDepth) : maxDepth_(maxDepth) {}
  bool tooDeep() const { return tooDeep_; }

  bool start_object(std::size_t) override { return enter(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_object() override { return leave(); }
  bool end_array() override { return leave(); }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool key(string_t&) override { return true; }
  // Any syntax error aborts the pass with tooDeep still false, which parseJSON reports as NotJSON.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool enter() {
    // With maxDepth 2, "[[1]]" passes while "[[[1]]]" stops at the third '['; returning false ends
    // sax_parse at once.
    if (++depth_ > maxDepth_) tooDeep_ = true;
    return !tooDeep_;
  }
  bool leave() {
    --depth_;
    return true;
  }

  const int maxDepth_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

// Loops because write may store only part of the buffer; EINTR retries, and a zero-byte write is
// reported as ENOSPC so callers always find an errno.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data.remove_prefix(std::size_t(n));
  }
  return true;
}

// The errors of publishNoReplace's roads set by failLinksForTesting (0: the real call).
std::atomic<int> gLinkFault{0};
std::atomic<int> gRenameFault{0};

// 0, or the errno.
int hardLink(const fs::path& from, const fs::path& to) {
  if (const int fault = gLinkFault.load()) return fault;
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int renameNoReplace(const fs::path& from, const fs::path& to) {
  if (const int fault = gRenameFault.load()) return fault;
#ifdef SYS_renameat2
  constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
  return ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kNoReplace) == 0 ? 0 : errno;
#else
  // Without the syscall number, ENOSYS sends publishNoReplace on to its last step.
  return ENOSYS;
#endif
}

// What a file system (or a sandbox, or an older kernel) answers for a road it does not offer:
// FUSE's exFAT refuses links with EPERM and renameat2's flags with EINVAL, as FAT and most
// network file systems do.
bool roadMissing(int err) { return err == EPERM || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

}  // namespace

const char* DataFile::describe(Status status) {
  switch (status) {
    case Status::Ok:
      return "was read";
    case Status::Missing:
      return "is missing";
    case Status::NotRegular:
      return "is not a regular file";
    case Status::Unreadable:
      return "cannot be read";
    case Status::TooLarge:
      return "is too large";
    case Status::NotJSON:
      return "is not valid JSON";
    case Status::TooDeep:
      return "is nested too deeply";
    case Status::NotObject:
      return "does not hold a dictionary";
  }
  // Reached only for a value outside the enumerators, since the switch returns for each of them.
  return "is unusable";
}

DataFile::Bytes DataFile::read(const fs::path& file, std::size_t maxBytes) {
  Bytes out;
  // O_NONBLOCK keeps open from blocking on a FIFO that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; the file type is checked after opening.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // ENXIO: a socket, or a FIFO opened for writing elsewhere.
    if (errno == ENOENT || errno == ENOTDIR)
      out.status = Status::Missing;
    else if (errno == ENXIO || errno == EISDIR)
      out.status = Status::NotRegular;
    else
      out.status = Status::Unreadable;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.status = Status::Unreadable;
  } else if (!S_ISREG(st.st_mode)) {
    out.status = Status::NotRegular;
  } else if (std::uintmax_t(st.st_size) > maxBytes) {
    out.status = Status::TooLarge;
  } else {
    out.status = Status::Ok;
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out.status = Status::Unreadable;
        break;
      }
      if (n == 0) break;
      // The file may grow while it is read.
      if (out.bytes.size() + std::size_t(n) > maxBytes) {
        out.status = Status::TooLarge;
        break;
      }
      out.bytes.append(buffer, std::size_t(n));
    }
    // On any failure the partial bytes are discarded, so callers never get truncated content.
    if (out.status != Status::Ok) out.bytes.clear();
  }
  ::close(fd);
  return out;
}

DataFile::Parsed DataFile::parseJSON(std::string_view text, int maxDepth) {
  Parsed out;
  DepthProbe probe(maxDepth);
  // The depth pass comes first so a deeply nested document is refused before the recursive DOM
  // parse; text that passes is parsed twice.
  if (!Value::sax_parse(text, &probe)) {
    out.status = probe.tooDeep() ? Status::TooDeep : Status::NotJSON;
    return out;
  }
  out.value = Value::parse(text, nullptr, /*allow_exceptions=*/false);
  out.status = out.value.is_discarded() ? Status::NotJSON : Status::Ok;
  return out;
}

DataFile::Parsed DataFile::readObject(const fs::path& file) {
  Bytes bytes = read(file);
  if (bytes.status != Status::Ok) return {bytes.status, Value()};
  Parsed parsed = parseJSON(bytes.bytes);
  if (parsed.status == Status::Ok && !parsed.value.is_object()) return {Status::NotObject, Value()};
  return parsed;
}

std::optional<fs::path> DataFile::moveAside(const fs::path& file, Status status, const char* owner) {
  // Milliseconds since the epoch keep two move-asides of the same file apart unless they land in
  // the same millisecond.
  const auto stamp =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  fs::path aside = file;
  aside += ".corrupt-" + std::to_string(stamp);
  std::error_code ec;
  // When the rename fails, the file stays where it is and the caller gets nullopt after an error
  // line.
  fs::rename(file, aside, ec);
  if (ec) {
    KLOG_ERROR("%s: %s %s and could not be moved aside (%s)", owner, file.filename().c_str(), describe(status),
               ec.message().c_str());
    return std::nullopt;
  }
  KLOG_WARN("%s: %s %s; moved aside as %s", owner, file.filename().c_str(), describe(status), aside.filename().c_str());
  return aside;
}

bool DataFile::writeAtomically(const fs::path& file, std::string_view data, mode_t mode, std::string* error) {
  // Hidden, so folder listings never show a half-written file.
  std::string temp = (file.parent_path() / ("." + file.filename().string() + ".tmp-XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  // mkostemp creates the file owner-only, so fchmod applies the requested mode; fsync makes the
  // data durable before the rename exposes it.
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
  // errno is saved before close can change it; if close fails after the steps succeeded, its errno
  // is used instead.
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    if (error) *error = std::strerror(err);
    return false;
  }
  // Syncing the folder makes the rename itself durable; a failure here is ignored because the new
  // content is already in place.
  const fs::path dir = file.parent_path();
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

int DataFile::publishNoReplace(const fs::path& from, const fs::path& to) {
  // link fails with EEXIST when the target exists, so success means the name was free; the source
  // name is then removed.
  int err = hardLink(from, to);
  if (err == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  // Any error other than an unsupported operation, EEXIST included, is returned as final.
  if (!roadMissing(err)) return err;
  err = renameNoReplace(from, to);
  if (err == 0 || !roadMissing(err)) return err;
  // Neither: reserve the name, then move the file over the reservation, which is ours alone.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  ::close(fd);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    err = errno;
    ::unlink(to.c_str());
    return err;
  }
  return 0;
}

void DataFile::failLinksForTesting(int linkError, int renameError) {
  // Passing 0 for both restores the real calls.
  gLinkFault = linkError;
  gRenameFault = renameError;
}

}  // namespace kit
