#include "platform/photos/PhotoLibrary.h"

#include "foundation/Files.h"
#include "foundation/RunLoop.h"

namespace orbisend {

void PhotoLibrary::writeImageAtPathToSavedPhotosAlbum(const std::string& path, SaveCompletion completion)
{
    Result<Data> bytes = readFile(path);
    removeIfExists(path);
    if (!bytes) {
        RunLoop::main().post(
            [completion = std::move(completion), error = bytes.error()] { completion(Error {error}); });
        return;
    }
    writeImageDataToSavedPhotosAlbum(*bytes, std::move(completion));
}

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
