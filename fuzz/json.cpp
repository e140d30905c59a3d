// Whatever a server sends as JSON, parsing is bounded and the social client's readers of Graph
// answers (listings with their "data" array, the user, the permissions, login tokens) take what
// they can use and skip the rest without failing.
#include <cstdint>
#include <string_view>

#include "foundation/Json.h"
#include "social/FBGraphObjects.h"
#include "social/FBRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto parsed = orbisend::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed)
        return 0;
    (void)orbisend::Json::serialize(*parsed);
    (void)orbisend::FBGraphUser::from(*parsed);
    (void)orbisend::FBGraphAlbum::albumsFrom(*parsed);
    (void)orbisend::FBGraphPhoto::photosFrom(*parsed);
    (void)orbisend::FBGrantedPermissions(*parsed);
    orbisend::URLResponse response;
    response.statusCode = 200;
    (void)orbisend::FBRequestConnection::readAnswer(response, orbisend::Data(data, data + size), nullptr);
    return 0;
}
