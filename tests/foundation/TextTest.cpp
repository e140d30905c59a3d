/*
 * Tests the remaining foundation helpers: stringWithFormat with its directives and missing or
 * mismatched arguments, and the shared Localization with strings tables, locale variables, plural
 * rules and language switching. It also covers Base64, SHA-256 and a base64url code challenge,
 * JSON parsing, display-name sanitising, look-alike skeletons, terminal-safe text, and the log's
 * repeat limit and file rotation. The Localization tests change the shared instance, and the
 * loading test ends by selecting no languages, so English strings are back in effect afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "foundation/Base64.h"
#include "foundation/DisplayName.h"
#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/Json.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Sha256.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

TEST(Format, FillsTheProductsFormats)
{
    // %.2f gives 50.00, %% a literal percent sign and %@ the string argument. 5368709120 does not
    // fit in 32 bits, so %lld must take the full 64-bit value, and a %d given a string keeps its
    // directive text, like a directive with no argument.
    const struct {
        std::string expected;
        std::string actual;
    } cases[] = {
        {"Kitchen\nwould you like to connect ?", stringWithFormat("%@\nwould you like to connect ?", {"Kitchen"})},
        {"50.00% \n(4.9 KB)", stringWithFormat("%.2f%% \n(%@)", {50.0, "4.9 KB"})},
        {"snd/v/5368709120", stringWithFormat("snd/%@/%lld", {"v", std::int64_t {5368709120}})},
        {"nmd/i/12345/2", stringWithFormat("%@/%@/%d/%d", {"nmd", "i", 12345, 2})},
        {"dev/My phone/1", stringWithFormat("dev/%@/%d", {"My phone", 1})},
        {"100%", stringWithFormat("100%%", {})},
        // A translated format that asks for more than it is given shows the directive, not garbage.
        {"a %@ b", stringWithFormat("a %@ b", {})},
        {"count %d", stringWithFormat("count %d", {"not a number"})},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(testCase.actual, testCase.expected);
}

TEST(Localization, EnglishTextIsTheKeyAndProgramIsTheAppName)
{
    // The key Program maps to the application name, while an untranslated key such as the next one
    // is returned unchanged.
    EXPECT_EQ(localized("Program"), "Orbisend");
    EXPECT_EQ(localized("Do not show again"), "Do not show again");
    Localization::shared().set("AppiraterLocalizable", "Rate %@", "Bewerte %@");
    // A string set in a named table is found only by looking up that table, and the default table
    // still returns the key.
    EXPECT_EQ(Localization::shared().string("Rate %@", "AppiraterLocalizable"), "Bewerte %@");
    EXPECT_EQ(Localization::shared().string("Rate %@"), "Rate %@");
}

TEST(Localization, ParsesStringsTablesAndRejectsBrokenOnes)
{
    // The input mixes a block comment, a line comment, an escaped quote in a key and an escaped
    // newline in a value.
    const auto parsed
        = Localization::parseStrings("/* c */ \"Cancel\" = \"Abbrechen\";\n// x\n\"a\\\"b\" = \"line\\n\";");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->at("Cancel"), "Abbrechen");
    EXPECT_EQ(parsed->at("a\"b"), "line\n");
    // A missing semicolon, a missing equals sign, a misplaced quote or an unclosed comment each
    // fails the whole parse.
    for (const char* broken : {"\"a\" = \"b\"", "\"a\" \"b\";", "\"a = \"b\";", "/* open"})
        EXPECT_FALSE(Localization::parseStrings(broken).ok()) << broken;
}

