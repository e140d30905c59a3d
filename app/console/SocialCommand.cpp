/*
 * Implements the social subcommand, which logs in to a photo service's session, lists albums and
 * photos page by page, and downloads one album's photos into a folder. start strips the options,
 * reads the verb, installs session services that print the login address, arms an optional
 * timeout, and calls one verb method of Private. Verbs that finish at once return an exit code;
 * those that wait on requests return nullopt and later call end, which posts quit on the run loop.
 * Downloads go through a download manager and its cache: notifications report progress and
 * finished files, a repeating timer collects failures, and each photo is copied from the cache
 * into the folder.
 */
#include "app/console/SocialCommand.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "app/CommandLineArguments.h"
#include "app/CommandLineOptions.h"
#include "app/console/CliCommand.h"
#include "common/FormattedFileSize.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "platform/device/URLOpener.h"
#include "platform/net/LoopbackRedirectListener.h"
#include "platform/net/URLLoader.h"
#include "social/CacheFileSystem.h"
#include "social/FBConfiguration.h"
#include "social/FBGraphObjects.h"
#include "social/FBRequest.h"
#include "social/FBSession.h"
#include "social/KPCacheFolder.h"
#include "social/KPDownloadManager.h"

namespace orbisend {

namespace {

// A page that returns fewer elements than these sizes ends the paging of its listing.
constexpr int albumPageSize = 100;
constexpr int photoPageSize = 25;
// Two at a time keeps a slow photo from holding up the rest without crowding the link.
constexpr int simultaneousDownloads = 2;

// A photo's name as a file name of the target folder: no separators, no hidden or control
// names; the server chooses these names.
std::string fileNameFor(const FBGraphPhoto& photo)
{
    // A photo with no name is named by its id; the cut to 100 bytes happens before any extension
    // is added, so a long name can end up 104 bytes.
    std::string name = photo.name.empty() ? photo.id : photo.name;
    if (name.size() > 100)
        name.resize(100);
    for (char& character : name) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || character == '/' || character == '\\' || byte == 0x7f)
            character = '_';
    }
    // Every leading dot becomes an underscore, so ..hidden turns into __hidden.
    while (!name.empty() && name.front() == '.')
        name.front() = '_';
    if (name.empty())
        name = "photo";
    const auto lower = [](std::string text) {
        for (char& character : text)
            character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        return text;
    };
    const std::string lowered = lower(name);
    // The extension test ignores case: Beach.JPG is kept as it is, while beach.gif becomes
    // beach.gif.jpg.
    if (!lowered.ends_with(".jpg") && !lowered.ends_with(".jpeg") && !lowered.ends_with(".png"))
        name += ".jpg";
    return name;
}

std::string byteCount(std::int64_t bytes)
{
    // Negative counts are clamped to zero before they are formatted as a file size.
    return formattedFileSize(static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0)));
}

} // namespace

// State of one command run, shared by every verb; request handlers, notification observers and
// timers all capture its this pointer.
struct SocialCommand::Private {
    Private(RunLoop& runLoop, Quit quitFunction)
        : loop(runLoop)
        , quit(std::move(quitFunction))
    { }

    // Drops the observers before the manager and clears the default manager and the session's
    // global services and active session, so those globals no longer refer to objects made by this
    // run.
    ~Private()
    {
        // Before Qt goes: the manager's connections and the login's listener are Qt objects.
        progressObserver.reset();
        finishObserver.reset();
        KPDownloadManager::setDefaultManager(nullptr);
        manager.reset();
        FBSession::setActiveSession(nullptr);
        FBSession::setDefaultServices(nullptr);
    }

    RunLoop& loop;
    Quit quit;
    // Cleared by --no-browser, in which case the login address is only printed.
    bool openBrowser = true;
    // Set by the first end call; any later call, such as the deadline firing after success, does
    // nothing.
    bool ended = false;
    // Carriage-return progress lines are used only when standard output is a terminal.
    bool terminal = ::isatty(STDOUT_FILENO) != 0;
    // Holds the connection of the latest request; each new request, including every further
    // listing page, replaces it.
    std::shared_ptr<FBRequestConnection> request;

