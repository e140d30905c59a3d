#include "info/iTellAFriend.h"

namespace orbisend {

iTellAFriend& iTellAFriend::sharedInstance()
{
    static iTellAFriend instance;
    return instance;
}

void iTellAFriend::setAppStoreID(std::int64_t identifier)
{
    const std::lock_guard lock(m_mutex);
    m_appStoreID = identifier;
}

std::int64_t iTellAFriend::appStoreID() const
{
    const std::lock_guard lock(m_mutex);
    return m_appStoreID;
}

} // namespace orbisend
