/*
 * Sets Qt's media backend to FFmpeg only when none was chosen.
 */
#include "platform/media/MediaBackend.h"

#include <QByteArray>
#include <QtGlobal>

namespace orbisend {

void chooseMediaBackend()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

} // namespace orbisend
