#pragma once

#include "info/NoticePresenter.h"

namespace orbisend {

// Shows remote notices in the window as queued alerts without a cancel button: the notice's
// picture, the body, a red button for the first link and a blue one for the second.
class KPNoticeAlertPresenter final : public NoticePresenter {
public:
    void presentNotice(NoticeAlert alert) override;
};

} // namespace orbisend
