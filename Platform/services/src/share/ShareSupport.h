// What the sharing services have in common: their journals, outbox files written without
// ever replacing one, file typing, the desktop's applications through GIO, and the look of
// the platform sheets. Internal to kit_services.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <kit/UI.h>
#include <kit/Value.h>

namespace kit::share {

// A service's record of its calls, read by tests. Thread-safe.
class Journal {
 public:
  void add(Value entry) {
    std::lock_guard<std::mutex> g(mu_);
    entries_.push_back(std::move(entry));
  }
  std::vector<Value> entries() const {
    std::lock_guard<std::mutex> g(mu_);
    return entries_;
  }
  void clear() {
    std::lock_guard<std::mutex> g(mu_);
    entries_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<Value> entries_;
};

// <data>/Outbox/<service>, created (0700) when missing; empty on failure (logged).
std::filesystem::path outboxDir(const std::string& service);

// "20261214-013502-417": local date, time and milliseconds, for file names.
std::string timeStamp();

// Writes bytes to dir/<stem><ext>, or dir/<stem>-2<ext>, -3 ... when taken: the bytes go to a
// hidden temporary file that is flushed and then published under the fresh name
// (DataFile::publishNoReplace, also on file systems without hard links), so a reader never
// sees a partial file (at most, for a moment, an empty one) and no existing file is replaced.
// The path written, or empty (logged with the reason).
std::filesystem::path writeFresh(const std::filesystem::path& dir, const std::string& stem, const std::string& ext,
                                 const std::uint8_t* data, std::size_t size);
inline std::filesystem::path writeFresh(const std::filesystem::path& dir, const std::string& stem,
                                        const std::string& ext, const std::string& text) {
  return writeFresh(dir, stem, ext, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A name fit for a file of its own: the last path component with control characters and
// separators replaced; `fallback` when nothing usable is left ("..", empty).
std::string safeFileName(const std::string& name, const std::string& fallback);

// The MIME type of a file: pictures by their first bytes (a JPEG named "x.wai" is
// image/jpeg), anything else through GIO's content guess. Empty when unreadable.
std::string mimeTypeOfFile(const std::filesystem::path& file);

// A desktop application (a .desktop entry found by GIO).
struct DesktopApp {
  std::string id;              // "org.gnome.eog.desktop"
  std::string name;            // what the person reads
  std::shared_ptr<void> info;  // the GAppInfo, kept for launching
};
// The applications that open a MIME type, the default first. Main thread.
std::vector<DesktopApp> appsForType(const std::string& mimeType);
std::optional<DesktopApp> defaultAppForType(const std::string& mimeType);
// Launches the application with one file. False (with a reason) when it could not start.
bool launchWithFile(const DesktopApp& app, const std::filesystem::path& file, std::string* error);
// The full path of a program in PATH, or empty.
std::string findProgram(const std::string& name);

// The platform sheets' look.
namespace look {
inline Color tint() { return Color{0.0, 0.478, 1.0, 1}; }
inline Color destructive() { return Color{1.0, 0.231, 0.188, 1}; }
inline Color sheetGrey() { return Color{0.937, 0.937, 0.957, 1}; }
inline Color separator() { return Color{0.78, 0.78, 0.8, 1}; }
inline Color dim() { return Color{0, 0, 0, 0.4}; }
}  // namespace look

// A flat text button of a sheet, with its automation identifier.
std::shared_ptr<Button> sheetButton(const std::string& title, const std::string& identifier, bool bold = false,
                                    std::optional<Color> color = std::nullopt);
// A hairline view.
ViewPtr hairline();
// The key window's controller that sits on top (the presented screen, else the root); nullptr
// when there is no window.
ViewController* topScreen();
// An alert over the key window telling the person something went wrong (title, message).
void tellPerson(const std::string& title, const std::string& message);

}  // namespace kit::share
