#include "app/console/OrbisendCli.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>

#include "app/CommandLineArguments.h"
#include "app/SendPlan.h"
#include "app/console/ConsolePresenter.h"
#include "app/console/FileListPhotoLibrary.h"
#include "app/console/SocialCommand.h"
#include "bluetooth/HeadlessPeerPicker.h"
#include "bluetooth/LWServerClientBluetooth.h"
#include "bluetooth/LWServerClientBluetoothDelegate.h"
#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "import/KPAssetsManager.h"
#include "platform/contacts/AddressBook.h"
#include "platform/peer/LanPeerOptions.h"
#include "platform/peer/LanPeerSession.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "settings/SettingsKeys.h"
#include "transfer/TransferEngine.h"

namespace orbisend {

namespace {

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

struct GlobalOptions {
    std::string home;
    std::string name;
    double timeout = 0.0;
    LanPeerOptions lan;
};

std::string hostName()
{
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0')
        return "Orbisend";
    return buffer;
}

std::string displayName(const Person& person)
{
    if (person.kind == Person::Kind::Organization && person.firstName.empty() && person.lastName.empty())
        return person.organization;
    if (person.lastName.empty())
        return person.firstName;
    if (person.firstName.empty())
        return person.lastName;
    return person.firstName + " " + person.lastName;
}

const char* const boolKeys[] = {"TovrinTheBest1", "FacebookCacheKey", "eco_regim_key", "AutoremoveKey", "SendMsgKey",
    "ReceiveMsgKey", "SoundKey", "VibrateKey", "StartupSearchKey", "PublishMessage"};
const char* const floatKeys[] = {"MaximumZoomScaleKey", "brightness_key"};

std::string describe(const Value& value)
{
    switch (value.type()) {
    case Value::Type::Bool:
        return *value.asBool() ? "YES" : "NO";
    case Value::Type::Integer:
        return std::to_string(*value.asInteger());
    case Value::Type::Double: {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", *value.asDouble());
        return buffer;
    }
    case Value::Type::String:
        return *value.asString();
    case Value::Type::Array: {
        std::string joined;
        for (const Value& element : *value.asArray())
            joined += (joined.empty() ? "" : ",") + describe(element);
        return joined;
    }
    default:
        return {};
    }
}

} // namespace

struct OrbisendCli::Private : LWServerClientBluetoothDelegate, TransferLink {
    Private(RunLoop& runLoop, Quit quitFunction)
        : loop(runLoop)
        , quit(std::move(quitFunction))
    { }

    RunLoop& loop;
    Quit quit;
    GlobalOptions options;
    bool finished = false;

    // The pieces of a link session (peers, send, receive).
    NotificationCenter& center = NotificationCenter::defaultCenter();
    std::unique_ptr<ConsolePresenter> presenter;
    std::unique_ptr<LWServerClientBluetooth> bluetooth;
    std::unique_ptr<OperationQueue> queue;
    std::unique_ptr<TransferEngine> engine;
    std::unique_ptr<FileListPhotoLibrary> sendingLibrary;
    HeadlessPeerPicker* picker = nullptr;
    std::unique_ptr<PeerSession> browsingSession;
    std::unique_ptr<SocialCommand> social;
    Timer deadline;
    Timer settleTimer;

    // send
    std::string target;
    SendPlan plan;
    bool transferRunning = false;
    // receive
    int wantedItems = 0;
    int wantedLists = 0;
    int storedItems = 0;
    int finishedLists = 0;
    int failedItems = 0;
    int flushedTicks = 0;

    void finish(int code, const std::string& message = {})
    {
        if (finished)
            return;
        finished = true;
        if (presenter)
            presenter->finishProgressLine();
        if (!message.empty())
            std::fprintf(code == exitSuccess ? stdout : stderr, "%s\n", message.c_str());
        std::fflush(stdout);
        quitWhenFlushed(code, 0);
    }

    // The last control message (the last "svd") must reach the peer before the process ends;
    // a short grace after the link took it lets the peer read it before the link closes.
    void quitWhenFlushed(int code, int ticks)
    {
        constexpr double tick = 0.01;
        constexpr int graceTicks = 5;
        constexpr int mostTicks = 100;
        const bool flushed = !bluetooth || bluetooth->currentSession().queuedBytes() == 0;
        if (flushed)
            ++flushedTicks;
        if (flushedTicks > graceTicks || ticks >= mostTicks) {
            quit(code);
            return;
        }
        settleTimer = Timer::once(loop, tick, [this, code, ticks] { quitWhenFlushed(code, ticks + 1); });
    }

