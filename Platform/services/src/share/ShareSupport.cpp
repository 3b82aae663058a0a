/*
 * Gathers the helpers the sharing services share: per-service outbox folders, time-stamped file
 * writes that never replace a file, file-name cleaning, MIME typing, GIO application lookup and
 * launch, and the sheet's buttons, lines and alerts. Failures travel as empty values. outboxDir
 * answers an empty path, and writeFresh turns that straight into an empty result, so a caller
 * checks once at the end. A DesktopApp holds its own GIO reference through a shared_ptr whose
 * deleter unrefs it, so copies from appsForType or defaultAppForType stay launchable after the GIO
 * lists are freed. No state is kept between calls.
 */
#include "ShareSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>

#include <kit/Bundle.h>
#include <kit/DataFile.h>
#include <kit/Image.h>
#include <kit/Log.h>

namespace kit::share {

namespace fs = std::filesystem;

fs::path outboxDir(const std::string& service) {
  fs::path dir = Paths::dataDir() / "Outbox" / service;
  std::error_code ec;
  fs::create_directories(dir, ec);
  // An error and a non-directory at the path both give an empty path. The mode is tightened on
  // every call, also for a folder that already existed, and chmod's result is not checked.
  if (ec || !fs::is_directory(dir)) {
    KLOG_ERROR("outbox: cannot create %s: %s", dir.c_str(), ec.message().c_str());
    return {};
  }
  ::chmod(dir.c_str(), 0700);
  return dir;
}

std::string timeStamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  // These are the milliseconds within the current second. tm_year counts from 1900 and tm_mon from
  // 0, hence the offsets below, and %03d pads 42 ms to 042.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d-%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms));
  return buf;
}

fs::path writeFresh(const fs::path& dir, const std::string& stem, const std::string& ext, const std::uint8_t* data,
                    std::size_t size) {
  if (dir.empty()) return {};
  std::string tmp = (dir / ".partial-XXXXXX").string();
  // mkostemp rewrites the XXXXXX in tmp's own buffer, so tmp then names the file it made.
  // O_CLOEXEC keeps the descriptor out of launched applications.
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    KLOG_ERROR("outbox: cannot write in %s: %s", dir.c_str(), std::strerror(errno));
    return {};
  }
  int err = 0;
  // A partial write advances done, EINTR retries, and a zero-byte write counts as ENOSPC so the
  // loop cannot spin. With size 0 nothing is written and an empty file is published.
  for (std::size_t done = 0; !err && done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      err = errno;
    else if (n == 0)
      err = ENOSPC;
    else
      done += std::size_t(n);
  }
  // The bytes are on disk before any name points at them. A close error counts only when nothing
  // failed earlier.
  if (!err && (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0)) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  fs::path written;
  // Try 1 uses the bare stem and later tries add -n: with photo.jpg and photo-2.jpg taken, the
  // third try publishes photo-3.jpg. EEXIST moves on to the next name, any other error stops, and
  // after 9999 names it gives up with EEXIST.
  for (int n = 1; !err && written.empty(); ++n) {
    if (n == 10000) {
      err = EEXIST;
      break;
    }
    std::string leaf = stem;
    if (n > 1) leaf.append("-").append(std::to_string(n));
    leaf += ext;
    const fs::path name = dir / leaf;
    const int r = DataFile::publishNoReplace(tmp, name);
    if (r == 0)
      written = name;
    else if (r != EEXIST)
      err = r;
  }
  // The loop above ends with either a name or err set, so the reason logged here is never errno 0.
  if (written.empty()) {
    ::unlink(tmp.c_str());
    KLOG_ERROR("outbox: could not write %s%s in %s: %s", stem.c_str(), ext.c_str(), dir.c_str(), std::strerror(err));
    return {};
  }
  // Syncing the folder makes the new directory entry durable too. If the folder cannot be opened,
  // the written path is still returned.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return written;
}

std::string safeFileName(const std::string& name, const std::string& fallback) {
  std::string base = name;
  // Only the text after the last slash counts, so "a/b/c.txt" becomes "c.txt" and "dir/" becomes
  // empty.
  if (auto slash = base.find_last_of('/'); slash != std::string::npos) base = base.substr(slash + 1);
  // Control bytes, DEL and backslashes become underscores. Bytes from 0x80 up are kept, so UTF-8
  // names survive.
  for (char& c : base)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') c = '_';
  // This check runs before the leading-dot rule, so "." and ".." give the fallback instead of "_"
  // and "_.". ".profile" still becomes "_profile".
  if (base.empty() || base == "." || base == "..") return fallback;
  if (base.front() == '.') base.front() = '_';  // never a hidden file
  return base;
}

