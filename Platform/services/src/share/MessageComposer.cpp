/*
 * Collects recipients, a body and attachments, and on send writes each attachment and then a JSON
 * record into the "messages" outbox. finish records the result once in a shared journal and either
 * tells the delegate or dismisses the controller. Everything depends on a process-wide outbox
 * flag, and setOutboxEnabledForTesting is the only code shown that sets it. canSendText and
 * canSendAttachments just report that flag, and while it is off every send ends as Failed.
 * viewDidLoad connects the view's buttons to send and cancel through weak references.
 */
#include "kit/services/MessageComposer.h"

#include <atomic>

#include <kit/Bundle.h>
#include <kit/Image.h>
#include <kit/Log.h>

#include "ComposerView.h"
#include "ShareSupport.h"

namespace kit {

namespace fs = std::filesystem;

namespace {

share::Journal& messageJournal() {
  static share::Journal j;
  return j;
}
// Off by default, so without the testing hook, canSendText is false and send fails.
std::atomic<bool> gOutboxEnabled{false};

}  // namespace

const char* messageComposeResultName(MessageComposeResult r) {
  switch (r) {
    case MessageComposeResult::Cancelled:
      return "cancelled";
    case MessageComposeResult::Sent:
      return "sent";
    case MessageComposeResult::Failed:
      break;
  }
  return "failed";
}

bool MessageComposeViewController::canSendText() { return gOutboxEnabled; }
bool MessageComposeViewController::canSendAttachments() { return gOutboxEnabled; }
void MessageComposeViewController::setOutboxEnabledForTesting(bool enabled) { gOutboxEnabled = enabled; }

void MessageComposeViewController::setRecipients(std::vector<std::string> recipients) {
  recipients_ = std::move(recipients);
}
void MessageComposeViewController::setBody(const std::string& body) { body_ = body; }

bool MessageComposeViewController::addAttachmentData(std::vector<std::uint8_t> data, const std::string& typeIdentifier,
                                                     const std::string& fileName) {
  // Empty data is refused, and the caller sees false.
  if (data.empty()) return false;
  attachments_.push_back({std::move(data), typeIdentifier, share::safeFileName(fileName, "attachment")});
  return true;
}

void MessageComposeViewController::loadView() {
  setView(std::make_shared<share::ComposerView>(Bundle::localizedString("New Message")));
}

void MessageComposeViewController::viewDidLoad() {
  auto* sheet = static_cast<share::ComposerView*>(view().get());
  std::string to;
  for (auto& r : recipients_) to += (to.empty() ? "" : ", ") + r;
  sheet->setFields({{Bundle::localizedString("To:"), to}});
  sheet->setBody(body_);
  // Every attachment is decoded as an image, whatever its type identifier says.
  for (auto& a : attachments_) sheet->addAttachment(Image::decodeData(a.data), a.fileName);
  std::weak_ptr<Responder> weak = weak_from_this();
  sheet->sendButton()->touchUpInside([weak] {
    if (auto s = std::static_pointer_cast<MessageComposeViewController>(weak.lock())) s->send();
  });
  sheet->cancelButton()->touchUpInside([weak] {
    if (auto s = std::static_pointer_cast<MessageComposeViewController>(weak.lock())) s->cancel();
  });
}

void MessageComposeViewController::cancel() { finish(MessageComposeResult::Cancelled, Value::array()); }

void MessageComposeViewController::send() {
  if (finished_) return;
  // With the flag off, the path is empty, which makes ok false before any file is written.
  fs::path dir = gOutboxEnabled ? share::outboxDir("messages") : fs::path();
  std::string stem = "message-" + share::timeStamp();
  Value files = Value::array();
  bool ok = !dir.empty();
  // Stops at the first failed write, but that attachment is still listed, with an empty file path.
  // For "photo.jpg" the file is "message-<stamp>-photo.jpg".
  for (auto& a : attachments_) {
    if (!ok) break;
    fs::path f = share::writeFresh(dir, stem + "-" + fs::path(a.fileName).stem().string(),
                                   fs::path(a.fileName).extension().string(), a.data.data(), a.data.size());
    ok = !f.empty();
    files.push_back({{"fileName", a.fileName}, {"typeIdentifier", a.typeIdentifier}, {"file", f.string()}});
  }
  if (ok) {
    // The JSON record is written last and only when every attachment was written, so a record
    // always goes with a full set of files.
    Value record{{"recipients", recipients_}, {"body", body_}, {"attachments", files}};
    ok = !share::writeFresh(dir, stem, ".json", record.dump(2) + "\n").empty();
  }
  if (!ok) {
    share::tellPerson("The message could not be sent.", "");
    return finish(MessageComposeResult::Failed, files);
  }
  finish(MessageComposeResult::Sent, files);
}

// Only the first call counts. The attachment list, including any failed entry, goes into the
// journal.
void MessageComposeViewController::finish(MessageComposeResult result, Value attachments) {
  if (finished_) return;
  finished_ = true;
  messageJournal().add({{"result", messageComposeResultName(result)}, {"attachments", attachments}});
  auto keep = selfPtr();
  if (auto d = messageComposeDelegate.lock())
    d->messageComposeViewControllerDidFinish(*this, result);
  else
    dismissViewController(true);
}

std::vector<Value> MessageComposeViewController::journal() { return messageJournal().entries(); }
void MessageComposeViewController::clearJournal() { messageJournal().clear(); }

}  // namespace kit