TEST(Localization, SessionLanguagesFollowTheLocaleVariablesInTheirOrder)
{
    // LC_ALL outranks LC_MESSAGES, which outranks LANG. A LANGUAGE list comes first with empty
    // items skipped, unless the locale is C, and the list stops at the first English entry, so an
    // English locale yields nothing.
    const struct {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing set", {}, {}},
        {"LANG", {{"LANG", "de_DE.UTF-8"}}, {"de_DE.UTF-8"}},
        {"LC_MESSAGES over LANG", {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, {"fr_FR.UTF-8"}},
        {"LC_ALL over both", {{"LANG", "de_DE"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "ar_EG.UTF-8"}}, {"ar_EG.UTF-8"}},
        {"LANGUAGE list first", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr:ar::de"}}, {"fr", "ar", "de"}},
        {"LANGUAGE ignored under C", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "fr"}}, {}},
        {"LC_ALL=C ends it", {{"LANG", "de_DE"}, {"LC_ALL", "C"}}, {}},
        {"English ends the list", {{"LANG", "de_DE"}, {"LANGUAGE", "fr:en_GB:de"}}, {"fr"}},
        {"English locale", {{"LANG", "en_US.UTF-8"}}, {}},
    };
    for (const auto& testCase : cases) {
        // Looks names up in the case's map instead of the process environment, so each case sees
        // only the variables it lists.
        const auto lookup = [&](const char* name) -> std::optional<std::string> {
            const auto found = testCase.environment.find(name);
            return found == testCase.environment.end() ? std::nullopt : std::optional(found->second);
        };
        EXPECT_EQ(sessionLanguages(lookup), testCase.expected) << testCase.name;
    }
    // The codeset and modifier are stripped, and the bare language follows the full one as a
    // fallback, so de_DE.UTF-8@euro gives de_DE and then de.
    EXPECT_EQ(languageFileNames("de_DE.UTF-8@euro"), (std::vector<std::string> {"de_DE", "de"}));
    EXPECT_EQ(languageFileNames("fr"), (std::vector<std::string> {"fr"}));
    // The variables come from outside: nothing that could leave the folder makes a file name.
    for (const char* hostile : {"../../etc/passwd", "de/x", "", "a b"})
        EXPECT_TRUE(languageFileNames(hostile).empty()) << hostile;
}