std::string mimeTypeOfFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  // At most 4096 bytes are read, and gcount shrinks the buffer for shorter files.
  std::vector<std::uint8_t> head(4096);
  in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  head.resize(std::size_t(in.gcount()));
  // A recognised picture wins over the file's name, and GIO is not asked.
  switch (Image::sniff(head.data(), head.size())) {
    case ImageFileType::JPEG:
      return "image/jpeg";
    case ImageFileType::PNG:
      return "image/png";
    case ImageFileType::BMP:
      return "image/bmp";
    case ImageFileType::Unknown:
      break;
  }
  // The name and the bytes both feed GIO's guess, and the uncertainty flag is ignored. When GIO
  // gives no MIME type the answer is application/octet-stream.
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(file.c_str(), head.data(), head.size(), &uncertain);
  gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  std::string out = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  return out;
}

namespace {

DesktopApp wrap(GAppInfo* info) {
  DesktopApp app;
  const char* id = g_app_info_get_id(info);
  app.id = id ? id : "";
  const char* name = g_app_info_get_display_name(info);
  app.name = name ? name : app.id;
  // The extra reference belongs to the shared_ptr, so the caller still drops its own, as
  // appsForType does.
  app.info = std::shared_ptr<void>(g_object_ref(info), [](void* p) { g_object_unref(p); });
  return app;
}

}  // namespace

std::vector<DesktopApp> appsForType(const std::string& mimeType) {
  std::vector<DesktopApp> apps;
  if (mimeType.empty()) return apps;
  gchar* type = g_content_type_from_mime_type(mimeType.c_str());
  if (!type) return apps;
  // The default goes in first, without the should_show filter. Later entries with the same id are
  // skipped by a linear scan of those already listed.
  if (GAppInfo* def = g_app_info_get_default_for_type(type, FALSE)) {
    apps.push_back(wrap(def));
    g_object_unref(def);
  }
  GList* all = g_app_info_get_all_for_type(type);
  for (GList* l = all; l; l = l->next) {
    auto* info = G_APP_INFO(l->data);
    if (!g_app_info_should_show(info)) continue;
    DesktopApp app = wrap(info);
    bool known = false;
    for (auto& a : apps) known = known || a.id == app.id;
    if (!known) apps.push_back(std::move(app));
  }
  g_list_free_full(all, g_object_unref);
  g_free(type);
  return apps;
}

std::optional<DesktopApp> defaultAppForType(const std::string& mimeType) {
  auto apps = appsForType(mimeType);
  if (apps.empty()) return std::nullopt;
  // The front is the default application when GIO has one, else the first one listed.
  return apps.front();
}

bool launchWithFile(const DesktopApp& app, const fs::path& file, std::string* error) {
  // Without GIO info it answers false, and it neither sets error nor logs.
  if (!app.info) return false;
  GFile* gfile = g_file_new_for_path(file.c_str());
  // A one-node GList on the stack is enough for the launch call, which only reads the list. Only
  // the GFile needs releasing afterwards.
  GList files{gfile, nullptr, nullptr};
  GError* err = nullptr;
  bool ok = g_app_info_launch(G_APP_INFO(app.info.get()), &files, nullptr, &err);
  g_object_unref(gfile);
  if (!ok) {
    // The message is copied into the string before the GError is freed below.
    if (error) *error = err ? err->message : "could not start";
    KLOG_WARN("desktop: %s did not start: %s", app.id.c_str(), err ? err->message : "?");
  }
  if (err) g_error_free(err);
  return ok;
}

std::string findProgram(const std::string& name) {
  gchar* p = g_find_program_in_path(name.c_str());
  std::string out = p ? p : "";
  g_free(p);
  return out;
}

std::shared_ptr<Button> sheetButton(const std::string& title, const std::string& identifier, bool bold,
                                    std::optional<Color> color) {
  auto b = Button::create(Button::Type::Custom);
  b->setTitle(title);
  // The title takes the given colour or the tint, and turns grey while highlighted.
  b->setTitleColor(color.value_or(look::tint()));
  b->setTitleColor(Color{0.6, 0.6, 0.6, 1}, StateHighlighted);
  b->titleLabel()->setFont(bold ? Font::boldSystemFont(17) : Font::systemFont(17));
  b->accessibilityIdentifier = identifier;
  return b;
}

ViewPtr hairline() {
  auto v = View::create();
  v->setBackgroundColor(look::separator());
  v->setUserInteractionEnabled(false);
  return v;
}

ViewController* topScreen() {
  auto w = Application::shared().keyWindow();
  return w ? w->topViewController() : nullptr;
}

void tellPerson(const std::string& title, const std::string& message) {
  AlertView::show(Bundle::localizedString(title), Bundle::localizedString(message), Bundle::localizedString("OK"));
}

}  // namespace kit::share
