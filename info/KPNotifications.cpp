/*
 * Polls a content server for a remote notice and shows each notice at most once per device.
 * Reachability and foreground events call startNewNotifier, which arms a one-shot timer. The timer
 * opens a connection whose callbacks collect at most 64 KiB; the finished text must be UTF-8
 * holding seven semicolon-separated fields. An accepted notice has its picture loaded, goes to the
 * NoticePresenter, and its identifier is stored as a true settings flag. m_methodWaiting allows
 * one pending or running poll, and sharedMutex guards the state that startNotifications and
 * setPresenter share.
 */
#include "info/KPNotifications.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "info/ContentServer.h"
#include "info/NoticePresenter.h"
#include "platform/device/URLOpener.h"
#include "platform/net/Reachability.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace {

constexpr std::string_view willEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
// All three are seconds: the wait before each fetch of the notice file, then the request timeouts
// for that file and for the notice's picture.
constexpr double pollDelay = 10.0;
constexpr double noticeTimeout = 10.0;
constexpr double pictureTimeout = 5.0;
// A notice is a line of text; anything much larger is not one and is not kept in memory.
constexpr std::size_t largestNoticeFile = 64 * 1024;

// setPresenter fills sharedPresenter even before the shared poller exists, so startNotifications
// can pass it to the poller it creates; sharedPoller is how a later setPresenter reaches that
// poller.
std::mutex sharedMutex;
std::shared_ptr<NoticePresenter> sharedPresenter;
KPNotifications* sharedPoller = nullptr;

// Notice identifiers become settings keys; a server must not be able to switch the app's own
// settings by naming one of them.
bool isOwnSettingsKey(std::string_view key)
{
    // The identifier is compared byte for byte with these, so any settings key the app stores
    // belongs here too, or a notice could set it to true.
    static constexpr std::string_view ownKeys[] = {
        TovrinTheBest1Key,
        FacebookCacheKey,
        EconomModeKey,
        AutoremoveKey,
        SendMsgKey,
        ReceiveMsgKey,
        SoundKey,
        VibrateKey,
        StartupSearchKey,
        MaximumZoomScaleKey,
        BrightnessKey,
        DeviceNameKey,
        NrLaunchesKeys,
        PublishMessageKey,
        iTellAFriendAppKey,
        iTellAFriendAppNameKey,
        iTellAFriendAppGenreNameKey,
        iTellAFriendAppSellerNameKey,
        iTellAFriendAppStoreIconImageKey,
        kAppiraterCurrentVersion,
        kAppiraterFirstUseDate,
        kAppiraterReminderRequestDate,
        kAppiraterUseCount,
        kAppiraterSignificantEventCount,
        kAppiraterRatedCurrentVersion,
        kAppiraterDeclinedToRate,
        ContentServerKey,
        AppStoreServerKey,
        PeerAddressesKey,
    };
    return std::ranges::find(ownKeys, key) != std::end(ownKeys);
}

// Number of code points, or nothing when the bytes are not well-formed UTF-8.
std::optional<std::size_t> utf8Length(std::string_view text)
{
    std::size_t count = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        std::size_t extra = 0;
        std::uint32_t codePoint = 0;
        // Lead bytes 0x80 to 0xC1 and from 0xF5 up are rejected: stray continuation bytes,
        // overlong two-byte starts and starts beyond U+10FFFF.
        if (lead < 0x80) {
            codePoint = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            codePoint = lead & 0x07;
        } else {
            return std::nullopt;
        }
        // Every continuation byte must lie inside the text: for C3 A9 at index 0, extra is 1 and 1
        // < 2 passes, while a lone C3 at the end fails.
        if (index + extra >= text.size())
            return std::nullopt;
        for (std::size_t next = 1; next <= extra; ++next) {
            const auto continuation = static_cast<unsigned char>(text[index + next]);
            if ((continuation & 0xC0) != 0x80)
                return std::nullopt;
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        // The C2 lower bound already excludes two-byte overlongs; three- and four-byte overlongs
        // are caught here, and surrogate halves D800 to DFFF are refused because UTF-8 cannot
        // carry them.
        const bool overlong = (extra == 2 && codePoint < 0x800) || (extra == 3 && codePoint < 0x10000);
        if (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return std::nullopt;
        index += extra + 1;
        ++count;
    }
    return count;
}

// For log lines: an address from a server may hold anything.
std::string printable(std::string_view text)
{
    // Keeps at most 200 bytes and replaces control bytes so a server's text cannot break a log
    // line; bytes from 0x80 up pass unchanged.
    std::string result(text.substr(0, 200));
    for (char& character : result) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7f)
            character = '?';
    }
    return result;
}

void openButtonAddress(URLOpener& opener, const std::string& address)
{
    // An address of none means the button only closes the alert, skipped without a log line; any
    // other address must pass isOpenableAddress and then the opener's canOpenURL.
    if (address == "none")
        return;
    if (!KPNotifications::isOpenableAddress(address)) {
        Log::write("notice: refused to open %s", printable(address).c_str());
        return;
    }
    if (opener.canOpenURL(address))
        opener.openURL(address);
}

} // namespace

