#pragma once

namespace orbisend {

// Picks Qt's FFmpeg media backend unless QT_MEDIA_BACKEND says otherwise. Debian's Qt tries
// GStreamer first, whose player crashes while it is made when its base plugins are missing; the
// FFmpeg backend comes with Qt's multimedia package. Qt reads the choice once, at its first use:
// every maker of a Qt Multimedia object calls this first.
void chooseMediaBackend();

} // namespace orbisend