    // download
    std::shared_ptr<KPDownloadManager> manager;
    std::string albumName;
    std::filesystem::path target;
    std::vector<FBGraphPhoto> photos;
    // Maps a photo's source address to its index in photos; fileNames uses the same indexing.
    std::map<std::string, std::size_t> photoByURL;
    std::vector<std::string> fileNames;
    // done counts delivered photos and failed counts failures; the run ends when their sum reaches
    // photos.size().
    std::size_t done = 0;
    std::size_t failed = 0;
    ScopedObserver progressObserver;
    ScopedObserver finishObserver;
    // Download objects not yet finished or reported as failed; collectFailures scans these.
    std::vector<std::shared_ptr<KPDownloadObject>> running;
    Timer watch;
    // Seconds before the run ends as timed out; zero or less arms no deadline.
    double timeout = 0.0;
    Timer deadline;

    // Prints the message to stdout on success and to stderr otherwise, flushes, saves the download
    // cache if a manager exists, and posts quit to the run loop instead of calling it, so the
    // current handler returns first.
    void end(int code, const std::string& message = {})
    {
        if (ended)
            return;
        ended = true;
        if (!message.empty())
            std::fprintf(code == exitSuccess ? stdout : stderr, "%s\n", message.c_str());
        std::fflush(stdout);
        if (manager)
            manager->synchronizeCache();
        loop.post([this, code] { quit(code); });
    }

    int usageError(const std::string& message)
    {
        // The usage text follows the error, so a wrong invocation shows both on stderr.
        std::fprintf(stderr, "%s\n%s", localizedFormat("error: %@", {message}).c_str(), usage().c_str());
        return exitUsage;
    }

    void installServices()
    {
        // Copies the default services and replaces only presentLogin, which prints the address
        // and, unless --no-browser was given, also opens it.
        auto services = std::make_shared<FBSessionServices>(*FBSessionServices::makeDefault());
        services->presentLogin = [this](const std::string& url) {
            std::printf("%s\n  %s\n", localized("open this address in a browser to log in:").c_str(), url.c_str());
            std::fflush(stdout);
            if (openBrowser)
                URLOpener::sharedOpener().openURL(url);
        };
        FBSession::setDefaultServices(std::move(services));
    }

    // The saved login, or an error that says how to make one.
    bool openSavedLogin()
    {
        // false allows no login UI, so this succeeds only when a stored session can be opened.
        if (FBSession::openActiveSessionWithAllowLoginUI(false))
            return true;
        std::fprintf(stderr, "%s\n", localized("error: not logged in; run: orbisend-cli social login").c_str());
        return false;
    }

    // ---- login, logout ----------------------------------------------------------------------

    std::optional<int> login()
    {
        // Asks for user_photos with login UI allowed. On open the handler greets, on a failed
        // login it ends with failure, and any other state leaves the run waiting.
        const bool saved = FBSession::openActiveSessionWithReadPermissions(
            {"user_photos"}, true, [this](FBSession&, FBSessionState state, const FBError* error) {
                if (state == FBSessionStateOpen)
                    greet();
                else if (state == FBSessionStateClosedLoginFailed)
                    end(exitFailure,
                        localizedFormat("error: login failed: %@", {error ? error->description() : std::string()}));
            });
        if (saved)
            std::printf("%s\n", localized("using the saved login (orbisend-cli social logout forgets it)").c_str());
        // nullopt keeps the run loop going until greet or the failure branch calls end.
        return std::nullopt;
    }