    // TransferLink over the peer session object.
    bool connected() const override { return bluetooth && bluetooth->connected(); }
    void sendDataToPeers(std::span<const std::uint8_t> data) override
    {
        if (bluetooth)
            bluetooth->sendDataToPeers(Data(data.begin(), data.end()));
    }
    void connectToPeer() override
    {
        if (bluetooth)
            bluetooth->connectToPeer();
    }
    void dissconectFromPeer() override
    {
        if (bluetooth)
            bluetooth->dissconectFromPeer();
    }

    // LWServerClientBluetoothDelegate
    void recieveData(Data data, const std::string& fromPeer) override
    {
        if (engine)
            engine->recieveData(std::move(data), fromPeer);
    }
    void bluetoothChangedState(int state) override
    {
        if (!engine)
            return;
        engine->bluetoothChangedState(state, bluetooth->currentPeerName());
        if (state == 2 && !target.empty() && !transferRunning)
            loop.post([this] { startNextTransfer(); });
        if (state == 3 && transferRunning)
            finish(exitFailure, "error: the link to the peer was lost");
    }

    std::string deviceName() const
    {
        if (!options.name.empty())
            return options.name;
        const std::optional<std::string> stored = UserDefaults::standardUserDefaults().stringForKey(DeviceNameKey);
        return stored && !stored->empty() ? *stored : hostName();
    }

    // An absent confirmation key reads as the first-run default (asking), not as "off": a fresh
    // home must not accept everything silently.
    static bool settingOrFirstRunYes(std::string_view key)
    {
        const UserDefaults& defaults = UserDefaults::standardUserDefaults();
        return defaults.objectForKey(key).isNull() || defaults.boolForKey(key);
    }

    void startLink(PhotoLibrary& library, ConsolePresenter::Options presenterOptions)
    {
        presenter = std::make_unique<ConsolePresenter>(loop, center, presenterOptions);
        queue = std::make_unique<OperationQueue>(loop);
        LanPeerOptions lan = options.lan;
        lan.displayName = deviceName();
        addPeerAddressesFromSetting(lan, UserDefaults::standardUserDefaults().objectForKey(PeerAddressesKey));
        LWServerClientBluetooth::Collaborators collaborators;
        collaborators.sessionFactory = LanPeerSession::factory(lan);
        collaborators.pickerFactory = [this]() -> std::unique_ptr<PeerPicker> {
            auto made = std::make_unique<HeadlessPeerPicker>(presenter.get());
            picker = made.get();
            made->setChangeHandler([this] { pickTarget(); });
            return made;
        };
        collaborators.alertPresenter = presenter.get();
        collaborators.loop = &loop;
        collaborators.center = &center;
        bluetooth = std::make_unique<LWServerClientBluetooth>(std::move(collaborators));
        bluetooth->setDelegate(this);
        engine = std::make_unique<TransferEngine>(TransferEngine::Dependencies {loop, *queue, *this, *presenter,
            library, defaultAddressBook(), UserDefaults::standardUserDefaults(), center, Paths::library(),
            TransferFileSystem::posix(), [this] { return deviceName(); }, false, [] {}});
        presenter->setAnswerHandler([this](int tag, int index) { engine->alertView(tag, index); });
        engine->showSendMsg = !presenterOptions.sendWithoutAsking && settingOrFirstRunYes(SendMsgKey);
        engine->showReceiveMsg = !presenterOptions.acceptOffers && settingOrFirstRunYes(ReceiveMsgKey);
        TransferEngine::Events events;
        events.sendProgress
            = [this](std::uint64_t done, std::uint64_t total) { presenter->itemProgress("sending  ", done, total); };
        events.receiveProgress
            = [this](std::uint64_t done, std::uint64_t total) { presenter->itemProgress("receiving", done, total); };
        events.itemStored = [this](bool stored) { itemStored(stored); };
        events.listReceived = [this] { listReceived(); };
        events.sendingEnded = [this](bool delivered) { sendingEnded(delivered); };
        engine->setEvents(std::move(events));
        if (options.timeout > 0)
            deadline = Timer::once(loop, options.timeout, [this] { timedOut(); });
    }

    void timedOut()
    {
        if (wantedItems == 0 && wantedLists == 0 && target.empty())
            finish(exitSuccess, "time-out reached");
        else
            finish(exitFailure, "error: timed out");
    }

