#include "platform/contacts/ContactThumbnail.h"

#include "foundation/Log.h"
#include "platform/media/Image.h"

namespace orbisend {

Data contactThumbnail(const Data& imageData)
{
    if (imageData.empty())
        return {};
    const Result<Image> decoded = decodeImage(imageData);
    if (!decoded) {
        Log::write("contact picture not readable: %s", decoded.error().c_str());
        return {};
    }
    return encodePNG(squareThumbnail(*decoded, contactThumbnailSide));
}

} // namespace orbisend