    void greet()
    {
        // The exit code comes from this user request, not from the session opening: a missing user
        // in the answer is a failure too.
        request = FBRequest::requestForMe().startWithCompletionHandler([this](FBRequestConnection&, const Value& result,
                                                                           const FBError* error) {
            const std::optional<FBGraphUser> user = FBGraphUser::from(result);
            if (error || !user)
                end(exitFailure,
                    localizedFormat("error: %@", {error ? error->description() : localized("no user in the answer")}));
            else
                end(exitSuccess, localizedFormat("logged in as %@", {user->name}));
        });
    }

    int logout()
    {
        // Opens any stored session first, so that the active session holds the token that is then
        // cleared.
        FBSession::openActiveSessionWithAllowLoginUI(false);
        FBSession::activeSession()->closeAndClearTokenInformation();
        std::printf("%s\n", localized("logged out").c_str());
        return exitSuccess;
    }

    // ---- albums, photos ---------------------------------------------------------------------

    using AlbumsHandler = std::function<void(std::vector<FBGraphAlbum> albums)>;
    using PhotosHandler = std::function<void(std::vector<FBGraphPhoto> photos)>;

    // Pages through a listing. A page shorter than asked for is the last; the next offset
    // counts the page's elements, also those skipped as unusable, as the server counts them.
    template <typename Item, typename Reader>
    void loadPages(std::string path, int pageSize, Reader read, std::function<void(std::vector<Item>)> handler,
        std::vector<Item> loaded = {}, std::size_t offset = 0)
    {
        // Example: the second album page asks for me/albums?limit=100&offset=100.
        const std::string address = path + "?limit=" + std::to_string(pageSize) + "&offset=" + std::to_string(offset);
        request = FBRequest::requestForGraphPath(address).startWithCompletionHandler(
            [this, path, pageSize, read, handler, loaded = std::move(loaded), offset](
                FBRequestConnection&, const Value& result, const FBError* error) mutable {
                std::optional<std::vector<Item>> page = read(result);
                const Value::Array* data = FBGraphDataArray(result);
                // A page is rejected as a whole if the reader fails or the answer has no data
                // array; one bad page ends the run with failure.
                if (error || !page || data == nullptr) {
                    end(exitFailure,
                        localizedFormat(
                            "error: %@", {error ? error->description() : localized("no listing in the answer")}));
                    return;
                }
                loaded.insert(loaded.end(), page->begin(), page->end());
                // With page size 25, pages of 25, 25 and 10 elements stop after the third, while
                // exactly 50 photos need a fourth, empty request. The offset grows by
                // data->size(), the raw count, not by the usable elements in page.
                if (data->empty() || data->size() < static_cast<std::size_t>(pageSize))
                    handler(std::move(loaded));
                else
                    loadPages<Item>(path, pageSize, read, std::move(handler), std::move(loaded), offset + data->size());
            });
    }

    void loadAlbums(AlbumsHandler handler)
    {
        loadPages<FBGraphAlbum>("me/albums", albumPageSize, &FBGraphAlbum::albumsFrom, std::move(handler));
    }

    void loadPhotos(const std::string& albumID, PhotosHandler handler)
    {
        loadPages<FBGraphPhoto>(albumID + "/photos", photoPageSize, &FBGraphPhoto::photosFrom, std::move(handler));
    }

    void withAlbum(const std::string& wanted, std::function<void(const FBGraphAlbum&)> found)
    {
        // Every album page is loaded before matching; the first album in the listing whose id or
        // name equals wanted wins.
        loadAlbums([this, wanted, found](const std::vector<FBGraphAlbum>& albums) {
            for (const FBGraphAlbum& album : albums)
                if (album.id == wanted || album.name == wanted) {
                    found(album);
                    return;
                }
            end(exitFailure, localizedFormat("error: no album named %@", {wanted}));
        });
    }

    std::optional<int> albums()
    {
        if (!openSavedLogin())
            return exitFailure;
        loadAlbums([this](const std::vector<FBGraphAlbum>& albums) {
            for (const FBGraphAlbum& album : albums)
                std::printf(
                    "%s\t%s\t%lld\n", album.id.c_str(), album.name.c_str(), static_cast<long long>(album.count));
            end(exitSuccess);
        });
        return std::nullopt;
    }

