/*
 * Turns a subject, recipients, body and attachments into a MIME message with GMime, saves it as an
 * .eml file in the mail outbox, and then hands it to xdg-email if a mail program is set up. send
 * calls messageText, writes the file, and runs xdg-email on a background queue; the outcome comes
 * back on the main queue. finish records the outcome once in a shared journal and either tells the
 * delegate or dismisses the controller. The flags finished_ and sending_ stop a second send or a
 * second finish. viewDidLoad connects the composer view's Send and Cancel buttons to send and
 * cancel through weak references.
 */
#include "kit/services/MailComposer.h"

#include <gmime/gmime.h>
#include <unistd.h>

#include <mutex>

#include <kit/Bundle.h>
#include <kit/Dispatch.h>
#include <kit/Image.h>
#include <kit/Log.h>
#include <kit/services/URLOpener.h>

#include "ComposerView.h"
#include "ShareSupport.h"

namespace kit {

namespace fs = std::filesystem;

namespace {

share::Journal& mailJournal() {
  static share::Journal j;
  return j;
}

// call_once makes g_mime_init run once per process, even from several threads; messageText calls
// this before any GMime use.
void initGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// A mailbox the mail program cannot mistake for an option or a second address.
bool plausibleAddress(const std::string& a) {
  // For example, "-x@y" fails on the leading dash and "a@b, c@d" fails on the comma and space,
  // while "a@b" passes.
  if (a.empty() || a.front() == '-' || a.find('@') == std::string::npos) return false;
  for (unsigned char c : a)
    if (c <= 0x20 || c == 0x7f || c == ',' || c == ';' || c == '<' || c == '>') return false;
  return true;
}

// "image/png" split into its two tokens; application/octet-stream for anything malformed.
std::pair<std::string, std::string> splitMimeType(const std::string& t) {
  // Splits at the first slash. "image/svg+xml" passes, but "text/plain; charset=utf-8" falls back
  // because ';' and spaces are not token characters.
  auto slash = t.find('/');
  auto token = [](const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
      if (!(std::isalnum(c) || c == '-' || c == '+' || c == '.' || c == '_')) return false;
    return true;
  };
  if (slash != std::string::npos && token(t.substr(0, slash)) && token(t.substr(slash + 1)))
    return {t.substr(0, slash), t.substr(slash + 1)};
  return {"application", "octet-stream"};
}

std::string localMailbox() {
  const char* user = g_get_user_name();
  const char* host = g_get_host_name();
  // If GLib gives a null or empty user or host, a fixed fallback name and "localhost" are used
  // instead.
  return std::string(user && *user ? user : "zorvi") + "@" + (host && *host ? host : "localhost");
}

// Runs xdg-email (no shell: every value is one argument) and answers on the main queue.
void handToMailProgram(std::vector<std::string> argv, std::function<void(bool ok, std::string error)> done) {
  // Runs on the global queue because g_spawn_sync blocks until the program exits. The char
  // pointers point into the captured argv strings, which live as long as the lambda.
  DispatchQueue::global()->async([argv = std::move(argv), done = std::move(done)] {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    gint status = 0;
    GError* err = nullptr;
    // G_SPAWN_SEARCH_PATH is not set, so argv[0] must already be a full path, which findProgram
    // supplies.
    bool ok = g_spawn_sync(nullptr, args.data(), nullptr, GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
                           nullptr, nullptr, &status, &err);
    std::string error;
    if (!ok) {
      error = err ? err->message : "could not start";
    } else if (!g_spawn_check_wait_status(status, nullptr)) {
      ok = false;
      error = "the mail program ended with an error";
    }
    if (err) g_error_free(err);
    // ok and error are captured by value, so the main-queue callback does not depend on this
    // worker's locals.
    DispatchQueue::main()->async([done, ok, error] { done(ok, error); });
  });
}

}  // namespace

// Failed, and any value outside the listed cases, map to "failed".
const char* mailComposeResultName(MailComposeResult r) {
  switch (r) {
    case MailComposeResult::Cancelled:
      return "cancelled";
    case MailComposeResult::Saved:
      return "saved";
    case MailComposeResult::Sent:
      return "sent";
    case MailComposeResult::Failed:
      break;
  }
  return "failed";
}

// Checks only that the outbox is writable. send still saves the .eml file when there is no mail
// program.
bool MailComposeViewController::canSendMail() {
  fs::path dir = share::outboxDir("mail");
  return !dir.empty() && ::access(dir.c_str(), W_OK) == 0;
}

bool MailComposeViewController::hasMailProgram() {
  return !share::findProgram("xdg-email").empty() && URLOpener::canOpenURL("mailto:");
}

void MailComposeViewController::setSubject(const std::string& subject) { subject_ = subject; }
void MailComposeViewController::setToRecipients(std::vector<std::string> addresses) { to_ = std::move(addresses); }
void MailComposeViewController::setMessageBody(const std::string& body, bool isHTML) {
  body_ = body;
  html_ = isHTML;
}
void MailComposeViewController::addAttachmentData(std::vector<std::uint8_t> data, const std::string& mimeType,
                                                  const std::string& fileName) {
  // The name is cleaned once, when added, with "attachment" as the fallback. The view, the message
  // and the written files then all use the same name.
  attachments_.push_back({std::move(data), mimeType, share::safeFileName(fileName, "attachment")});
}

std::string MailComposeViewController::messageText() const {
  initGMime();
  GMimeMessage* msg = g_mime_message_new(TRUE);
  const char* realName = g_get_real_name();
  // When GLib reports its "Unknown" placeholder, the From display name is left blank.
  g_mime_message_add_mailbox(msg, GMIME_ADDRESS_TYPE_FROM,
                             realName && std::string(realName) != "Unknown" ? realName : "", localMailbox().c_str());
  // Addresses that fail the check are left out here and from the xdg-email arguments, though
  // viewDidLoad still shows them in the To field.
  for (auto& a : to_)
    if (plausibleAddress(a)) g_mime_message_add_mailbox(msg, GMIME_ADDRESS_TYPE_TO, "", a.c_str());
  g_mime_message_set_subject(msg, subject_.c_str(), "utf-8");
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(msg, now);
  g_date_time_unref(now);
  const char* host = g_get_host_name();
  char* id = g_mime_utils_generate_message_id(host && *host ? host : "localhost");
  g_mime_message_set_message_id(msg, id);
  g_free(id);

  GMimeTextPart* text = g_mime_text_part_new_with_subtype(html_ ? "html" : "plain");
  g_mime_text_part_set_text(text, body_.c_str());
  // With no attachments, the text part is the whole body. Otherwise a multipart/mixed is built,
  // with the text first and each attachment after it.
  if (attachments_.empty()) {
    g_mime_message_set_mime_part(msg, GMIME_OBJECT(text));
  } else {
    GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
    g_mime_multipart_add(mixed, GMIME_OBJECT(text));
    for (auto& a : attachments_) {
      auto [type, subtype] = splitMimeType(a.mimeType);
      GMimePart* part = g_mime_part_new_with_type(type.c_str(), subtype.c_str());
      GMimeStream* stream =
          g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(a.data.data()), a.data.size());
      GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
      g_mime_part_set_content(part, wrapper);
      // Base64 is used for every attachment, whatever its content.
      g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
      g_mime_object_set_disposition(GMIME_OBJECT(part), GMIME_DISPOSITION_ATTACHMENT);
      g_mime_part_set_filename(part, a.fileName.c_str());
      g_mime_multipart_add(mixed, GMIME_OBJECT(part));
      // Once the multipart holds each object, the local references are released; GObject reference
      // counting keeps the objects alive.
      g_object_unref(wrapper);
      g_object_unref(stream);
      g_object_unref(part);
    }
    g_mime_message_set_mime_part(msg, GMIME_OBJECT(mixed));
    g_object_unref(mixed);
  }
  g_object_unref(text);

