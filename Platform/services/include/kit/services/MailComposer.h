// The mail composer: a sheet showing the recipients, the subject, the body and the
// attachments, with `compose-send` and `compose-cancel`. Send makes a real RFC 5322 message
// (GMime) with its MIME attachments, keeps it in <data>/Outbox/mail/ as a .eml file written
// whole or not at all, and hands it to the desktop's mail program (xdg-email) when one is
// set up. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kit/UI.h>
#include <kit/Value.h>

namespace kit {

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };
const char* mailComposeResultName(MailComposeResult r);  // "cancelled", "saved", "sent", "failed"

class MailComposeViewController;
class MailComposeDelegate {
 public:
  virtual ~MailComposeDelegate() = default;
  // The person finished: sent (handed to the mail program), saved (kept in the outbox only),
  // cancelled, or failed (the composer has already told the person why). The delegate
  // dismisses the composer.
  virtual void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result,
                                              const std::string& error) = 0;
};

class MailComposeViewController : public ViewController {
 public:
  // True when the outbox can be written (a message is never lost for want of a mail program).
  static bool canSendMail();
  // Whether Send hands the message on: xdg-email is installed and a mailto: handler exists.
  static bool hasMailProgram();

  std::weak_ptr<MailComposeDelegate> mailComposeDelegate;
  void setSubject(const std::string& subject);
  void setToRecipients(std::vector<std::string> addresses);
  void setMessageBody(const std::string& body, bool isHTML);
  // The file name and type are data of the message (never of a path or a command).
  void addAttachmentData(std::vector<std::uint8_t> data, const std::string& mimeType, const std::string& fileName);

  // The message as it would be sent now (RFC 5322 bytes).
  std::string messageText() const;
  // What the two buttons do.
  void send();
  void cancel();

  // One entry per finished composer: {"result", "subject", "to", "attachments": [names],
  // "file": the .eml path or ""}. Never the body.
  static std::vector<Value> journal();
  static void clearJournal();

  void loadView() override;
  void viewDidLoad() override;

  struct Attachment {
    std::vector<std::uint8_t> data;
    std::string mimeType, fileName;
  };

 private:
  void finish(MailComposeResult result, const std::string& error, const std::string& file);
  std::string subject_, body_;
  bool html_ = false;
  std::vector<std::string> to_;
  std::vector<Attachment> attachments_;
  bool sending_ = false, finished_ = false;
};

}  // namespace kit
