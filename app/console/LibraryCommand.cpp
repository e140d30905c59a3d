/*
 * Implements the library verbs over the default assets library. "groups" and "list" print at once,
 * tab-separated or as JSON, and return an exit code. "add" imports each path asynchronously and
 * returns nothing, so the run loop keeps going. Each add raises a pending count, and every path
 * ends in saveDone through one of three routes: a failed start, the import completion, or a
 * listing check followed by an optional album step. When the last save ends, saveDone waits for
 * thumbnail work and calls the context's quit.
 */
#include <cstdio>
#include <functional>
#include <memory>

#include "app/CommandLineArguments.h"
#include "app/SendPlan.h"
#include "app/console/CliCommand.h"
#include "foundation/Json.h"
#include "foundation/Localization.h"
#include "foundation/Paths.h"
#include "import/KPAssetsManager.h"
#include "platform/photos/FolderPhotoLibrary.h"

namespace orbisend {

namespace {

// library groups | list [GROUP] | add PATH... [--album NAME]: the home's photo library.
class LibraryCommand final : public CliCommand {
public:
    // The context is only referenced, so it must outlive the command: pending saves use its loop
    // and its quit.
    explicit LibraryCommand(CliContext& context)
        : m_context(context)
    { }

    std::optional<int> run(std::vector<std::string> arguments) override
    {
        // A value means the verb has already ended. nullopt means saves are still pending, and
        // saveDone does the waiting and quitting instead.
        std::optional<int> code = runVerb(std::move(arguments));
        // Thumbnails are made in the background; let that finish before Qt goes away at exit.
        if (code)
            waitForBackgroundWork();
        return code;
    }

private:
    static void waitForBackgroundWork()
    {
        // Only a FolderPhotoLibrary is waited on; any other library type has nothing waited for
        // here.
        if (auto* folder = dynamic_cast<FolderPhotoLibrary*>(&KPAssetsManager::defaultAssetsLibrary()))
            folder->waitForBackgroundWork();
    }

    std::optional<int> runVerb(std::vector<std::string> arguments)
    {
        if (arguments.empty())
            return usageError(localized("library needs groups, list or add"));
        const std::string verb = arguments.front();
        arguments.erase(arguments.begin());
        // For add, --json is not taken out of the arguments, so it would stay among the paths.
        const bool json = verb != "add" && takeFlag(arguments, "--json");
        if (verb == "groups")
            return json ? groupsJson() : groups();
        if (verb == "list")
            return list(arguments.empty() ? std::string() : arguments.front(), json);
        if (verb == "add")
            return add(std::move(arguments));
        return usageError(localizedFormat("unknown library command %@", {verb}));
    }

    static int groups()
    {
        for (const auto& group : KPAssetsManager::defaultAssetsLibrary().groups())
            std::printf("%s\t%zu\t%zu photos\t%zu videos\n", group->name().c_str(), group->numberOfAssets(),
                group->numberOfAssets(AssetsFilter::Photos), group->numberOfAssets(AssetsFilter::Videos));
        return exitSuccess;
    }

    // The groups for programs: English keys whatever the language.
    static int groupsJson()
    {
        Value::Array groups;
        for (const auto& group : KPAssetsManager::defaultAssetsLibrary().groups())
            groups.emplace_back(
                Value::Dictionary {{"name", Value(group->name())}, {"count", Value(group->numberOfAssets())},
                    {"photos", Value(group->numberOfAssets(AssetsFilter::Photos))},
                    {"videos", Value(group->numberOfAssets(AssetsFilter::Videos))}});
        std::printf("%s\n", Json::serialize(Value(std::move(groups))).c_str());
        return exitSuccess;
    }