    std::optional<int> listPhotos(const std::string& wanted)
    {
        if (!openSavedLogin())
            return exitFailure;
        withAlbum(wanted, [this](const FBGraphAlbum& album) {
            loadPhotos(album.id, [this](const std::vector<FBGraphPhoto>& list) {
                for (const FBGraphPhoto& photo : list)
                    std::printf("%s\t%lldx%lld\t%s\t%s\n", photo.id.c_str(), static_cast<long long>(photo.width),
                        static_cast<long long>(photo.height), fileNameFor(photo).c_str(), photo.source.c_str());
                end(exitSuccess);
            });
        });
        return std::nullopt;
    }

    // ---- download ---------------------------------------------------------------------------

    std::optional<int> download(const std::string& wanted, std::filesystem::path folder)
    {
        if (!openSavedLogin())
            return exitFailure;
        std::error_code code;
        // Creation errors are ignored; only whether folder is a directory afterwards decides.
        std::filesystem::create_directories(folder, code);
        if (!std::filesystem::is_directory(folder)) {
            std::fprintf(stderr, "%s\n",
                localizedFormat("error: cannot use %@ as the target folder", {folder.string()}).c_str());
            return exitFailure;
        }
        target = std::move(folder);
        withAlbum(wanted, [this](const FBGraphAlbum& album) {
            albumName = album.name;
            // startDownloads runs only after every page of the album's photos has been loaded.
            loadPhotos(album.id, [this](std::vector<FBGraphPhoto> list) { startDownloads(std::move(list)); });
        });
        return std::nullopt;
    }

    void startDownloads(std::vector<FBGraphPhoto> list)
    {
        // One download per address: the same picture twice in a listing is stored once.
        for (FBGraphPhoto& photo : list)
            if (std::ranges::none_of(photos, [&](const FBGraphPhoto& kept) { return kept.source == photo.source; }))
                photos.push_back(std::move(photo));
        // An empty listing ends with success before any manager or observer is created.
        if (photos.empty()) {
            end(exitSuccess, localized("the album is empty"));
            return;
        }
        // The manager keeps its cache under the library folder and is given the session's graph
        // host name.
        manager = std::make_shared<KPDownloadManager>(KPDownloadManager::Services {loop, URLLoader::sharedLoader(),
            NotificationCenter::defaultCenter(), CacheFileSystem::posix(), Paths::library() / KPCacheFolder::folderName,
            FBSession::activeSession()->services().configuration.graphHostName()});
        // Made the default manager for the run; the destructor clears it again.
        KPDownloadManager::setDefaultManager(manager);
        manager->setSimultantDownloads(simultaneousDownloads);
        progressObserver = ScopedObserver(NotificationCenter::defaultCenter(),
            std::string(kDidChangeProgressDownloadFile), [this](const Notification&) { showProgress(); });
        finishObserver
            = ScopedObserver(NotificationCenter::defaultCenter(), std::string(kDidFinishDownloadFileNotification),
                [this](const Notification& notification) { finished(notification.object["url"].toString()); });

        // A repeated name gets the photo id as prefix, while its first holder keeps the plain
        // name: two photos named beach become beach.jpg and ID-beach.jpg, with ID the second
        // photo's id.
        std::map<std::string, int> taken;
        // Cache key for this album's files; finished looks up cached entries with the same key.
        const std::string key = albumName + "_original";
        for (std::size_t index = 0; index < photos.size(); ++index) {
            std::string name = fileNameFor(photos[index]);
            if (taken[name]++ > 0)
                name = photos[index].id + "-" + name;
            fileNames.push_back(name);
            photoByURL.emplace(photos[index].source, index);
        }
        std::printf("%s\n",
            localizedFormat("downloading %d photos of %@ into %@",
                {static_cast<std::int64_t>(photos.size()), albumName, target.string()})
                .c_str());
        for (std::size_t index = 0; index < photos.size(); ++index) {
            // A cache entry in the result means the file is already cached, so it is delivered at
            // once; otherwise a download object is returned and tracked in running.
            const KPDownloadResult result = manager->createDownloadObjectFromURL(photos[index].source, key, "");
            if (const auto* entry = std::get_if<KPCacheEntry>(&result)) {
                deliver(index, entry->FilePath);
                continue;
            }
            const auto& object = std::get<std::shared_ptr<KPDownloadObject>>(result);
            object->setAutoreload(true);
            // Earlier photos first, as the album lists them.
            object->setPriority(1.0f - static_cast<float>(index) / static_cast<float>(photos.size() + 1));
            running.push_back(object);
        }
        manager->prepareForSimultantDownloads();
        // Failed objects leave the manager without a notification: look for them as they go.
        watch = Timer::repeating(loop, 0.2, [this] { collectFailures(); });
        // Checked at once, since every photo may already have been delivered from the cache and no
        // notification would follow.
        checkDone();
    }