KPNotifications& KPNotifications::startNotifications()
{
    // A function-local static is created once, thread-safely; the presenter is copied under the
    // lock, the constructor runs without it, and the new poller is then published to sharedPoller.
    static KPNotifications* shared = [] {
        std::shared_ptr<NoticePresenter> presenter;
        {
            std::lock_guard lock(sharedMutex);
            presenter = sharedPresenter;
        }
        auto* created = new KPNotifications(Services {URLLoader::sharedLoader(), URLOpener::sharedOpener(), nullptr,
                                                NotificationCenter::defaultCenter(), RunLoop::main()},
            ContentServer::baseAddress(), std::move(presenter));
        std::lock_guard lock(sharedMutex);
        sharedPoller = created;
        return created;
    }();
    return *shared;
}

void KPNotifications::setPresenter(std::shared_ptr<NoticePresenter> presenter)
{
    std::lock_guard lock(sharedMutex);
    sharedPresenter = presenter;
    if (sharedPoller != nullptr)
        sharedPoller->setNoticePresenter(std::move(presenter));
}

// m_self points to this poller for picture completions, which hold only a weak reference; the
// destructor empties it.
KPNotifications::KPNotifications(
    Services services, std::string contentServer, std::shared_ptr<NoticePresenter> presenter)
    : m_services(services)
    , m_contentServer(std::move(contentServer))
    , m_presenter(std::move(presenter))
    , m_self(std::make_shared<KPNotifications*>(this))
{
    m_methodWaiting = false;
    // Without a content server no observer or reachability monitor is set up and startNewNotifier
    // returns at once, so nothing is ever fetched.
    if (m_contentServer.empty())
        return;
    m_reachabilityObserver = ScopedObserver(m_services.center, std::string(kNetworkReachabilityChangedNotification),
        [this](const Notification& notification) { reachabilityChanged(notification); });
    m_foregroundObserver = ScopedObserver(m_services.center, std::string(willEnterForegroundNotification),
        [this](const Notification&) { becomeForeground(); });
    m_hostReach = Reachability::reachabilityWithHostName(ContentServer::hostName(m_contentServer));
    if (m_hostReach)
        m_hostReach->startNotifier();
}

KPNotifications::~KPNotifications() { *m_self = nullptr; }

void KPNotifications::setNoticePresenter(std::shared_ptr<NoticePresenter> presenter)
{
    m_presenter = std::move(presenter);
}

UserDefaults& KPNotifications::defaults() const
{
    return m_services.defaults != nullptr ? *m_services.defaults : UserDefaults::standardUserDefaults();
}

void KPNotifications::becomeForeground() { startNewNotifier(); }

void KPNotifications::reachabilityChanged(const Notification& notification)
{
    // Any monitor's change counts (the download manager has its own); the status rides along.
    if (notification.object.toInteger() != NotReachable)
        startNewNotifier();
}

void KPNotifications::startNewNotifier()
{
    // m_methodWaiting stays true from arming the timer until the notice request finishes or fails,
    // so repeated reachability or foreground events in that time do not stack polls.
    if (m_contentServer.empty() || m_methodWaiting)
        return;
    const std::string url = m_contentServer + stringWithFormat("/%dimg.txt", {kNoticeStoreIdentifier});
    // A single delayed fetch, not a repeating timer: each outcome that wants another try calls
    // startNewNotifier again.
    m_pollTimer = Timer::once(m_services.loop, pollDelay, [this, url] { createUrlConnectionFromURL(url); });
    m_methodWaiting = true;
}

void KPNotifications::createUrlConnectionFromURL(const std::string& url)
{
    const URLRequest request
        = URLRequest::requestWithURL(url, URLRequestCachePolicy::ReloadIgnoringLocalCacheData, noticeTimeout);
    m_allData.reset();
    m_statusCode = 0;
    m_connection = m_services.loader.connectionWithRequest(request, *this);
}

void KPNotifications::connection(URLConnection&, const URLResponse& didReceiveResponse)
{
    // Each response starts a fresh buffer, so only the body after the last response is kept, and
    // its status decides later whether the body counts.
    m_allData = Data {};
    m_statusCode = didReceiveResponse.statusCode;
}

void KPNotifications::connection(URLConnection& connection, const Data& didReceiveData)
{
    if (!m_allData)
        m_allData = Data {};
    // The limit applies to the running total: 60000 bytes held plus an 8000-byte chunk is 68000,
    // over 65536, so the request is cancelled and handled as a failure, which reschedules.
    if (m_allData->size() + didReceiveData.size() > largestNoticeFile) {
        Log::write("notice file too large, ignored");
        connection.cancel();
        // this-> is needed because the parameter named connection hides the member function.
        this->connection(connection, URLError {URLError::Code::TooLarge, "notice file too large"});
        return;
    }
    m_allData->insert(m_allData->end(), didReceiveData.begin(), didReceiveData.end());
}

