/*
 * Keeps the camera and photo-library answers in a JSON dictionary in the data directory, keyed
 * "camera" and "photos" with the strings from name(). status and setStatus reread and rewrite that
 * file on each call under one global mutex, which also guards the process-wide default answers and
 * the prompt presenter. requestAccess runs on one serial queue: a settled state is reported at
 * once, otherwise the presenter is shown on the main queue, or without a presenter the default
 * answer is taken, and settle stores the first answer and reports it on a global queue.
 * applyCommandLine sets states from flags and strips those flags from argv.
 */
#include "kit/Permissions.h"

#include <mutex>

#include "kit/Bundle.h"
#include "kit/DataFile.h"
#include "kit/Dispatch.h"
#include "kit/Log.h"
#include "kit/Value.h"

namespace kit {

namespace {

std::mutex gMu;
// Answers used when no presenter is set, indexed by int(MediaAccess); both start as grant.
bool gGrant[2] = {true, true};
Permissions::PromptPresenter gPresenter;

// Any value other than Camera maps to "photos".
const char* key(MediaAccess a) { return a == MediaAccess::Camera ? "camera" : "photos"; }

std::filesystem::path file() { return Paths::dataDir() / "permissions.json"; }

// The stored answers; a file that is not a regular file holding a JSON dictionary is moved
// aside and the answers start over.
Value load() {
  const auto path = file();
  DataFile::Parsed parsed = DataFile::readObject(path);
  if (parsed.status == DataFile::Status::Ok) return std::move(parsed.value);
  // A missing file just means no answers yet and is left alone; every other failed read is moved
  // aside.
  if (parsed.status != DataFile::Status::Missing) DataFile::moveAside(path, parsed.status, "Permissions");
  return Value::object();
}

bool save(const Value& v) {
  const auto path = file();
  std::string error;
  // Written pretty-printed with owner-only 0600 mode; on failure the error is logged and false
  // returned.
  if (!DataFile::writeAtomically(path, v.dump(2) + "\n", 0600, &error)) {
    KLOG_ERROR("Permissions: could not write %s: %s", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

// Unknown strings read as NotDetermined, so an unrecognised stored value counts as unanswered.
AuthorizationStatus parse(const std::string& s) {
  if (s == "granted") return AuthorizationStatus::Authorized;
  if (s == "denied") return AuthorizationStatus::Denied;
  if (s == "restricted") return AuthorizationStatus::Restricted;
  return AuthorizationStatus::NotDetermined;
}

}  // namespace

const char* Permissions::name(AuthorizationStatus s) {
  switch (s) {
    case AuthorizationStatus::Authorized:
      return "granted";
    case AuthorizationStatus::Denied:
      return "denied";
    case AuthorizationStatus::Restricted:
      return "restricted";
    case AuthorizationStatus::NotDetermined:
      break;
  }
  return "not-determined";
}

AuthorizationStatus Permissions::status(MediaAccess access) {
  std::lock_guard<std::mutex> g(gMu);
  Value v = load();
  auto it = v.find(key(access));
  // A missing key or a non-string value both count as not yet answered.
  if (it == v.end() || !it->is_string()) return AuthorizationStatus::NotDetermined;
  return parse(it->get<std::string>());
}

bool Permissions::setStatus(MediaAccess access, AuthorizationStatus status) {
  std::lock_guard<std::mutex> g(gMu);
  Value v = load();
  // NotDetermined removes the key rather than storing "not-determined", so the file only holds
  // settled answers.
  if (status == AuthorizationStatus::NotDetermined)
    v.erase(key(access));
  else
    v[key(access)] = name(status);
  return save(v);
}

void Permissions::setPromptAnswer(MediaAccess access, bool grant) {
  std::lock_guard<std::mutex> g(gMu);
  gGrant[int(access)] = grant;
}

void Permissions::setPromptPresenter(PromptPresenter presenter) {
  std::lock_guard<std::mutex> g(gMu);
  gPresenter = std::move(presenter);
}

namespace {

// Stores a first answer (unless the state was settled meanwhile) and reports the stored state
// on a global queue.
void settle(MediaAccess access, bool grant, std::function<void(AuthorizationStatus)> completion) {
  // Status is read again because it may have been set while the prompt was showing; an already
  // settled answer wins and this answer is dropped. status and setStatus each take gMu themselves,
  // so settle must not hold it.
  AuthorizationStatus s = Permissions::status(access);
  if (s == AuthorizationStatus::NotDetermined) {
    s = grant ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
    Permissions::setStatus(access, s);
  }
  if (completion) DispatchQueue::global()->async([completion = std::move(completion), s] { completion(s); });
}

// Requests are handled in the order they were made: one serial queue for all of them.
std::shared_ptr<DispatchQueue> requestQueue() {
  // A function-local static, so the queue is made once even with concurrent first callers.
  static auto q = DispatchQueue::create("kit.permissions");
  return q;
}

}  // namespace

void Permissions::requestAccess(MediaAccess access, std::function<void(AuthorizationStatus)> completion) {
  requestQueue()->async([access, completion = std::move(completion)]() mutable {
    AuthorizationStatus s = status(access);
    if (s != AuthorizationStatus::NotDetermined) {
      if (completion) completion(s);
      return;
    }
    PromptPresenter presenter;
    bool grant;
    {
      std::lock_guard<std::mutex> g(gMu);
      presenter = gPresenter;
      grant = gGrant[int(access)];
    }
    if (!presenter) {
      settle(access, grant, std::move(completion));
      return;
    }
    // The completion moves into a shared holder so the copied lambdas can carry it; the once flag
    // makes only the presenter's first callback settle, and any later call is ignored.
    auto shared = std::make_shared<std::function<void(AuthorizationStatus)>>(std::move(completion));
    auto once = std::make_shared<std::once_flag>();
    // The request queue does not wait for the answer; the presenter runs on the main queue and
    // reports through its callback.
    DispatchQueue::main()->async([access, presenter, shared, once] {
      presenter(access, [access, shared, once](bool granted) {
        std::call_once(*once, [&] { settle(access, granted, std::move(*shared)); });
      });
    });
  });
}

// For argv {"app", "--grant-camera", "-v"} with argc 3: Camera is set to Authorized, argv becomes
// {"app", "-v", nullptr}, argc 2, and 1 is returned. Unmatched arguments keep their order.
int Permissions::applyCommandLine(int& argc, char** argv) {
  int taken = 0, out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    bool used = false;
    for (MediaAccess m : {MediaAccess::Camera, MediaAccess::Photos}) {
      const std::string k = key(m);
      const std::pair<const char*, AuthorizationStatus> verbs[] = {{"--grant-", AuthorizationStatus::Authorized},
                                                                   {"--deny-", AuthorizationStatus::Denied},
                                                                   {"--restrict-", AuthorizationStatus::Restricted},
                                                                   {"--reset-", AuthorizationStatus::NotDetermined}};
      for (auto& [verb, st] : verbs)
        if (a == verb + k) {
          setStatus(m, st);
          used = true;
        }
    }
    if (used)
      ++taken;
    else
      argv[out++] = argv[i];
  }
  // The terminator is written only when something was removed, so argv[out] is always a slot that
  // held an argument.
  if (taken) argv[out] = nullptr;
  argc = out;
  return taken;
}

}  // namespace kit