    // ---- send -------------------------------------------------------------------------------

    void pickTarget()
    {
        if (picker == nullptr || picker->phase() != HeadlessPeerPicker::Phase::Browsing)
            return;
        const auto& peers = picker->availablePeers();
        const HeadlessPeerPicker::Peer* chosen = nullptr;
        if (target == "*") {
            if (peers.size() == 1)
                chosen = &peers.front();
        } else {
            for (const auto& peer : peers)
                if (peer.displayName == target)
                    chosen = &peer;
        }
        if (chosen == nullptr)
            return;
        presenter->line("connecting to " + chosen->displayName);
        picker->connectTo(chosen->peerID);
    }

    void startNextTransfer()
    {
        if (finished)
            return;
        transferRunning = plan.startNext(*engine);
        if (!transferRunning)
            finish(exitSuccess, "all items stored by the peer");
    }

    void sendingEnded(bool delivered)
    {
        if (!delivered) {
            transferRunning = false;
            finish(exitFailure, "error: the peer declined or did not store every item");
            return;
        }
        loop.post([this] { startNextTransfer(); });
    }

    std::optional<int> send(std::vector<std::string> arguments)
    {
        std::string error;
        const std::optional<std::string> to = takeValue(arguments, "--to", error);
        if (!error.empty())
            return usageError(error);
        const bool yes = takeFlag(arguments, "--yes");
        if (arguments.empty())
            return usageError("send needs at least one path");
        for (const std::string& path : arguments)
            if (!path.empty() && path[0] == '-')
                return usageError("unknown option " + path);
        Result<SendPlan> read = SendPlan::fromPaths(arguments);
        if (!read)
            return usageError(read.error());
        plan = std::move(*read);
        sendingLibrary = std::make_unique<FileListPhotoLibrary>(loop);
        for (std::size_t index = 0; index < plan.media().size(); ++index) {
            const Result<std::string> url = sendingLibrary->addFile(plan.media()[index].file);
            if (!url)
                return usageError(url.error());
            plan.setMediaURL(index, *url);
        }
        target = to.value_or("*");
        startLink(*sendingLibrary, {.acceptOffers = false, .acceptPeers = false, .sendWithoutAsking = yes});
        presenter->line(target == "*" ? "looking for a peer..." : "looking for " + target + "...");
        bluetooth->connectToPeer();
        return std::nullopt;
    }

    // ---- receive ----------------------------------------------------------------------------

    void itemStored(bool stored)
    {
        presenter->finishProgressLine();
        if (stored)
            ++storedItems;
        else
            ++failedItems;
        if (engine && !engine->multipleSend())
            ++finishedLists;
        checkReceiveDone();
    }

    void listReceived()
    {
        ++finishedLists;
        checkReceiveDone();
    }

    void checkReceiveDone()
    {
        if (wantedItems > 0 && storedItems + failedItems >= wantedItems)
            finish(failedItems == 0 ? exitSuccess : exitFailure,
                stringWithFormat("received %d item(s), %d failed", {storedItems, failedItems}));
        else if (wantedLists > 0 && finishedLists >= wantedLists)
            finish(failedItems == 0 ? exitSuccess : exitFailure,
                stringWithFormat(
                    "received %d item(s) in %d transfer(s), %d failed", {storedItems, finishedLists, failedItems}));
    }

    std::optional<int> receive(std::vector<std::string> arguments)
    {
        std::string error;
        const bool acceptPeers = takeFlag(arguments, "--accept-peers");
        const bool yes = takeFlag(arguments, "--yes");
        const std::optional<std::string> items = takeValue(arguments, "--items", error);
        const std::optional<std::string> lists = takeValue(arguments, "--lists", error);
        if (!error.empty())
            return usageError(error);
        if (!arguments.empty())
            return usageError("unknown argument " + arguments.front());
        if (items) {
            const std::optional<double> number = parseNumber(*items);
            if (!number)
                return usageError("--items needs a number");
            wantedItems = static_cast<int>(*number);
        }
        if (lists) {
            const std::optional<double> number = parseNumber(*lists);
            if (!number)
                return usageError("--lists needs a number");
            wantedLists = static_cast<int>(*number);
        }
        // A receiver without screens needs neither thumbnails nor a watch on outside changes.
        FolderPhotoLibrary::Options libraryOptions;
        libraryOptions.root = Paths::pictures();
        libraryOptions.watchForChanges = false;
        libraryOptions.prepareThumbnails = false;
        KPAssetsManager::setDefaultAssetsLibrary(std::make_shared<FolderPhotoLibrary>(loop, libraryOptions, center));
        startLink(KPAssetsManager::defaultAssetsLibrary(), {.acceptOffers = yes, .acceptPeers = acceptPeers});
        presenter->line("waiting for a peer as " + deviceName() + "...");
        bluetooth->currentSession();
        return std::nullopt;
    }

