/*
 * Default saving and lookup helpers for a photo library. A photo file is read, deleted, then
 * stored as bytes through writeImageDataToSavedPhotosAlbum. A batch starts every save in order and
 * gathers the answers into one shared record, indexed by position, and completes once. Lookups are
 * answered by posting to a run loop.
 */
#include "platform/photos/PhotoLibrary.h"

#include "foundation/Files.h"
#include "foundation/RunLoop.h"

namespace orbisend {

void PhotoLibrary::writeImageAtPathToSavedPhotosAlbum(const std::string& path, SaveCompletion completion)
{
    Result<Data> bytes = readFile(path);
    // The file is removed even when reading it failed.
    removeIfExists(path);
    if (!bytes) {
        // Posting keeps the rule that completions never run before the call returns.
        RunLoop::main().post(
            [completion = std::move(completion), error = bytes.error()] { completion(Error {error}); });
        return;
    }
    writeImageDataToSavedPhotosAlbum(*bytes, std::move(completion));
}

void PhotoLibrary::writeMediaAtPathsToSavedPhotosAlbum(std::vector<IncomingMedia> files, BatchCompletion completion)
{
    if (files.empty()) {
        RunLoop::main().post([completion = std::move(completion)] { completion({}); });
        return;
    }
    struct Batch {
        std::vector<Result<std::string>> outcomes;
        std::size_t unanswered = 0;
        BatchCompletion completion;
    };
    // Each outcome starts as an error until its own save answers; the shared record lives until
    // the last callback.
    auto batch = std::make_shared<Batch>(
        Batch {std::vector<Result<std::string>>(files.size(), Error {}), files.size(), std::move(completion)});
    // Every save starts now, in order: a batch asked for while another waits for its answers
    // must not store its files between that one's.
    for (std::size_t index = 0; index < files.size(); ++index) {
        auto saved = [batch, index](Result<std::string> url) {
            batch->outcomes[index] = std::move(url);
            // Answers may come in any order, for example 2, 0, 1 out of three; the count falls 3,
            // 2, 1, 0, and the vector is handed over only at zero, with each outcome still in its
            // requested place.
            if (--batch->unanswered == 0)
                batch->completion(std::move(batch->outcomes));
        };
        if (files[index].type == AssetType::Photo)
            writeImageAtPathToSavedPhotosAlbum(files[index].path, std::move(saved));
        else
            writeVideoAtPathToSavedPhotosAlbum(files[index].path, std::move(saved));
    }
}

void PhotoLibrary::answerLookup(
    RunLoop& loop, std::shared_ptr<Asset> asset, const std::string& url, AssetResult result, Failure failure)
{
    loop.post([asset = std::move(asset), url, result = std::move(result), failure = std::move(failure)] {
        // A found asset goes to result; a missing one goes to failure, or to result as nullptr
        // when no failure is given.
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
