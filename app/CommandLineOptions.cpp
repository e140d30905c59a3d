/*
 * Parses and documents both front ends' options from one table. readCommandLine walks the
 * arguments once, splits "--name=value", looks each name up among the rows the front end reads,
 * and stores the values per name in the CommandLine's map; every other word goes to rest in order.
 * The accessors read only that map, and transport() and socialServer() copy one group each into
 * the struct its consumer takes. commandLineHelp walks the same table in order to lay out two
 * columns.
 */
#include "app/CommandLineOptions.h"

#include <algorithm>

#include "foundation/Localization.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace {

// Short aliases keep each table row on one line.
constexpr FrontEnd Window = FrontEnd::Window;
constexpr FrontEnd Cli = FrontEnd::Cli;
constexpr FrontEnd Both = FrontEnd::Both;
constexpr OptionGroup Front = OptionGroup::Front;
constexpr OptionGroup Transport = OptionGroup::Transport;
constexpr OptionGroup Social = OptionGroup::SocialServer;

// In the order help lists them.
constexpr CommandLineOption table[] = {
    {"--home", "DIR", Both, Front, false, "",
        "settings, library, photos and contacts under DIR (default: the\n"
        "desktop's folders, with the user's Pictures as photo library)"},
    {"--pictures", "DIR", Both, Front, false, PicturesFolderKey,
        "the photo library's folder (also the setting PicturesFolderKey)"},
    {"--contacts", "DIR", Both, Front, false, "",
        "the address book: a folder of vCard files (default <home>/Contacts)"},
    {"--name", "NAME", Both, Front, false, DeviceNameKey, "this device's name (when the settings name none)"},
    {"--timeout", "SECONDS", Cli, Front, false, "", ""},
    {"--idiom", "KIND", Window, Front, false, "", "phone, phone-tall or tablet"},
    {"--landscape", "", Window, Front, false, "", "start turned to landscape"},
    {"--language", "CODE", Both, Front, false, "",
        "show the texts in language CODE (de, fr, ar...; en is English)\n"
        "instead of the session's (LANGUAGE, LC_ALL, LC_MESSAGES, LANG)"},
    {"--scale", "N", Window, Front, false, "",
        "draw N pixels per point, 0.5 to 4 (default: what fits the screen,\n"
        "1 offscreen); the window scales its content when resized"},
    {"--offscreen", "", Window, Front, false, "", "draw without a display"},
    {"--screenshot", "FILE", Window, Front, false, "", "save the window as PNG and quit"},
    {"--after", "SECONDS", Window, Front, false, "", "when to take the screenshot (default 2)"},
    {"--connect", "NAME", Window, Front, false, "", "pick NAME in the peer search as soon as it is seen"},
    {"--accept-peers", "", Window, Front, false, "", "accept every connection request"},
    {"--overlay", "PROGRESS", Window, Front, false, "",
        "show the transfer overlay at PROGRESS (2 waits, 0.5 is 50 %),\n"
        "a second before the screenshot (or after a second)"},
    {"--send", "PATH", Window, Front, true, "",
        "once linked, send PATH (repeatable): photos and videos (added to\n"
        "this home's photo library first) and .vcf files as contacts;\n"
        "media and contacts go as two transfers, media first"},
    {"--screenshot-mid", "FILE", Window, Front, false, "",
        "save the window when an item first gets half way (sent or received)"},
    {"--screenshot-end", "FILE", Window, Front, false, "",
        "save the window once the transfers have ended and it settled"},
    {"--quit-after-transfers", "N", Window, Front, false, "",
        "quit when N transfers ended here (with --send: as many as it\n"
        "sends); exit 0 when everything was delivered or stored, else 1"},
    {"--content-server", "URL", Both, Front, false, ContentServerKey,
        "where the notices and the import tutorial are fetched from", localizable("--content-server needs an address")},
    {"--script", "FILE", Window, Front, false, "",
        "act as a user would, step by step (tap, wait, screenshot, quit;\n"
        "see uikit/ScriptedUser.h)"},
    {"--no-browser", "", Window, Front, false, "", "print the social login's address instead of opening it"},
    // Both are answered in main() before the window's options are read.
    {"--uikit-gallery", "", Window, Front, false, "", "show every widget of the toolkit instead of the application"},
    {"--version", "", Window, Front, false, "", ""},

    {"--interface", "IFACE", Both, Transport, false, "", "look for peers by multicast on IFACE only"},
    {"--loopback", "", Both, Transport, false, "",
        "listen on 127.0.0.1 only; peers come from --peer\n"
        "(ORBISEND_LOOPBACK=1 in the environment does the same)"},
    {"--port", "N", Both, Transport, false, "",
        "port for links (TCP) and beacons (UDP); default 47211,\n"
        "another free one when that is taken; 0: any"},
    {"--peer", "HOST:PORT", Both, Transport, true, PeerAddressesKey,
        "a peer address to announce to (repeatable), for\n"
        "networks that block multicast"},
    {"--display-name", "NAME", Both, Transport, false, "", "the name other devices see (default: the host name)"},

    {"--social-server", "URL", Both, Social, false, "",
        "the Graph API at URL/, login and tokens under it (a local test server)"},
    {"--graph-url", "URL", Both, Social, false, FacebookGraphURLKey, "the Graph API's base address"},
    {"--login-url", "URL", Both, Social, false, FacebookLoginURLKey, "the login dialog's address"},
    {"--token-url", "URL", Both, Social, false, FacebookTokenURLKey, "the token exchange's address"},
    {"--app-id", "ID", Both, Social, false, FacebookAppIDKey, "the application's identifier at the social network"},
};

