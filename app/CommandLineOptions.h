#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/peer/LanPeerOptions.h"
#include "social/FBConfiguration.h"

namespace orbisend {

// The command-line options of both front ends in one table: each option's name, the form of its
// value, where it is read, its help text and the setting it stands in for. The front ends read
// the table once at start and hand each part the small struct it needs (the transport, the social
// server); a subcommand's own words (send --to, receive --yes...) stay with the subcommand.

enum class FrontEnd : unsigned { Window = 1, Cli = 2, Both = 3 };

// Where an option's help line is shown.
enum class OptionGroup { Front, Transport, SocialServer };

struct CommandLineOption {
    std::string_view name; // "--home"
    // The value's form as help shows it ("DIR"); empty for a flag.
    std::string_view value;
    FrontEnd frontEnds = FrontEnd::Both;
    OptionGroup group = OptionGroup::Front;
    bool repeatable = false;
    // The setting the option wins over, where there is one.
    std::string_view settingKey;
    // One line per "\n"; nothing for an option help lists without words.
    std::string_view help;
    // The error for the option without its value; empty: "NAME needs a value".
    std::string_view missingValue;
};

std::span<const CommandLineOption> commandLineOptions();

// What a front end found of the table's options; the rest of the arguments stays in order.
class CommandLine {
public:
    bool flag(std::string_view name) const;
    // The option's value (its only one, or the last of a repeatable one).
    std::optional<std::string> value(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;

    // The arguments that are no option of the table, in order (files, a subcommand and its words).
    std::vector<std::string> rest;
    // Empty, or what was wrong with the first option read wrong (the rest is read all the same,
    // so that --language still chooses the language the error is shown in).
    std::string error;

    LanPeerArguments transport() const;
    FBConfiguration::ServerOptions socialServer() const;

private:
    friend CommandLine readCommandLine(std::vector<std::string> arguments, FrontEnd frontEnd);
    std::map<std::string, std::vector<std::string>, std::less<>> m_values;
};

// Takes the options of frontEnd out of arguments, wherever they stand: "--name value" and
// "--name=value". The error names an option without its value, a flag given a value, or an option
// that takes one value given twice.
CommandLine readCommandLine(std::vector<std::string> arguments, FrontEnd frontEnd);

// The help lines of a group's options that frontEnd reads, as --help prints them.
std::string commandLineHelp(FrontEnd frontEnd, OptionGroup group);

} // namespace orbisend
