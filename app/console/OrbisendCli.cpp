/*
 * Builds the orbisend-cli front end. start reads the global options, then sets up the shared
 * services in order: language, content server, social server, notices, LAN transport, home,
 * contacts, pictures folder and log. It then looks up the first remaining word in a fixed table of
 * command factories and runs the match. The command is kept in Private so it stays alive while the
 * run loop drives it, and the destructor drops it before ending the default assets library.
 * usageError and CliContext::deviceName are helpers the commands share.
 */
#include "app/console/OrbisendCli.h"

#include <cstdio>
#include <unistd.h>

#include "app/CommandLineArguments.h"
#include "app/CommandLineOptions.h"
#include "app/console/CliCommand.h"
#include "app/console/ConsoleNoticePresenter.h"
#include "app/console/SocialCommand.h"
#include "foundation/DisplayName.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "import/KPAssetsManager.h"
#include "info/ContentServer.h"
#include "info/KPNotifications.h"
#include "platform/contacts/FolderAddressBook.h"
#include "settings/PicturesFolder.h"
#include "settings/SettingsKeys.h"
#include "social/FBConfiguration.h"

namespace orbisend {

namespace {

// Reads at most 255 bytes into a zeroed buffer, so the name stays terminated even if it is cut. A
// failure or an empty name gives "Orbisend".
std::string hostName()
{
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0')
        return "Orbisend";
    return buffer;
}

using CommandFactory = std::unique_ptr<CliCommand> (*)(CliContext&);

// Searched in order by exact word. A new command needs an entry here and its own line in usage().
const std::pair<std::string_view, CommandFactory> commands[] = {
    {"peers", makePeersCommand},
    {"receive", makeReceiveCommand},
    {"send", makeSendCommand},
    {"library", makeLibraryCommand},
    {"contacts", makeContactsCommand},
    {"settings", makeSettingsCommand},
    {"identity", makeIdentityCommand},
    {"paths", makePathsCommand},
    {"history", makeHistoryCommand},
    {"social", makeSocialCommand},
};

} // namespace

// --name wins, then a non-empty stored DeviceNameKey setting, then the host name. Whichever is
// chosen goes through sanitizedDisplayName.
std::string CliContext::deviceName() const
{
    if (!options.name.empty())
        return sanitizedDisplayName(options.name);
    const std::optional<std::string> stored = UserDefaults::standardUserDefaults().stringForKey(DeviceNameKey);
    return sanitizedDisplayName(stored && !stored->empty() ? *stored : hostName());
}

// Prints the error and then the whole usage text to standard error, and returns exitUsage so a
// command can return the result straight from run.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "%s\n%s", localizedFormat("error: %@", {message}).c_str(), OrbisendCli::usage().c_str());
    return exitUsage;
}

struct OrbisendCli::Private {
    CliContext context;
    std::shared_ptr<const LinkSecurity> linkSecurity;
    // Owns the running command for as long as the front end exists.
    std::unique_ptr<CliCommand> command;
};

// The context's options start empty; start fills them in from the command line.
OrbisendCli::OrbisendCli(RunLoop& loop, Quit quit, std::shared_ptr<const LinkSecurity> linkSecurity)
    : m_private(
        std::make_unique<Private>(Private {CliContext {loop, std::move(quit), {}}, std::move(linkSecurity), nullptr}))
{ }

OrbisendCli::~OrbisendCli()
{
    // The command and the shared services it used end here, while the loop still exists.
    m_private->command.reset();
    // Ended only after the command is gone, since commands reach this library through
    // KPAssetsManager.
    KPAssetsManager::endDefaultAssetsLibrary();
}

