/*
 * Checks readCommandLine and commandLineHelp. Options are taken out wherever they stand and the
 * arguments left over keep their order, each front end reads only the options meant for it, and of
 * several faults the first one is reported. The help text lists each option once and starts every
 * text in the same column.
 */
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "app/CommandLineOptions.h"

namespace orbisend {
namespace {

using Arguments = std::vector<std::string>;

TEST(CommandLineOptions, ReadsTheOptionsWhereverTheyStandAndLeavesTheRestInOrder)
{
    // --peer appears twice, once with a space and once with =, and both values are collected;
    // --names is not --name, so it stays behind.
    const CommandLine read = readCommandLine(
        {"--home", "/tmp/x", "send", "--pictures=/p", "--to", "Bob", "--peer", "10.0.0.2:4000", "a.jpg",
            "--peer=[::1]:4001", "--loopback", "--app-id", "id", "--names", "--content-server="},
        FrontEnd::Cli);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.value("--home"), "/tmp/x");
    EXPECT_EQ(read.value("--pictures"), "/p");
    EXPECT_EQ(read.values("--peer"), (Arguments {"10.0.0.2:4000", "[::1]:4001"}));
    EXPECT_TRUE(read.flag("--loopback"));
    EXPECT_FALSE(read.flag("--offscreen"));
    EXPECT_EQ(read.value("--name"), std::nullopt);
    // An empty value is a value: it clears the content server.
    EXPECT_EQ(read.value("--content-server"), "");
    // send, --to with its value Bob, a.jpg and --names remain because the table takes none of
    // them.
    EXPECT_EQ(read.rest, (Arguments {"send", "--to", "Bob", "a.jpg", "--names"}));

    const LanPeerArguments transport = read.transport();
    EXPECT_TRUE(transport.loopback);
    EXPECT_EQ(transport.peerAddresses, (Arguments {"10.0.0.2:4000", "[::1]:4001"}));
    EXPECT_EQ(transport.port, std::nullopt);
    EXPECT_EQ(read.socialServer().appID, "id");
    EXPECT_EQ(read.socialServer().graphURL, std::nullopt);
}

TEST(CommandLineOptions, EachFrontEndTakesOnlyItsOwn)
{
    // From the expected results: the window front end takes --offscreen, --send and --home, the
    // CLI takes --timeout and --home.
    const Arguments arguments {"--offscreen", "--send", "a.jpg", "--timeout", "3", "--home", "/h"};
    const CommandLine window = readCommandLine(arguments, FrontEnd::Window);
    EXPECT_EQ(window.rest, (Arguments {"--timeout", "3"}));
    EXPECT_EQ(window.values("--send"), (Arguments {"a.jpg"}));
    const CommandLine cli = readCommandLine(arguments, FrontEnd::Cli);
    EXPECT_EQ(cli.rest, (Arguments {"--offscreen", "--send", "a.jpg"}));
    EXPECT_EQ(cli.value("--timeout"), "3");
}

TEST(CommandLineOptions, NamesWhatIsWrong)
{
    struct Case {
        const char* name;
        Arguments arguments;
        const char* error;
    };
    const Case cases[] = {
        {"a value missing at the end", {"send", "--home"}, "--home needs a value"},
        {"the content server without its address", {"--content-server"}, "--content-server needs an address"},
        {"a flag given a value", {"--loopback=yes"}, "--loopback takes no value"},
        {"one value given twice", {"--port", "1", "--port=2"}, "--port is given twice"},
        {"the first fault of two", {"--home", "a", "--home", "b", "--name"}, "--home is given twice"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readCommandLine(row.arguments, FrontEnd::Both).error, row.error);
    }
    // The rest is read all the same, so that the language of the error is known.
    EXPECT_EQ(readCommandLine({"--language", "de", "--home"}, FrontEnd::Cli).value("--language"), "de");
}

TEST(CommandLineOptions, HelpListsEveryOptionOnceInItsColumn)
{
    for (const FrontEnd frontEnd : {FrontEnd::Window, FrontEnd::Cli}) {
        const std::string help = commandLineHelp(frontEnd, OptionGroup::Front)
            + commandLineHelp(frontEnd, OptionGroup::Transport) + commandLineHelp(frontEnd, OptionGroup::SocialServer);
        std::set<std::string_view> names;
        for (const CommandLineOption& option : commandLineOptions()) {
            EXPECT_TRUE(names.insert(option.name).second) << option.name << " is in the table twice";
            // An option belongs to a front end when their bit masks share a bit; it is listed when
            // it has help text, and the window front end lists it even without.
            const bool read = (static_cast<unsigned>(option.frontEnds) & static_cast<unsigned>(frontEnd)) != 0;
            const bool listed = !option.help.empty() || frontEnd == FrontEnd::Window;
            // The expected line is two spaces, the name, a space and the value placeholder if
            // there is one, and a line end right after when there is no help text.
            const std::string line = "  " + std::string(option.name) + (option.value.empty() ? "" : " ")
                + std::string(option.value) + (option.help.empty() ? "\n" : "");
            EXPECT_EQ(help.find(line) != std::string::npos, read && listed) << option.name;
        }
        // Each text starts in the same column, on the option's line or the lines after it.
        for (std::size_t start = 0; start < help.size();) {
            const std::size_t end = help.find('\n', start);
            const std::string line = help.substr(start, end - start);
            start = end + 1;
            // An option line with a space at column 23 must put its text at column 24; any other
            // line that is neither an option nor a parenthesised note must be a continuation
            // indented exactly 24 spaces.
            if (line.starts_with("  -") && line.size() > 24 && line[23] == ' ') {
                EXPECT_NE(line[24], ' ') << line;
            } else if (!line.starts_with("  -") && !line.starts_with("  (")) {
                EXPECT_EQ(line.find_first_not_of(' '), 24u) << line;
            }
        }
    }
    // A name with its value too long for the column puts its text on the next line, indented to
    // column 24.
    EXPECT_NE(commandLineHelp(FrontEnd::Window, OptionGroup::Front)
                  .find("  --quit-after-transfers N\n                        quit when N transfers"),
        std::string::npos);
}

} // namespace
} // namespace orbisend
