// A small exFAT file system mounted through FUSE on a folder for a test's lifetime, as a USB
// stick or a camera card is: no hard links, no rename that refuses to replace.
//   kit::test::ExfatMount stick(folder);
//   if (!stick.mounted()) GTEST_SKIP() << stick.whyNot();
// The image is made with mkfs.exfat (exfatprogs) and mounted with mount.exfat-fuse (exfat-fuse),
// as root through a loop device (which exfat-fuse then insists on). Without /dev/fuse, the
// programs or the permission, mounted() is false and whyNot() says why. The destructor
// unmounts and removes the image in every case; what was written there goes with it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kit::test {

class ExfatMount {
 public:
  explicit ExfatMount(std::filesystem::path folder, long long bytes = 32ll << 20) : folder_(std::move(folder)) {
    mount(bytes);
  }
  ~ExfatMount() { unmount(); }
  ExfatMount(const ExfatMount&) = delete;
  ExfatMount& operator=(const ExfatMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return why_; }
  const std::filesystem::path& folder() const { return folder_; }

  // Unmounts now (also done by the destructor); true when the folder is no longer a mount.
  bool unmount() {
    if (mounted_) {
      for (int i = 0; i < 50 && mounted_; ++i) {
        std::string out;
        if ((!fusermount_.empty() && run({fusermount_, "-u", folder_.string()}, &out)) ||
            (!umount_.empty() && run({umount_, folder_.string()}, &out)))
          mounted_ = false;
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(100));  // busy for a moment
      }
    }
    if (!device_.empty()) {
      std::string out;
      run({losetup_, "-d", device_}, &out);  // detached once exfat-fuse lets go of it
      device_.clear();
    }
    if (!workDir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(workDir_, ec);
      workDir_.clear();
    }
    return !mounted_;
  }

 private:
  // The program's path on PATH or in the system folders (where a user's PATH may not look).
  static std::string program(const std::string& name) {
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
      std::size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      const std::string dir = dirs.substr(start, end - start);
      if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
      start = end + 1;
    }
    return {};
  }

  // Runs argv (no shell), its output and errors into *out. True when it exits with 0.
  static bool run(const std::vector<std::string>& argv, std::string* out) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out->clear();
    char buf[512];
    ssize_t n;
    // A daemon that keeps the pipe open (exfat-fuse after mounting) has closed its output first.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0 && out->size() < 8192) out->append(buf, std::size_t(n));
    ::close(fds[0]);
    if (rc != 0) {
      *out = argv[0] + ": cannot start";
      return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    while (!out->empty() && (out->back() == '\n' || out->back() == ' ')) out->pop_back();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  void mount(long long bytes) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "no usable /dev/fuse";
      return;
    }
    const std::string mkfs = program("mkfs.exfat"), mountExfat = program("mount.exfat-fuse");
    fusermount_ = program("fusermount");
    if (fusermount_.empty()) fusermount_ = program("fusermount3");
    umount_ = program("umount");
    losetup_ = program("losetup");
    const bool root = ::geteuid() == 0;
    if (mkfs.empty() || mountExfat.empty() || (root && losetup_.empty())) {
      why_ = "mkfs.exfat, mount.exfat-fuse or losetup is missing (packages exfatprogs, exfat-fuse)";
      return;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "zorvi-exfat-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      why_ = "no temporary folder";
      return;
    }
    workDir_ = tmpl;
    const std::string image = (workDir_ / "card.img").string();
    std::string out;
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, bytes) == 0;
    if (fd >= 0) ::close(fd);
    if (!sized || !run({mkfs, image}, &out)) {
      why_ = "mkfs.exfat failed: " + out;
      return;
    }
    std::string source = image;
    if (root) {
      if (!run({losetup_, "--find", "--show", image}, &out) || out.rfind("/dev/", 0) != 0) {
        why_ = "no loop device for the image: " + out;
        return;
      }
      device_ = source = out;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    struct stat before {};
    ::stat(folder_.c_str(), &before);
    if (!run({mountExfat, "-o", "nonempty", source, folder_.string()}, &out)) {
      why_ = "mount.exfat-fuse failed: " + out;
      return;
    }
    struct stat after {};
    mounted_ = ::stat(folder_.c_str(), &after) == 0 && after.st_dev != before.st_dev;
    if (!mounted_) why_ = "mount.exfat-fuse answered, but " + folder_.string() + " is no mount";
  }

  std::filesystem::path folder_;
  std::filesystem::path workDir_;
  std::string device_;
  std::string fusermount_, umount_, losetup_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace kit::test
