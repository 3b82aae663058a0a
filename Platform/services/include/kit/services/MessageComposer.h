// The message composer. A desktop has no messaging service, so canSendAttachments answers
// false and callers take their "cannot send" road; with the outbox switched on (tests) the
// composer sheet (`compose-send`, `compose-cancel`) writes what it would send to
// <data>/Outbox/messages/. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kit/UI.h>
#include <kit/Value.h>

namespace kit {

enum class MessageComposeResult { Cancelled, Sent, Failed };
const char* messageComposeResultName(MessageComposeResult r);  // "cancelled", "sent", "failed"

class MessageComposeViewController;
class MessageComposeDelegate {
 public:
  virtual ~MessageComposeDelegate() = default;
  // The delegate dismisses the composer.
  virtual void messageComposeViewControllerDidFinish(MessageComposeViewController& controller,
                                                     MessageComposeResult result) = 0;
};

class MessageComposeViewController : public ViewController {
 public:
  static bool canSendText();
  static bool canSendAttachments();
  // Tests: the outbox stands in for a messaging service.
  static void setOutboxEnabledForTesting(bool enabled);

  std::weak_ptr<MessageComposeDelegate> messageComposeDelegate;
  void setRecipients(std::vector<std::string> recipients);
  void setBody(const std::string& body);
  // False when the data is empty.
  bool addAttachmentData(std::vector<std::uint8_t> data, const std::string& typeIdentifier,
                         const std::string& fileName);

  void send();
  void cancel();

  // One entry per finished composer: {"result", "attachments": [{"fileName", "typeIdentifier",
  // "file"}]}. Never the body.
  static std::vector<Value> journal();
  static void clearJournal();

  void loadView() override;
  void viewDidLoad() override;

 private:
  void finish(MessageComposeResult result, Value attachments);
  struct Attachment {
    std::vector<std::uint8_t> data;
    std::string typeIdentifier, fileName;
  };
  std::vector<std::string> recipients_;
  std::string body_;
  std::vector<Attachment> attachments_;
  bool finished_ = false;
};

}  // namespace kit
