/*
 * Lists the picture files of a fixed set of folders as photo groups, converts between file paths
 * and file URLs, and answers newest-photo and thumbnail queries across all groups. Every query
 * lists the folders from disk again, so nothing is cached between calls. listFolder returns each
 * folder oldest first, and the newest-first orders are built from that. The asynchronous calls run
 * on queue_ and invoke their callbacks there, not on the main queue. enumerateGroups captures a
 * raw this, so the library has to outlive its queued tasks.
 */
#include "kit/AssetsLibrary.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "kit/Log.h"
#include "kit/Router.h"

extern char** environ;

namespace kit {

namespace fs = std::filesystem;

namespace {

// The match ignores case, so "a.JPG" and "b.Jpeg" count while "c.gif" and a name with no extension
// do not.
bool isPictureFile(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

// The photos of one folder (not its sub-folders), oldest first.
std::vector<PhotoAsset> listFolder(const fs::path& dir) {
  std::vector<PhotoAsset> out;
  std::error_code ec;
  // An empty path, such as the one picturesDirectory returns when it finds nothing, gives an empty
  // list.
  if (dir.empty()) return out;
  // The error_code overloads mean a missing or unreadable folder, or an error part way through,
  // ends the listing with whatever was gathered and throws nothing.
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    if (name.empty() || name[0] == '.' || !isPictureFile(p)) continue;
    struct stat st {};
    // stat follows symbolic links, so a link to a regular picture counts, while a directory named
    // "x.jpg" is skipped.
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    PhotoAsset a;
    a.localIdentifier = p.stem().string();
    a.path = p;
    // The modification time in seconds with its fraction, e.g. 100 s and 500000000 ns give 100.5.
    a.creationDate = double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec * 1e-9;
    out.push_back(std::move(a));
  }
  // Equal times fall back to the file name, so the order does not depend on directory order.
  std::sort(out.begin(), out.end(), [](const PhotoAsset& a, const PhotoAsset& b) {
    if (a.creationDate != b.creationDate) return a.creationDate < b.creationDate;
    return a.path.filename() < b.path.filename();
  });
  return out;
}

// One line of a program's standard output (fixed argument list, no shell).
std::string runForLine(const char* program, const char* arg) {
  // If the pipe cannot be made, the result is the empty string.
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, stdout becomes the pipe's write end, the read end is closed, and stderr is sent
  // to /dev/null.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(arg), nullptr};
  pid_t pid = -1;
  // posix_spawnp looks the program up on PATH; a non-zero rc means no child ran and the result is
  // empty.
  const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0 && out.size() < 8192) out.append(buf, n);
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal or exiting non-zero yields an empty string, whatever it printed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.clear();
  }
  ::close(fds[0]);
  // Only the first line is kept, without its newline.
  const auto nl = out.find('\n');
  if (nl != std::string::npos) out.resize(nl);
  return out;
}

}  // namespace

// Groups whose source type is SavedPhotos hand out assets-library reference URLs; every other type
// hands out file URLs.
std::string PhotoGroup::urlForAsset(const PhotoAsset& asset) const {
  return source.type == PhotoGroupType::SavedPhotos ? asset.referenceURL() : AssetsLibrary::fileURLForPath(asset.path);
}

// The block sees each asset, last to first when reverse is set, until it sets stop; a final call
// with nullptr follows in every case, even after a stop.
void PhotoGroup::enumerateAssets(bool reverse,
                                 const std::function<void(const PhotoAsset* asset, bool& stop)>& block) const {
  bool stop = false;
  const std::size_t n = assets.size();
  for (std::size_t i = 0; i < n && !stop; ++i) block(&assets[reverse ? n - 1 - i : i], stop);
  block(nullptr, stop);
}

AssetsLibrary::AssetsLibrary()
    : AssetsLibrary({{"Album", PhotoGroupType::SavedPhotos, PhotoLibrary::shared().albumDir()},
                     {"Pictures", PhotoGroupType::PhotoStream, picturesDirectory()}}) {}

AssetsLibrary::AssetsLibrary(std::vector<PhotoGroupSource> sources)
    : sources_(std::move(sources)), queue_(DispatchQueue::create("kit.photos.assets")) {}

// Only an absolute answer from xdg-user-dir is used; otherwise HOME/Pictures when HOME is
// absolute, else an empty path.
fs::path AssetsLibrary::picturesDirectory() {
  std::string dir = runForLine("xdg-user-dir", "PICTURES");
  if (!dir.empty() && dir.front() == '/') return dir;
  const char* home = std::getenv("HOME");
  return home && *home == '/' ? fs::path(home) / "Pictures" : fs::path();
}

std::string AssetsLibrary::fileURLForPath(const fs::path& path) {
  return "file://" + Router::percentEncode(path.string(), "/");
}

std::optional<fs::path> AssetsLibrary::pathForFileURL(const std::string& url) {
  if (url.rfind("file://", 0) != 0) return std::nullopt;
  const std::string raw = url.substr(7);
  if (raw.empty() || raw.front() != '/') return std::nullopt;  // hosts are not served
  auto path = Router::percentDecode(raw);                      // nullopt for a broken escape or an escaped NUL
  if (!path) return std::nullopt;
  return fs::path(*path);
}

std::vector<PhotoGroup> AssetsLibrary::fetchGroups() const {
  std::vector<PhotoGroup> groups;
  for (const auto& s : sources_) groups.push_back({s, listFolder(s.dir)});
  return groups;
}

// Each group is sorted oldest first, so its back is its newest; with equal dates the earlier
// group's asset wins because the test is strict.
std::optional<PhotoAsset> AssetsLibrary::newestAsset() const {
  std::optional<PhotoAsset> best;
  for (const auto& g : fetchGroups())
    if (!g.assets.empty() && (!best || g.assets.back().creationDate > best->creationDate)) best = g.assets.back();
  return best;
}

// All groups merged, newest first, with equal dates ordered by path descending.
std::vector<PhotoAsset> AssetsLibrary::fetchNewestFirst() const {
  std::vector<PhotoAsset> all;
  for (auto& g : fetchGroups()) all.insert(all.end(), g.assets.begin(), g.assets.end());
  std::sort(all.begin(), all.end(), [](const PhotoAsset& a, const PhotoAsset& b) {
    if (a.creationDate != b.creationDate) return a.creationDate > b.creationDate;
    return a.path > b.path;
  });
  return all;
}

ImagePtr AssetsLibrary::newestThumbnail(int side) const {
  return PhotoLibrary::thumbnailOfFirstReadable(fetchNewestFirst(), side);
}

// The lookup and the call to result both run on queue_.
void AssetsLibrary::assetForURL(const std::string& url, std::function<void(std::optional<PhotoAsset>)> result) const {
  queue_->async([url, result = std::move(result)] { result(PhotoLibrary::shared().assetForReferenceURL(url)); });
}

// Only sources of the given type are listed, each when its turn comes on queue_; the final nullptr
// call happens even after a stop.
void AssetsLibrary::enumerateGroups(PhotoGroupType type,
                                    std::function<void(const PhotoGroup* group, bool& stop)> block) const {
  queue_->async([this, type, block = std::move(block)] {
    bool stop = false;
    for (const auto& s : sources_) {
      if (stop) break;
      if (s.type != type) continue;
      PhotoGroup g{s, listFolder(s.dir)};
      block(&g, stop);
    }
    block(nullptr, stop);
  });
}

}  // namespace kit