    static int list(const std::string& wanted, bool json)
    {
        bool found = false;
        Value::Array items;
        for (const auto& group : KPAssetsManager::defaultAssetsLibrary().groups()) {
            // With no name, every group of kind SavedPhotos is listed. With a name, every group
            // carrying that name is listed, so two albums with the same name are both printed.
            if (wanted.empty() ? group->kind() != AssetsGroup::Kind::SavedPhotos : group->name() != wanted)
                continue;
            found = true;
            for (const auto& asset : group->assets()) {
                if (json) {
                    items.emplace_back(Value::Dictionary {{"url", Value(asset->url())},
                        {"type", Value(asset->type() == AssetType::Video ? "video" : "photo")},
                        {"size", Value(asset->size())}, {"file", Value(asset->fileName())}});
                    continue;
                }
                std::printf("%s\t%s\t%llu\t%s\n", asset->url().c_str(),
                    asset->type() == AssetType::Video ? "video" : "photo",
                    static_cast<unsigned long long>(asset->size()), asset->fileName().c_str());
            }
        }
        // Only a named album that is missing is an error. With no name and no saved-photos group,
        // nothing is printed, or an empty JSON array with --json, and the exit is success.
        if (!found && !wanted.empty()) {
            std::fprintf(stderr, "%s\n", localizedFormat("error: no album named %@", {wanted}).c_str());
            return exitFailure;
        }
        if (json)
            std::printf("%s\n", Json::serialize(Value(std::move(items))).c_str());
        return exitSuccess;
    }

    std::optional<int> add(std::vector<std::string> arguments)
    {
        std::string error;
        // Any error from reading --album is reported before the paths are checked.
        const std::optional<std::string> album = takeValue(arguments, "--album", error);
        if (!error.empty())
            return usageError(error);
        if (arguments.empty())
            return usageError(localized("library add needs at least one path"));
        PhotoLibrary& photos = KPAssetsManager::defaultAssetsLibrary();
        for (const std::string& path : arguments) {
            // path and album are captured by value because the completion runs later on the loop.
            // photos is captured by reference, so the default library must outlive every pending
            // save.
            const auto completion = [this, path, album, &photos](Result<std::string> saved) {
                if (!saved) {
                    saveDone(path, Error {saved.error()});
                    return;
                }
                // The album is only touched after the stored file is found listed. A failed check,
                // or no --album, ends the save with the check's status.
                checkListed(photos, *saved, [this, path, album, &photos, url = *saved](const Status& listed) {
                    if (!listed || !album)
                        saveDone(path, listed);
                    else
                        photos.addAssetURL(url, *album, [this, path](const Status& added) { saveDone(path, added); });
                });
            };
            ++m_pendingSaves;
            // A failed start posts its saveDone to the loop rather than calling it here, so it
            // runs after every path has been counted and run has returned. Calling it now could
            // drop the count to zero and quit before later paths start.
            if (Status started = importIntoPhotoLibrary(photos, path, Paths::library(), completion); !started)
                m_context.loop.post([this, path, started] { saveDone(path, started); });
        }
        return std::nullopt;
    }

    // Making the thumbnail is what finds pixels that do not decode; the library hides such a
    // file from then on, so it must not be reported as added.
    void checkListed(PhotoLibrary& photos, const std::string& url, std::function<void(const Status&)> done)
    {
        // The same error is used whether the first or the second lookup fails.
        const auto hidden = [done](const std::string&) {
            done(Error {"stored, but its pixels do not decode, so the library will not list it"});
        };
        // The first lookup loads the asset. The second one, made after the thumbnail attempt,
        // tells whether the URL is still listed.
        photos.assetForURL(
            url,
            [&photos, url, done, hidden](const std::shared_ptr<Asset>& asset) {
                // Videos get no thumbnail here and go straight to the second lookup.
                if (asset->type() == AssetType::Photo)
                    (void)asset->thumbnail();
                photos.assetForURL(
                    url, [done](const std::shared_ptr<Asset>&) { done(success()); }, hidden);
            },
            hidden);
    }

    void saveDone(const std::string& what, const Status& status)
    {
        if (status) {
            std::printf("%s\n", localizedFormat("added %@", {what}).c_str());
        } else {
            std::fprintf(stderr, "%s\n", localizedFormat("error: %@: %@", {what, status.error()}).c_str());
            ++m_failedSaves;
        }
        // Example: three paths, one failing. The count runs 3, 2, 1, 0, and at zero quit gets
        // exitFailure because m_failedSaves is 1.
        if (--m_pendingSaves == 0) {
            waitForBackgroundWork();
            m_context.quit(m_failedSaves == 0 ? exitSuccess : exitFailure);
        }
    }

    CliContext& m_context;
    // Raised once per path before its import starts; lowered once per path in saveDone.
    int m_pendingSaves = 0;
    int m_failedSaves = 0;
};

} // namespace

std::unique_ptr<CliCommand> makeLibraryCommand(CliContext& context)
{
    return std::make_unique<LibraryCommand>(context);
}

} // namespace orbisend