  GMimeStream* out = g_mime_stream_mem_new();
  g_mime_object_write_to_stream(GMIME_OBJECT(msg), nullptr, out);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
  std::string result(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(out);
  g_object_unref(msg);
  return result;
}

void MailComposeViewController::loadView() {
  // The title falls back to the localized "New Message" when there is no subject.
  setView(std::make_shared<share::ComposerView>(subject_.empty() ? Bundle::localizedString("New Message") : subject_));
}

void MailComposeViewController::viewDidLoad() {
  auto* sheet = static_cast<share::ComposerView*>(view().get());
  std::string to;
  for (auto& a : to_) to += (to.empty() ? "" : ", ") + a;
  sheet->setFields({{Bundle::localizedString("To:"), to}, {Bundle::localizedString("Subject:"), subject_}});
  sheet->setBody(body_);
  for (auto& a : attachments_)
    sheet->addAttachment(a.mimeType.rfind("image/", 0) == 0 ? Image::decodeData(a.data) : nullptr, a.fileName);
  std::weak_ptr<Responder> weak = weak_from_this();
  sheet->sendButton()->touchUpInside([weak] {
    if (auto s = std::static_pointer_cast<MailComposeViewController>(weak.lock())) s->send();
  });
  sheet->cancelButton()->touchUpInside([weak] {
    if (auto s = std::static_pointer_cast<MailComposeViewController>(weak.lock())) s->cancel();
  });
}

void MailComposeViewController::cancel() { finish(MailComposeResult::Cancelled, "", ""); }

void MailComposeViewController::send() {
  // sending_ is set just before the program is launched and never cleared. Taps made while the
  // program runs are ignored, and finish then sets finished_.
  if (finished_ || sending_) return;
  std::string text = messageText();
  fs::path dir = share::outboxDir("mail");
  std::string stem = "mail-" + share::timeStamp();
  // The .eml file is written before anything else, so the message stays on disk whatever happens
  // to the mail program.
  fs::path eml = share::writeFresh(dir, stem, ".eml", text);
  if (eml.empty()) {
    share::tellPerson("The mail could not be saved.", "There is no room for it in the outbox.");
    return finish(MailComposeResult::Failed, "the outbox could not be written", "");
  }
  if (!hasMailProgram()) {
    share::tellPerson("No mail program is set up.", "The message was kept in " + eml.string());
    return finish(MailComposeResult::Saved, "", eml);
  }
  // The mail program takes the attachments as files: they go into a folder beside the .eml.
  std::vector<std::string> argv{share::findProgram("xdg-email"), "--utf8", "--subject", subject_};
  if (!body_.empty()) argv.insert(argv.end(), {"--body", body_});
  // The folder is named after the actual .eml stem. For example, "mail-<stamp>.eml" gets the
  // folder "mail-<stamp>" beside it.
  fs::path files = eml.parent_path() / eml.stem();
  std::error_code ec;
  for (auto& a : attachments_) {
    // The folder is created only when there is an attachment. An attachment that fails to write is
    // left out of the arguments.
    if (!fs::is_directory(files)) fs::create_directory(files, ec);
    fs::path f = share::writeFresh(files, fs::path(a.fileName).stem().string(),
                                   fs::path(a.fileName).extension().string(), a.data.data(), a.data.size());
    if (!f.empty()) argv.insert(argv.end(), {"--attach", f.string()});
  }
  // Recipients come last as plain arguments. plausibleAddress ensures none starts with '-' and
  // could be read as an option.
  for (auto& a : to_)
    if (plausibleAddress(a)) argv.push_back(a);
  sending_ = true;
  std::weak_ptr<Responder> weak = weak_from_this();
  // eml is captured by value. If the controller is gone by the time the program returns, the
  // person is still told of a failure, but finish is not called.
  handToMailProgram(argv, [weak, eml](bool ok, const std::string& error) {
    auto s = std::static_pointer_cast<MailComposeViewController>(weak.lock());
    if (!ok) {
      KLOG_WARN("mail: the mail program did not take the message: %s", error.c_str());
      share::tellPerson("The mail program could not be opened.", "The message was kept in " + eml.string());
    }
    // If the mail program fails, the result is Saved, because the .eml file is already in the
    // outbox.
    if (s) s->finish(ok ? MailComposeResult::Sent : MailComposeResult::Saved, ok ? "" : error, eml);
  });
}

// Only the first call counts; later calls from a second tap or a late callback are ignored.
void MailComposeViewController::finish(MailComposeResult result, const std::string& error, const std::string& file) {
  if (finished_) return;
  finished_ = true;
  Value names = Value::array();
  for (auto& a : attachments_) names.push_back(a.fileName);
  mailJournal().add({{"result", mailComposeResultName(result)},
                     {"subject", subject_},
                     {"to", to_},
                     {"attachments", names},
                     {"file", file}});
  // Keeps the controller alive through the delegate callback, which may drop the last reference to
  // it.
  auto keep = selfPtr();
  if (auto d = mailComposeDelegate.lock())
    d->mailComposeControllerDidFinish(*this, result, error);
  else
    dismissViewController(true);
}

std::vector<Value> MailComposeViewController::journal() { return mailJournal().entries(); }
void MailComposeViewController::clearJournal() { mailJournal().clear(); }

}  // namespace kit