std::string OrbisendCli::usage()
{
    return "usage: orbisend-cli [--home DIR] [--pictures DIR] [--contacts DIR] [--name NAME] [--timeout SECONDS]\n"
           "                    [--language CODE] [--content-server URL] [transport options] COMMAND\n"
           "  identity\n"
           "  paths                 where the settings, library, pictures and log are\n"
           "  history               what was received, when, from whom and where it went\n"
           "  peers [--wait S] [--until NAME] [--json] | forget NAME\n"
           "  receive [--accept-peers] [--yes] [--items N] [--lists N]\n"
           "  send [--to NAME] [--key PREFIX] [--yes] [--no-resume] PATH...\n"
           "  library groups [--json] | list [GROUP] [--json] | add PATH... [--album NAME]\n"
           "  contacts list [--json] | import FILE | export [FILE]\n"
           "  settings list | get KEY | set KEY VALUE\n"
        + SocialCommand::usage() + "transport options:\n" + commandLineHelp(FrontEnd::Cli, OptionGroup::Transport);
}

std::optional<int> OrbisendCli::start(std::vector<std::string> arguments)
{
    CliContext& context = m_private->context;
    // No arguments at all prints usage to standard error and returns exitUsage. An explicit --help
    // prints to standard output and succeeds.
    if (arguments.empty() || arguments.front() == "--help" || arguments.front() == "-h") {
        std::fputs(usage().c_str(), arguments.empty() ? stderr : stdout);
        return arguments.empty() ? exitUsage : exitSuccess;
    }
    CommandLine read = readCommandLine(std::move(arguments), FrontEnd::Cli);
    arguments = std::move(read.rest);
    const std::optional<std::string> home = read.value("--home");
    const std::optional<std::string> contacts = read.value("--contacts");
    const std::optional<std::string> pictures = read.value("--pictures");
    const std::optional<std::string> timeout = read.value("--timeout");
    // A language that cannot be chosen is only warned about, and the run goes on.
    if (const Result<std::string> shown = chooseLanguage(read.value("--language")); !shown)
        std::fprintf(stderr, "orbisend-cli: %s\n", shown.error().c_str());
    // Reading errors are reported after the language is chosen, so their message comes out
    // localized.
    if (!read.error.empty())
        return usageError(localized(read.error));
    if (const std::string empty
        = emptyFolderError({{"--home", home}, {"--contacts", contacts}, {"--pictures", pictures}});
        !empty.empty())
        return usageError(empty);
    if (const std::optional<std::string> server = read.value("--content-server"))
        ContentServer::setCommandLineAddress(*server);
    if (const Status social = FBConfiguration::setCommandLineOptions(read.socialServer()); !social)
        return usageError(social.error());
    KPNotifications::setPresenter(std::make_shared<ConsoleNoticePresenter>());
    Result<LanPeerOptions> lan = makeLanPeerOptions(read.transport());
    if (!lan)
        return usageError(lan.error());
    context.options.lan = *lan;
    // The security given to the constructor replaces whatever the transport options set.
    context.options.lan.security = m_private->linkSecurity;
    context.options.name = read.value("--name").value_or("");
    if (timeout) {
        // Any number is accepted here. The receive and send commands only set a deadline when the
        // value is above zero.
        const std::optional<double> seconds = parseNumber(*timeout);
        if (!seconds)
            return usageError(localized("--timeout needs a number of seconds"));
        context.options.timeout = *seconds;
    }
    // The home is set before Paths::logFile is read for the log.
    if (home)
        Paths::setHome(*home);
    if (contacts)
        setDefaultAddressBook(std::make_shared<FolderAddressBook>(*contacts));
    choosePicturesFolder(pictures, UserDefaults::standardUserDefaults());
    Log::setFile(Paths::logFile());
    // The variable only has to exist; even an empty value turns the echo on.
    Log::setEchoToStandardError(std::getenv("ORBISEND_VERBOSE") != nullptr);
    if (arguments.empty())
        return usageError(localized("no command"));
    // --help is also accepted after the global options.
    if (arguments.front() == "--help" || arguments.front() == "-h") {
        std::fputs(usage().c_str(), stdout);
        return exitSuccess;
    }
    const std::string command = arguments.front();
    arguments.erase(arguments.begin());
    for (const auto& [word, make] : commands) {
        if (word == command) {
            // The command is stored before it runs, so one that returns nullopt stays alive while
            // the loop runs it.
            m_private->command = make(context);
            return m_private->command->run(std::move(arguments));
        }
    }
    return usageError(localizedFormat("unknown command %@", {command}));
}

} // namespace orbisend
