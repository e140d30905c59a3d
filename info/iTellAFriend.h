#pragma once

#include <cstdint>
#include <mutex>

namespace orbisend {

// Tell-a-friend: for now it only keeps the store identifier it is given at launch; the mail
// and store lookups come with the information screen.
class iTellAFriend {
public:
    static iTellAFriend& sharedInstance();
    void setAppStoreID(std::int64_t identifier);
    std::int64_t appStoreID() const;

private:
    mutable std::mutex m_mutex;
    std::int64_t m_appStoreID = 0;
};

} // namespace orbisend