    void showProgress()
    {
        if (!terminal || !manager)
            return;
        // Only objects still downloading add their bytes, so the figure covers the running
        // downloads, not the whole album.
        std::int64_t received = 0;
        for (const auto& object : manager->downloadObjects())
            received += object->status() == KPDownloadStatus::Downloading ? object->receivedLenght() : 0;
        // The carriage return rewrites the same terminal line; the trailing spaces cover what a
        // longer earlier line left behind.
        std::printf("\r%s   ",
            localizedFormat("%d of %d done, %@ of the running ones arrived",
                {static_cast<std::int64_t>(done + failed), static_cast<std::int64_t>(photos.size()),
                    byteCount(received)})
                .c_str());
        std::fflush(stdout);
    }

    void finished(const std::string& url)
    {
        const auto found = photoByURL.find(url);
        // Notifications for addresses outside this run, or arriving once the manager is gone, are
        // ignored.
        if (found == photoByURL.end() || !manager)
            return;
        const std::optional<KPCacheEntry> entry = manager->existFileFromURL(url, albumName + "_original");
        std::erase_if(running, [&](const auto& object) { return object->url() == url; });
        // A finish notification without a finished cache entry counts as a stopped download.
        if (!entry || !entry->Finished) {
            reportFailure(found->second, localized("the download was stopped"));
            return;
        }
        deliver(found->second, entry->FilePath);
    }

    void collectFailures()
    {
        std::erase_if(running, [this](const std::shared_ptr<KPDownloadObject>& object) {
            // Failed objects still waiting to retry stay in running; only final failures are
            // reported and removed.
            if (object->status() != KPDownloadStatus::Failed || object->isWaitingToRetry())
                return false;
            reportFailure(photoByURL[object->url()], localized("the download failed"));
            return true;
        });
        checkDone();
    }

    // Copies the cached file into the target folder under the photo's name, atomically.
    void deliver(std::size_t index, const std::string& cached)
    {
        const std::filesystem::path destination = target / fileNames[index];
        // The dot prefix hides the part file, and the rename makes the complete file appear under
        // its final name in one step, replacing any file already there.
        const std::filesystem::path temporary = target / ("." + fileNames[index] + ".part");
        std::error_code code;
        std::filesystem::copy_file(cached, temporary, std::filesystem::copy_options::overwrite_existing, code);
        if (!code)
            std::filesystem::rename(temporary, destination, code);
        if (code) {
            // On any copy or rename error the part file is removed and the photo counts as failed.
            std::filesystem::remove(temporary, code);
            reportFailure(index, localizedFormat("cannot write %@", {destination.string()}));
            return;
        }
        ++done;
        // A size that cannot be read prints as zero instead of failing the photo.
        const auto size = std::filesystem::file_size(destination, code);
        std::printf("%s[%zu/%zu] %s  %s\n", terminal ? "\r" : "", done + failed, photos.size(),
            fileNames[index].c_str(), byteCount(static_cast<std::int64_t>(code ? 0 : size)).c_str());
        std::fflush(stdout);
        checkDone();
    }