    // ---- peers ------------------------------------------------------------------------------

    struct SilentDelegate final : PeerSessionDelegate {
        void peerDidChangeState(PeerSession&, const std::string&, PeerState) override { }
        void didReceiveConnectionRequestFromPeer(PeerSession& session, const std::string& peerID) override
        {
            session.denyConnectionFromPeer(peerID);
        }
        void connectionWithPeerFailed(PeerSession&, const std::string&, const std::string&) override { }
        void didFailWithError(PeerSession&, const std::string&) override { }
    } silent;

    std::optional<int> peers(std::vector<std::string> arguments)
    {
        std::string error;
        const std::optional<std::string> wait = takeValue(arguments, "--wait", error);
        if (!error.empty() || !arguments.empty())
            return usageError(error.empty() ? "unknown argument " + arguments.front() : error);
        const std::optional<double> seconds = parseNumber(wait.value_or("3"));
        if (!seconds)
            return usageError("--wait needs a number of seconds");
        LanPeerOptions lan = options.lan;
        lan.displayName = deviceName();
        addPeerAddressesFromSetting(lan, UserDefaults::standardUserDefaults().objectForKey(PeerAddressesKey));
        browsingSession = LanPeerSession::factory(lan)(LWServerClientBluetooth::sessionIdentifier, lan.displayName);
        browsingSession->setDelegate(&silent);
        browsingSession->setAvailable(true);
        deadline = Timer::once(loop, *seconds, [this] {
            static constexpr std::pair<PeerState, const char*> states[] = {{PeerState::Available, "available"},
                {PeerState::Connected, "connected"}, {PeerState::Connecting, "connecting"}};
            for (const auto& [state, name] : states)
                for (const std::string& peer : browsingSession->peersWithConnectionState(state))
                    std::printf("%s\t%s\n", browsingSession->displayNameForPeer(peer).c_str(), name);
            finished = true;
            quit(exitSuccess);
        });
        return std::nullopt;
    }

    // ---- library ----------------------------------------------------------------------------

    int pendingSaves = 0;
    int failedSaves = 0;

    void saveDone(const std::string& what, const Status& status)
    {
        if (status)
            std::printf("added %s\n", what.c_str());
        else {
            std::fprintf(stderr, "error: %s: %s\n", what.c_str(), status.error().c_str());
            ++failedSaves;
        }
        if (--pendingSaves == 0) {
            finished = true;
            if (auto* folder = dynamic_cast<FolderPhotoLibrary*>(&KPAssetsManager::defaultAssetsLibrary()))
                folder->waitForBackgroundWork();
            quit(failedSaves == 0 ? exitSuccess : exitFailure);
        }
    }

    std::optional<int> library(std::vector<std::string> arguments)
    {
        std::optional<int> code = libraryCommand(std::move(arguments));
        // Thumbnails are made in the background; let that finish before Qt goes away at exit.
        if (code)
            if (auto* folder = dynamic_cast<FolderPhotoLibrary*>(&KPAssetsManager::defaultAssetsLibrary()))
                folder->waitForBackgroundWork();
        return code;
    }

