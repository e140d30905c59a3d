#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orbisend {

// Hands a message to the desktop's mail program for the user to address and send. The system
// one runs xdg-email detached; it can send when the desktop names a handler for "mailto:".
// Tests install a recording twin so nothing is ever launched.
class MailComposer {
public:
    struct Message {
        std::string subject;
        std::string body;
        std::vector<std::filesystem::path> attachments;
        // Addresses the mail goes to; none: the user fills them in.
        std::vector<std::string> recipients;
    };

    virtual ~MailComposer() = default;
    virtual bool canSendMail() = 0;
    virtual bool compose(const Message& message) = 0;

    static MailComposer& sharedComposer();
    static void setSharedComposer(std::shared_ptr<MailComposer> composer);
};

} // namespace orbisend
