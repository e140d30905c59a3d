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

void PhotoLibrary::writeMediaAtPathsToSavedPhotosAlbum(std::vector<IncomingMedia> files, BatchCompletion completion)
{
    struct Batch {
        std::vector<IncomingMedia> files;
        std::vector<Result<std::string>> outcomes;
        BatchCompletion completion;
    };
    auto batch = std::make_shared<Batch>(Batch {std::move(files), {}, std::move(completion)});
    // Each save answers on the loop; the next starts from that answer, so the order holds.
    auto saveNext = std::make_shared<std::function<void()>>();
    *saveNext = [this, batch, weakNext = std::weak_ptr(saveNext)] {
        if (batch->outcomes.size() == batch->files.size()) {
            batch->completion(std::move(batch->outcomes));
            return;
        }
        const IncomingMedia& file = batch->files[batch->outcomes.size()];
        auto saved = [batch, next = weakNext.lock()](Result<std::string> url) {
            batch->outcomes.push_back(std::move(url));
            (*next)();
        };
        if (file.type == AssetType::Photo)
            writeImageAtPathToSavedPhotosAlbum(file.path, std::move(saved));
        else
            writeVideoAtPathToSavedPhotosAlbum(file.path, std::move(saved));
    };
    (*saveNext)();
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