    std::optional<int> libraryCommand(std::vector<std::string> arguments)
    {
        if (arguments.empty())
            return usageError("library needs groups, list or add");
        const std::string verb = arguments.front();
        arguments.erase(arguments.begin());
        PhotoLibrary& photos = KPAssetsManager::defaultAssetsLibrary();
        if (verb == "groups") {
            for (const auto& group : photos.groups())
                std::printf("%s\t%zu\t%zu photos\t%zu videos\n", group->name().c_str(), group->numberOfAssets(),
                    group->numberOfAssets(AssetsFilter::Photos), group->numberOfAssets(AssetsFilter::Videos));
            return exitSuccess;
        }
        if (verb == "list") {
            const std::string wanted = arguments.empty() ? std::string() : arguments.front();
            bool found = false;
            for (const auto& group : photos.groups()) {
                if (wanted.empty() ? group->kind() != AssetsGroup::Kind::SavedPhotos : group->name() != wanted)
                    continue;
                found = true;
                for (const auto& asset : group->assets())
                    std::printf("%s\t%s\t%llu\t%s\n", asset->url().c_str(),
                        asset->type() == AssetType::Video ? "video" : "photo",
                        static_cast<unsigned long long>(asset->size()), asset->fileName().c_str());
            }
            if (!found && !wanted.empty()) {
                std::fprintf(stderr, "error: no album named %s\n", wanted.c_str());
                return exitFailure;
            }
            return exitSuccess;
        }
        if (verb == "add") {
            std::string error;
            const std::optional<std::string> album = takeValue(arguments, "--album", error);
            if (!error.empty())
                return usageError(error);
            if (arguments.empty())
                return usageError("library add needs at least one path");
            for (const std::string& path : arguments) {
                const auto completion = [this, path, album, &photos](Result<std::string> saved) {
                    if (!saved || !album) {
                        saveDone(path, saved ? success() : Status(Error {saved.error()}));
                        return;
                    }
                    photos.addAssetURL(*saved, *album, [this, path](const Status& added) { saveDone(path, added); });
                };
                ++pendingSaves;
                if (Status started = importIntoPhotoLibrary(photos, path, Paths::library(), completion); !started)
                    loop.post([this, path, started] { saveDone(path, started); });
            }
            return std::nullopt;
        }
        return usageError("unknown library command " + verb);
    }

    // ---- contacts ---------------------------------------------------------------------------

    std::optional<int> contacts(std::vector<std::string> arguments)
    {
        if (arguments.empty())
            return usageError("contacts needs list, import or export");
        const std::string verb = arguments.front();
        arguments.erase(arguments.begin());
        AddressBook& book = defaultAddressBook();
        if (verb == "list") {
            for (const Person& person : book.allPeople())
                std::printf("%d\t%s\t%zu\t%zu\t%s\n", person.recordID, displayName(person).c_str(),
                    person.phones.size(), person.emails.size(), person.hasImageData() ? "yes" : "no");
            return exitSuccess;
        }
        if (verb == "import") {
            if (arguments.size() != 1)
                return usageError("contacts import needs one file");
            const Result<Data> data = readFile(arguments.front(), 256u << 20);
            if (!data) {
                std::fprintf(stderr, "error: %s\n", data.error().c_str());
                return exitFailure;
            }
            const VCardImport imported = createPeopleFromVCard(*data);
            int added = 0;
            std::vector<std::string> skipped = imported.skipped;
            for (const Person& person : imported.people) {
                const Result<RecordID> id = book.addPerson(person);
                if (id)
                    ++added;
                else
                    skipped.push_back(displayName(person) + ": " + id.error());
            }
            if (added > 0) {
                if (const Status saved = book.save(); !saved) {
                    std::fprintf(stderr, "error: %s\n", saved.error().c_str());
                    return exitFailure;
                }
            }
            std::printf("imported %d, skipped %zu\n", added, skipped.size());
            for (const std::string& reason : skipped)
                std::printf("skipped: %s\n", reason.c_str());
            return exitSuccess;
        }
        if (verb == "export") {
            const std::vector<Person> people = book.allPeople();
            const std::string text = vCardRepresentation(people);
            if (arguments.empty()) {
                std::fwrite(text.data(), 1, text.size(), stdout);
                return exitSuccess;
            }
            if (const Status written = writeFileAtomically(arguments.front(), text); !written) {
                std::fprintf(stderr, "error: %s\n", written.error().c_str());
                return exitFailure;
            }
            std::printf("exported %zu\n", people.size());
            return exitSuccess;
        }
        return usageError("unknown contacts command " + verb);
    }

    // ---- settings ---------------------------------------------------------------------------

