#include "platform/contacts/ContactThumbnail.h"

#include "foundation/Log.h"
#include "platform/media/Image.h"

namespace orbisend {

Data contactThumbnail(const Data& imageData)
{
    if (imageData.empty())
        return {};
    // Reduced in the decoder where it can be: a phone's 12-megapixel photo costs a sixteenth.
    const Result<Image> decoded = decodeImageForSize(imageData, contactThumbnailSide);
    if (!decoded) {
        Log::write("contact picture not readable: %s", decoded.error().c_str());
        return {};
    }
    return encodePNG(squareThumbnail(*decoded, contactThumbnailSide));
}

} // namespace orbisend
