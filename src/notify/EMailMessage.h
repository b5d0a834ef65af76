#pragma once
// A plain-text e-mail and the text that goes over the wire. Addresses are
// checked before a message exists, and the subject loses every control
// character, so no text from a counter or a peer can add a header line.

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orb {

class EEMailAddressError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TEMailMessage {
  std::string Sender;
  std::vector<std::string> Recipients;
  std::string Subject;
  std::string ContentType = "text/plain";
  std::vector<std::string> Body;
};

// Whether `address` is one plain "local@domain" address without blanks,
// control characters or the characters that delimit addresses in headers.
bool IsValidEMailAddress(std::string_view address);

// Where finished e-mails go to be sent; Send only queues them.
class IEMailQueue {
 public:
  virtual ~IEMailQueue() = default;
  virtual void Send(TEMailMessage message) = 0;
};

// `recipients` is a comma-separated list of addresses. Throws
// EEMailAddressError naming the first address that is not valid, and when
// the list holds none.
TEMailMessage GeneratePlainEmail(const std::string& sender, std::string_view recipients,
                                 std::vector<std::string> bodyLines, std::string_view subject);

// Headers and body with CRLF line ends; a subject that is not plain ASCII is
// encoded as RFC 2047 UTF-8 words. `messageId` is the part between < and >.
std::string ComposeEMailText(const TEMailMessage& message, std::chrono::system_clock::time_point date,
                             std::string_view messageId);

}  // namespace orb