    void reportFailure(std::size_t index, const std::string& reason)
    {
        ++failed;
        // The leading carriage return puts the error at the start of the progress line on a
        // terminal.
        std::fprintf(stderr, "%s%s\n", terminal ? "\r" : "",
            localizedFormat("error: %@: %@", {fileNames[index], reason}).c_str());
        checkDone();
    }

    void checkDone()
    {
        // Returns until every photo is delivered or failed; ended also stops it after a timeout or
        // an earlier end.
        if (ended || done + failed < photos.size())
            return;
        // Stops the repeating failure scan before the run ends.
        watch.invalidate();
        if (failed == 0)
            end(exitSuccess, localizedFormat("downloaded %d photos", {static_cast<std::int64_t>(done)}));
        else
            end(exitFailure,
                localizedFormat("downloaded %d photos, %d failed",
                    {static_cast<std::int64_t>(done), static_cast<std::int64_t>(failed)}));
    }
};

SocialCommand::SocialCommand(RunLoop& loop, Quit quit, double timeout)
    : m_private(std::make_unique<Private>(loop, std::move(quit)))
{
    // Stored for start, which arms the deadline only when this is positive.
    m_private->timeout = timeout;
}

SocialCommand::~SocialCommand() = default;

std::string SocialCommand::usage()
{
    return "  social [SERVER OPTIONS] login [--no-browser] | logout | albums | photos ALBUM\n"
           "         | download ALBUM [--to DIR]\n"
           "social server options (each also a setting):\n"
        + commandLineHelp(FrontEnd::Cli, OptionGroup::SocialServer);
}

std::optional<int> SocialCommand::start(std::vector<std::string> arguments)
{
    Private& d = *m_private;
    // Options are taken out of the arguments before the verb is read, so --no-browser and --to may
    // appear anywhere; any other argument starting with -- that is left is rejected.
    d.openBrowser = !takeFlag(arguments, "--no-browser");
    std::string error;
    // A --to without a value fills error instead of returning a value.
    const std::optional<std::string> to = takeValue(arguments, "--to", error);
    if (!error.empty())
        return d.usageError(error);
    if (arguments.empty())
        return d.usageError(localized("social needs login, logout, albums, photos or download"));
    const std::string verb = arguments.front();
    arguments.erase(arguments.begin());
    for (const std::string& argument : arguments)
        if (argument.starts_with("--"))
            return d.usageError(localizedFormat("unknown option %@", {argument}));
    d.installServices();
    if (d.timeout > 0)
        d.deadline = Timer::once(d.loop, d.timeout, [&d] { d.end(exitFailure, localized("error: timed out")); });
    if (verb == "login" && arguments.empty())
        return d.login();
    if (verb == "logout" && arguments.empty())
        return d.logout();
    if (verb == "albums" && arguments.empty())
        return d.albums();
    if (verb == "photos" && arguments.size() == 1)
        return d.listPhotos(arguments.front());
    // Without --to the photos go to the current directory.
    if (verb == "download" && arguments.size() == 1)
        return d.download(arguments.front(), to ? std::filesystem::path(*to) : std::filesystem::current_path());
    return d.usageError("social login | logout | albums | photos ALBUM | download ALBUM [--to DIR]");
}

namespace {

// The social commands as a command-line subcommand.
class SocialCliCommand final : public CliCommand {
public:
    explicit SocialCliCommand(CliContext& context)
        : m_command(context.loop, context.quit, context.options.timeout)
    { }
    std::optional<int> run(std::vector<std::string> arguments) override
    {
        return m_command.start(std::move(arguments));
    }

private:
    SocialCommand m_command;
};

} // namespace

std::unique_ptr<CliCommand> makeSocialCommand(CliContext& context)
{
    return std::make_unique<SocialCliCommand>(context);
}

} // namespace orbisend