bool readBy(const CommandLineOption& option, FrontEnd frontEnd)
{
    // frontEnds is a bit set: Both (3) shares a bit with Window (1) and with Cli (2), so a Both
    // row matches either front end, while Window & Cli gives 0.
    return (static_cast<unsigned>(option.frontEnds) & static_cast<unsigned>(frontEnd)) != 0;
}

const CommandLineOption* find(std::string_view name, FrontEnd frontEnd)
{
    // A linear scan returns the first row with this name that the front end reads, or null.
    for (const CommandLineOption& option : table)
        if (option.name == name && readBy(option, frontEnd))
            return &option;
    return nullptr;
}

// Help's first column is this wide; a longer name and value get a line of their own.
constexpr std::size_t helpColumn = 24;

} // namespace

std::span<const CommandLineOption> commandLineOptions() { return table; }

// True for any option that appeared, flag or not. readCommandLine creates the map entry before
// checking the value, so "--landscape=x" still counts as given even though it also sets an error.
bool CommandLine::flag(std::string_view name) const { return m_values.contains(name); }

std::optional<std::string> CommandLine::value(std::string_view name) const
{
    const auto found = m_values.find(name);
    // An entry without values reads as nothing. That covers a flag and a valued option whose value
    // was missing.
    if (found == m_values.end() || found->second.empty())
        return std::nullopt;
    // For a repeatable option, the last value given wins here; values() returns them all.
    return found->second.back();
}

std::vector<std::string> CommandLine::values(std::string_view name) const
{
    const auto found = m_values.find(name);
    return found == m_values.end() ? std::vector<std::string> {} : found->second;
}

// --port stays text here; the transport parses it.
LanPeerArguments CommandLine::transport() const
{
    LanPeerArguments given;
    given.interfaceName = value("--interface");
    given.loopback = flag("--loopback");
    given.port = value("--port");
    given.peerAddresses = values("--peer");
    given.displayName = value("--display-name");
    return given;
}

FBConfiguration::ServerOptions CommandLine::socialServer() const
{
    FBConfiguration::ServerOptions given;
    given.socialServer = value("--social-server");
    given.graphURL = value("--graph-url");
    given.loginURL = value("--login-url");
    given.tokenURL = value("--token-url");
    given.appID = value("--app-id");
    return given;
}

// Arguments come by value so that values can be moved out of them rather than copied.
CommandLine readCommandLine(std::vector<std::string> arguments, FrontEnd frontEnd)
{
    CommandLine read;
    // Only the first error is kept. Reading goes on, so later options still land in the map.
    const auto fault = [&read](std::string error) {
        if (read.error.empty())
            read.error = std::move(error);
    };
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        std::string name = arguments[index];
        std::optional<std::string> value;
        // Only words starting with "--" are split, at the first '='. "--name=a=b" gives the value
        // "a=b", and a file called "x=y" stays whole.
        if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const CommandLineOption* option = find(name, frontEnd);
        if (option == nullptr) {
            // Unknown words, "--help" included, go to rest in their original spelling, with any
            // "=value" kept.
            read.rest.push_back(std::move(arguments[index]));
            continue;
        }
        // The entry is created before the checks below, so flag() sees even a misused option.
        std::vector<std::string>& values = read.m_values[name];
        if (option->value.empty()) {
            if (value)
                fault(name + " takes no value");
            continue;
        }
        // The next word is taken whatever it is: "--home --landscape" makes "--landscape" the home
        // folder.
        if (!value) {
            if (index + 1 >= arguments.size()) {
                // A row's own missingValue text, as --content-server has, replaces the generic
                // message.
                fault(option->missingValue.empty() ? name + " needs a value" : std::string(option->missingValue));
                continue;
            }
            // Pre-incrementing index consumes the value, so the loop does not read it again as an
            // argument.
            value = std::move(arguments[++index]);
        }
        // A second value would silently replace the first, whichever was meant.
        if (!option->repeatable && !values.empty()) {
            // The duplicate is dropped and the first value kept.
            fault(name + " is given twice");
            continue;
        }
        values.push_back(std::move(*value));
    }
    return read;
}

std::string commandLineHelp(FrontEnd frontEnd, OptionGroup group)
{
    std::string help;
    // The transport section starts with what happens when none of its options is given.
    if (group == OptionGroup::Transport)
        help = "  (default: look for peers by multicast on every network interface that can)\n";
    for (const CommandLineOption& option : table) {
        // The command-line front end skips rows without help text, such as --timeout and
        // --version. The window front end lists them by name alone.
        if (option.group != group || !readBy(option, frontEnd) || (option.help.empty() && frontEnd == Cli))
            continue;
        std::string line = "  " + std::string(option.name);
        if (!option.value.empty())
            line += " " + std::string(option.value);
        std::string_view text = option.help;
        if (text.empty()) {
            help += line + "\n";
            continue;
        }
        // The "+1" keeps at least one space before the text. "  --home DIR" (12 characters) is
        // padded to 24, while "  --quit-after-transfers N" (26) gets its text on the next line
        // after 24 spaces.
        if (line.size() + 1 > helpColumn)
            line += "\n" + std::string(helpColumn, ' ');
        else
            line.resize(helpColumn, ' ');
        // Each "\n"-separated piece becomes its own line, with every piece after the first
        // indented to helpColumn. For "a\nb", "a" comes first, then start is 2 and "b" runs to the
        // end, then start is 4 and the loop stops.
        for (std::size_t start = 0; start <= text.size();) {
            // The last piece has no '\n', so npos is clamped to the text's length.
            const std::size_t end = std::min(text.find('\n', start), text.size());
            if (start > 0)
                line += std::string(helpColumn, ' ');
            line += std::string(text.substr(start, end - start)) + "\n";
            start = end + 1;
        }
        help += line;
    }
    return help;
}

} // namespace orbisend