void KPNotifications::connectionDidFinishLoading(URLConnection&)
{
    m_methodWaiting = false;
    // An error page is not a notice; it is treated like any other text that is not one.
    const bool answered = m_statusCode == 0 || (m_statusCode >= 200 && m_statusCode < 300);
    const std::string text = answered && m_allData ? getStringFromData(*m_allData) : std::string();
    m_allData.reset();
    controlString(text);
}

void KPNotifications::connection(URLConnection&, const URLError&)
{
    m_allData.reset();
    m_methodWaiting = false;
    startNewNotifier();
}

std::string KPNotifications::getStringFromData(const Data& data)
{
    std::string text(data.begin(), data.end());
    if (!utf8Length(text))
        return {};
    return text;
}

std::optional<KPNotifications::Fields> KPNotifications::fieldsFromString(std::string_view text)
{
    Fields fields;
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t separator = text.find(';', start);
        // Checked before writing: an eighth piece returns nothing instead of going past the array,
        // and fewer than seven fail below. Empty pieces count, so a;;c;d;e;f;g gives seven fields.
        if (count == fields.size())
            return std::nullopt;
        fields[count++]
            = std::string(text.substr(start, separator == std::string_view::npos ? text.npos : separator - start));
        if (separator == std::string_view::npos)
            break;
        start = separator + 1;
    }
    if (count != fields.size())
        return std::nullopt;
    return fields;
}

void KPNotifications::controlString(const std::string& text)
{
    const std::optional<std::size_t> length = utf8Length(text);
    std::optional<Fields> fields;
    // Empty or one-character text, or invalid UTF-8, skips splitting and reaches the reschedule
    // below.
    if (length && *length > 1)
        fields = fieldsFromString(text);
    if (!fields) {
        startNewNotifier();
        return;
    }
    showAlerViewWithMessageFromArray(*fields);
}

void KPNotifications::showAlerViewWithMessageFromArray(const Fields& fields)
{
    // Field order: 0 body, 1 picture address, 2 and 3 first button title and address, 4 and 5
    // second button title and address, 6 identifier, the settings key that marks the notice as
    // shown.
    const std::string& identifier = fields[6];
    if (identifier.empty() || isOwnSettingsKey(identifier)) {
        Log::write("notice: refused identifier %s", printable(identifier).c_str());
        startNewNotifier();
        return;
    }
    if (defaults().boolForKey(identifier)) {
        startNewNotifier();
        return;
    }
    // The same notice may come in again while its picture loads; one request shows it.
    if (m_pictureRequestFor == identifier)
        return;
    m_pictureRequestFor = identifier;
    const URLRequest request
        = URLRequest::requestWithURL(fields[1], URLRequestCachePolicy::ReloadIgnoringLocalCacheData, pictureTimeout);
    // The completion holds a weak reference to m_self and a copy of the fields, so it calls
    // pictureLoaded only while this poller still exists.
    m_services.loader.sendAsynchronousRequest(request,
        [self = std::weak_ptr<KPNotifications*>(m_self), fields](
            const URLResponse& response, const Data& data, const URLError* error) {
            const auto alive = self.lock();
            if (alive && *alive != nullptr)
                (*alive)->pictureLoaded(fields, response, data, error);
        });
}

void KPNotifications::pictureLoaded(
    const Fields& fields, const URLResponse& response, const Data& data, const URLError* error)
{
    // Cleared whatever the outcome, so a failed picture does not block its identifier from a later
    // poll.
    m_pictureRequestFor.clear();
    std::string failure;
    // Any status outside 200 to 299 fails except 0, which carries no HTTP status; a failure is
    // logged and polling resumes.
    if (error != nullptr)
        failure = error->message;
    else if (response.statusCode != 0 && (response.statusCode < 200 || response.statusCode >= 300))
        failure = stringWithFormat("HTTP status %d", {response.statusCode});
    if (!failure.empty()) {
        Log::write("error %s", failure.c_str());
        startNewNotifier();
        return;
    }
    // Here the notice is neither marked nor rescheduled; polling resumes on the next reachability
    // or foreground event, and the notice can be shown then.
    if (!m_presenter) {
        Log::write("notice %s not shown: nowhere to show it", printable(fields[6]).c_str());
        return;
    }

    NoticeAlert alert;
    alert.body = fields[0];
    alert.picture = data;
    URLOpener& opener = m_services.opener;
    // Kinds 1 and 2 pick the red and blue button styles; the actions hold the opener by reference,
    // so it must outlive the alert.
    alert.buttons.push_back({fields[2], 1, [&opener, address = fields[3]] { openButtonAddress(opener, address); }});
    alert.buttons.push_back({fields[4], 2, [&opener, address = fields[5]] { openButtonAddress(opener, address); }});
    m_presenter->presentNotice(std::move(alert));
    // Marked once it is on its way to the screen: a notice is shown at most once.
    defaults().setBool(true, fields[6]);
    // Writes the flag to storage; after a shown notice no new poll is armed until a reachability
    // or foreground event.
    defaults().synchronize();
}

bool KPNotifications::isOpenableAddress(std::string_view address) { return URLOpener::isWebAddress(address); }

} // namespace orbisend
