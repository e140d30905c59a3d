#pragma once

#include <QImage>

#include "platform/media/Image.h"

namespace orbisend {

// Between the platform's plain pictures and Qt's images, for the services built on Qt.
Image imageFromQImage(const QImage& source);
// A view of the picture's pixels; valid while picture lives and is not changed. Null for an
// empty or short picture.
QImage qImageView(const Image& picture);

} // namespace orbisend
