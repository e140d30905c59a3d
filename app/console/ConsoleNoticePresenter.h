#pragma once

#include "info/NoticePresenter.h"

namespace orbisend {

// The command line's notices: one line with the body, one per button title. Nothing is opened.
class ConsoleNoticePresenter final : public NoticePresenter {
public:
    void presentNotice(NoticeAlert alert) override;
};

} // namespace orbisend
