#pragma once

#include <vector>

#include "platform/device/MailComposer.h"

namespace orbisend {

// Records the messages it is asked to compose.
class FakeMailComposer final : public MailComposer {
public:
    bool canSendMail() override { return canSend; }
    bool compose(const Message& message) override
    {
        composed.push_back(message);
        return canSend;
    }

    bool canSend = true;
    std::vector<Message> composed;
};

} // namespace orbisend
