#include "platform/photos/PhotoLibrary.h"

namespace orbisend {

void PhotoLibrary::answerLookup(
    RunLoop& loop, std::shared_ptr<Asset> asset, const std::string& url, AssetResult result, Failure failure)
{
    loop.post([asset = std::move(asset), url, result = std::move(result), failure = std::move(failure)] {
        if (asset) {
            if (result)
                result(asset);
        } else if (failure) {
            failure("no asset for " + url);
        } else if (result) {
            result(nullptr);
        }
    });
}

} // namespace orbisend