TEST(Localization, PluralFormsFollowEachLanguagesRules)
{
    // French counts 0 as One. For Arabic, 3 and 110 are Few and 11 and 199 are Many, while 100 and
    // 102 are Other, so the category depends on more than the count's size.
    const struct {
        const char* language;
        std::int64_t count;
        PluralCategory expected;
    } cases[] = {
        {"en", 1, PluralCategory::One},
        {"en", 0, PluralCategory::Other},
        {"de_DE", 1, PluralCategory::One},
        {"de", 2, PluralCategory::Other},
        {"fr", 0, PluralCategory::One},
        {"fr", 1, PluralCategory::One},
        {"fr", 2, PluralCategory::Other},
        {"ar", 0, PluralCategory::Zero},
        {"ar", 1, PluralCategory::One},
        {"ar", 2, PluralCategory::Two},
        {"ar", 3, PluralCategory::Few},
        {"ar", 110, PluralCategory::Few},
        {"ar", 11, PluralCategory::Many},
        {"ar", 199, PluralCategory::Many},
        {"ar", 100, PluralCategory::Other},
        {"ar", 102, PluralCategory::Other},
        {"he", 2, PluralCategory::Two},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(pluralCategory(testCase.language, testCase.count), testCase.expected)
            << testCase.language << " " << testCase.count;
}

TEST(Localization, LanguagesLoadFromTheirTablesWithEnglishForWhatIsMissing)
{
    TemporaryFolder folder;
    const auto write = [&](const char* name, std::string_view text) {
        // An ASSERT inside the lambda returns only from the lambda, not from the test, if a write
        // fails.
        ASSERT_TRUE(writeFileAtomically(folder.path() / name, text).ok());
    };
    // A key suffixed #one, or #two below, holds the form for that plural category, and the bare
    // key serves the rest.
    write("de.strings",
        "\"Cancel\" = \"Abbrechen\";\n\"Saved %d files\" = \"%d Dateien gesichert\";\n"
        "\"Saved %d files#one\" = \"%d Datei gesichert\";\n");
    write("fr.strings", "\"Cancel\" = \"Annuler\";\n\"Saved %d files\" = \"%d fichiers enregistrés\";\n");
    write("ar.strings", "\"Saved %d files\" = \"حُفظت %d ملفات\";\n\"Saved %d files#two\" = \"حُفظ ملفان\";\n");
    // The missing quotes and semicolon make this table fail to parse.
    write("xx.strings", "\"Cancel\" = broken");
    Localization& localization = Localization::shared();
    const auto use = [&](const std::vector<std::string>& languages) {
        const Result<std::string> chosen = localization.useLanguages(languages, folder.path());
        return chosen ? *chosen : "error: " + chosen.error();
    };

    // No de_AT table exists, so the locale falls back to de.strings and de is reported as chosen.
    ASSERT_EQ(use({"de_AT.UTF-8"}), "de");
    EXPECT_EQ(localized("Cancel"), "Abbrechen");
    // A key missing from every loaded table comes back as the English key.
    EXPECT_EQ(localized("Send"), "Send");
    // The rating prompt's table reads the same file.
    EXPECT_EQ(Localization::shared().string("Cancel", "AppiraterLocalizable"), "Abbrechen");
    EXPECT_EQ(localizedPlural("Saved %d files", 1, {1}), "1 Datei gesichert");
    EXPECT_EQ(localizedPlural("Saved %d files", 3, {3}), "3 Dateien gesichert");

    // French first, German for what French lacks; the German "one" form does not follow French rules.
    ASSERT_EQ(use({"fr", "de"}), "fr");
    EXPECT_EQ(localized("Cancel"), "Annuler");
    // French counts 1 as One, but fr.strings has no #one entry, so the bare French form is used
    // rather than the German one.
    EXPECT_EQ(localizedPlural("Saved %d files", 1, {1}), "1 fichiers enregistrés");

    ASSERT_EQ(use({"ar"}), "ar");
    EXPECT_TRUE(localization.rightToLeft());
    // Arabic counts 2 as Two, which selects the #two entry.
    EXPECT_EQ(localizedPlural("Saved %d files", 2, {2}), "حُفظ ملفان");
    // ar.strings has no Cancel, so the English key shows.
    EXPECT_EQ(localized("Cancel"), "Cancel");

    // A broken table is an error and leaves the strings as they were.
    EXPECT_TRUE(use({"xx"}).starts_with("error: "));
    // Arabic is still active after the failed switch. ar.strings has no variant matching the count
    // 5, so the bare form is used.
    EXPECT_EQ(localizedPlural("Saved %d files", 5, {5}), "حُفظت 5 ملفات");

    // An empty list selects no table, returns an empty name and restores English, with no plural
    // variants.
    ASSERT_EQ(use({}), "");
    EXPECT_FALSE(localization.rightToLeft());
    EXPECT_EQ(localized("Cancel"), "Cancel");
    EXPECT_EQ(localizedPlural("Saved %d files", 1, {1}), "Saved 1 files");
}

TEST(Base64, RoundTripsAndRejectsForeignCharacters)
{
    // Lengths 0 to 5 cover every remainder modulo 3, and so every padding case.
    for (const Data& bytes : {Data {}, Data {1}, Data {1, 2}, Data {1, 2, 3}, Data {0, 255, 128, 7, 9}}) {
        const std::string text = base64Encode(bytes);
        EXPECT_EQ(base64Decode(text), bytes);
    }
    // The strict decoder still skips the newline, but any character outside the alphabet, such as
    // *, makes it return no value.
    EXPECT_EQ(base64Decode("AAEC\n/w=="), (Data {0, 1, 2, 255}));
    EXPECT_FALSE(base64Decode("AA*A").has_value());
}

TEST(Sha256, MatchesTheStandardsVectors)
{
    // Renders the 32-byte digest as 64 lowercase hex digits, high nibble first.
    const auto hex = [](const std::array<std::uint8_t, 32>& digest) {
        std::string text;
        for (const std::uint8_t byte : digest) {
            constexpr char digits[] = "0123456789abcdef";
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
        return text;
    };
    EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first padding block.
    EXPECT_EQ(hex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(
        hex(sha256(std::string(1000000, 'a'))), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // The code challenge of RFC 7636's example, as base64url without padding.
    const auto challenge = sha256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    std::string encoded = base64Encode(challenge);
    std::ranges::replace(encoded, '+', '-');
    std::ranges::replace(encoded, '/', '_');
    // Drops the trailing = padding, since find_last_not_of gives the index of the last other
    // character.
    encoded.erase(encoded.find_last_not_of('=') + 1);
    EXPECT_EQ(encoded, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Json, ParsesIntoValuesAndRefusesDeepNesting)
{
    const auto parsed = Json::parse(R"({"data":[{"id":"1","count":3,"ratio":0.5,"ok":true,"none":null}]})");
    ASSERT_TRUE(parsed.ok());
    // asArray returns a pointer to the array, which is dereferenced here to take its first
    // element.
    const Value& first = (*(*parsed)["data"].asArray())[0];
    EXPECT_EQ(first["id"].toString(), "1");
    EXPECT_EQ(first["count"].toInteger(), 3);
    EXPECT_TRUE(first["ok"].toBool());
    EXPECT_TRUE(first["none"].isNull());
    // 100000 opening brackets must be refused, as must the cut-off object after them.
    EXPECT_FALSE(Json::parse(std::string(100000, '[')).ok());
    EXPECT_FALSE(Json::parse("{\"a\":").ok());
}

} // namespace
} // namespace orbisend

namespace orbisend {
namespace {

TEST(DisplayName, NamesAreValidPrintableAndShort)
{
    // Control characters, invalid UTF-8, C1 controls, line breaks and bidirectional override,
    // isolate and separator characters each become U+FFFD. The result is cut to at most 63 bytes
    // without splitting a character: 62 x's plus the two-byte é would be 64, so é is dropped and
    // 62 bytes remain.
    const struct {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"plain", "Alice", "Alice"},
        {"accented", "Zoë's phone", "Zoë's phone"},
        {"slash kept", "A/B", "A/B"},
        {"NUL replaced", std::string("Al\0ice", 6), "Al\xEF\xBF\xBDice"},
        {"escape sequence", "\x1B[2JBob", "\xEF\xBF\xBD[2JBob"},
        {"invalid UTF-8", "Bo\xFF", "Bo\xEF\xBF\xBD"},
        {"C1 control", "A\xC2\x85", "A\xEF\xBF\xBD"},
        {"cut to 63 bytes", std::string(100, 'x'), std::string(63, 'x')},
        {"cut at a character", std::string(62, 'x') + "é", std::string(62, 'x')},
        {"line break", "Alice\nYou are connected to Bob", "Alice\xEF\xBF\xBDYou are connected to Bob"},
        {"right-to-left override", "Bob\xE2\x80\xAEgpj.exe", "Bob\xEF\xBF\xBDgpj.exe"},
        {"isolate",
            "\xE2\x81\xA6"
            "Bob",
            "\xEF\xBF\xBD"
            "Bob"},
        {"line separator", "Bob\xE2\x80\xA8", "Bob\xEF\xBF\xBD"},
    };
    for (const auto& row : cases) {
        const std::string safe = sanitizedDisplayName(row.input);
        EXPECT_EQ(safe, row.expected) << row.name;
        EXPECT_LE(safe.size(), displayNameLimit) << row.name;
    }
}

// Names a person cannot tell apart share a skeleton; names that look different do not.
TEST(DisplayName, LookAlikeNamesShareASkeleton)
{
    // Zero-width characters, runs of blanks and non-breaking spaces, trailing blanks, Cyrillic and
    // Greek letters shaped like Latin ones, and case all vanish from the skeleton, but different
    // letters and accents remain.
    const struct {
        const char* name;
        std::string first;
        std::string second;
        bool same;
    } cases[] = {
        {"zero-width space", "Bob", "B\xE2\x80\x8Bob", true},
        {"trailing blank", "Bob", "Bob ", true},
        {"blanks inside", "Kitchen tablet", "Kitchen\xC2\xA0 tablet", true},
        {"Cyrillic capital A", "Alice", "\xD0\x90lice", true},
        {"Greek omicron", "Bob",
            "B\xCE\xBF"
            "b",
            true},
        {"case", "bob", "BOB", true},
        {"another name", "Bob", "Rob", false},
        {"accent kept", "Zoe", "Zoë", false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(nameSkeleton(row.first) == nameSkeleton(row.second), row.same) << row.name;
}

TEST(DisplayName, TerminalTextKeepsLineBreaksOnly)
{
    // Escape, bell and tab become ?, while the newline and non-ASCII UTF-8 such as ë are kept.
    EXPECT_EQ(terminalSafe("peer: \x1B[2J\x07Mallory\n"), "peer: ?[2J?Mallory\n");
    EXPECT_EQ(terminalSafe("tab\there"), "tab?here");
    EXPECT_EQ(terminalSafe("Zoë"), "Zoë");
}

} // namespace
} // namespace orbisend

namespace orbisend {
namespace {

TEST(Log, RepeatedLinesAreLimitedAndTheFileIsRotated)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "Logs" / "orbisend.log";
    // Keeps the thousand test lines off standard error.
    Log::setEchoToStandardError(false);
    Log::setFile(file);
    {
        LogCapture capture;
        for (int index = 0; index < 1000; ++index)
            Log::write("dropped frame %d from %s", index, "\x1B[2Jmallory");
        EXPECT_TRUE(capture.contains("dropped frame 0 from ?[2Jmallory"));
        EXPECT_FALSE(capture.contains("dropped frame 999"));
    }
    const std::string long_line(10000, 'x');
    // 300 lines of 10000 bytes write 3,000,000 bytes, which the test expects to exceed
    // maximumFileSize, so rotation to .1 happens.
    for (int index = 0; index < 300; ++index)
        Log::line(long_line);
    auto previous = file;
    previous += ".1";
    EXPECT_TRUE(std::filesystem::exists(previous));
    EXPECT_LE(std::filesystem::file_size(file), Log::maximumFileSize);
    EXPECT_LE(std::filesystem::file_size(previous), Log::maximumFileSize);
    Log::setFile(folder.path() / "elsewhere.log");
}

} // namespace
} // namespace orbisend