    std::optional<int> settings(std::vector<std::string> arguments)
    {
        if (arguments.empty())
            return usageError("settings needs list, get or set");
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        const std::string verb = arguments.front();
        if (verb == "list" && arguments.size() == 1) {
            for (const auto& [key, value] : defaults.dictionaryRepresentation())
                std::printf("%s\t%s\n", key.c_str(), describe(value).c_str());
            return exitSuccess;
        }
        if (verb == "get" && arguments.size() == 2) {
            const Value value = defaults.objectForKey(arguments[1]);
            if (value.isNull()) {
                std::fprintf(stderr, "error: %s is not set\n", arguments[1].c_str());
                return exitFailure;
            }
            std::printf("%s\n", describe(value).c_str());
            return exitSuccess;
        }
        if (verb == "set" && arguments.size() == 3) {
            const std::string& key = arguments[1];
            const std::string& text = arguments[2];
            const bool isBool = std::find(std::begin(boolKeys), std::end(boolKeys), key) != std::end(boolKeys);
            const bool isFloat = std::find(std::begin(floatKeys), std::end(floatKeys), key) != std::end(floatKeys);
            if (isBool || (!isFloat && (text == "YES" || text == "NO"))) {
                if (text != "YES" && text != "NO" && text != "true" && text != "false" && text != "1" && text != "0")
                    return usageError(key + " takes YES or NO");
                defaults.setBool(text == "YES" || text == "true" || text == "1", key);
            } else if (isFloat) {
                try {
                    defaults.setFloat(std::stof(text), key);
                } catch (...) {
                    return usageError(key + " takes a number");
                }
            } else if (key == NrLaunchesKeys) {
                try {
                    defaults.setInteger(std::stoll(text), key);
                } catch (...) {
                    return usageError(key + " takes a whole number");
                }
            } else if (key == DeviceNameKey && text.empty()) {
                defaults.removeObjectForKey(key);
            } else {
                defaults.setObject(Value(text), key);
            }
            return defaults.synchronize() ? exitSuccess : exitFailure;
        }
        return usageError("settings list | get KEY | set KEY VALUE");
    }

    int usageError(const std::string& message)
    {
        std::fprintf(stderr, "error: %s\n%s", message.c_str(), OrbisendCli::usage().c_str());
        return exitUsage;
    }
};

OrbisendCli::OrbisendCli(RunLoop& loop, Quit quit)
    : m_private(std::make_unique<Private>(loop, std::move(quit)))
{ }

OrbisendCli::~OrbisendCli() = default;

std::string OrbisendCli::usage()
{
    return "usage: orbisend-cli [--home DIR] [--name NAME] [--timeout SECONDS] [transport options] COMMAND\n"
           "  peers [--wait S]\n"
           "  receive [--accept-peers] [--yes] [--items N] [--lists N]\n"
           "  send [--to NAME] [--yes] PATH...\n"
           "  library groups | list [GROUP] | add PATH... [--album NAME]\n"
           "  contacts list | import FILE | export [FILE]\n"
           "  settings list | get KEY | set KEY VALUE\n"
        + SocialCommand::usage() + "transport options:\n" + lanPeerOptionsHelp();
}

std::optional<int> OrbisendCli::start(std::vector<std::string> arguments)
{
    Private& d = *m_private;
    if (arguments.empty() || arguments.front() == "--help" || arguments.front() == "-h") {
        std::fputs(usage().c_str(), arguments.empty() ? stderr : stdout);
        return arguments.empty() ? exitUsage : exitSuccess;
    }
    std::string error;
    const std::optional<std::string> home = takeValue(arguments, "--home", error);
    const std::optional<std::string> name = takeValue(arguments, "--name", error);
    const std::optional<std::string> timeout = takeValue(arguments, "--timeout", error);
    if (!error.empty())
        return d.usageError(error);
    Result<LanPeerOptions> lan = parseLanPeerOptions(arguments);
    if (!lan)
        return d.usageError(lan.error());
    d.options.lan = *lan;
    d.options.name = name.value_or("");
    if (timeout) {
        const std::optional<double> seconds = parseNumber(*timeout);
        if (!seconds)
            return d.usageError("--timeout needs a number of seconds");
        d.options.timeout = *seconds;
    }
    if (home)
        Paths::setHome(*home);
    Log::setFile(Paths::logFile());
    Log::setEchoToStandardError(std::getenv("ORBISEND_VERBOSE") != nullptr);
    if (arguments.empty())
        return d.usageError("no command");
    const std::string command = arguments.front();
    arguments.erase(arguments.begin());
    if (command == "peers")
        return d.peers(std::move(arguments));
    if (command == "receive")
        return d.receive(std::move(arguments));
    if (command == "send")
        return d.send(std::move(arguments));
    if (command == "library")
        return d.library(std::move(arguments));
    if (command == "contacts")
        return d.contacts(std::move(arguments));
    if (command == "settings")
        return d.settings(std::move(arguments));
    if (command == "social")
        return (d.social = std::make_unique<SocialCommand>(d.loop, d.quit))->start(std::move(arguments));
    return d.usageError("unknown command " + command);
}

} // namespace orbisend
