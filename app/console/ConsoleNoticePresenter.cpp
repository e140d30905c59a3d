/*
 * Prints a notice as one line with its body and the picture's size in bytes, then one indented
 * line per button title, and flushes.
 */
#include "app/console/ConsoleNoticePresenter.h"

#include <cstdio>

namespace orbisend {

void ConsoleNoticePresenter::presentNotice(NoticeAlert alert)
{
    std::printf("notice: %s (picture of %zu bytes)\n", alert.body.c_str(), alert.picture.size());
    for (const NoticeAlert::Button& button : alert.buttons)
        std::printf("  button: %s\n", button.title.c_str());
    std::fflush(stdout);
}

} // namespace orbisend
