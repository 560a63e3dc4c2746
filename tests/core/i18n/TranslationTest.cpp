/*
 * Checks that catalogues built by the real msgfmt, in either byte order, are read, and that
 * damaged ones are refused with the file's name. Also checks how the language is picked from the
 * environment, ticked in the menu and switched at run time. Compile writes the po text next to the
 * target and runs msgfmt on it. Each translation scenario runs in a forked child through InChild,
 * because the translation layer is set up once per process; Format's tests need no catalogue.
 */
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/i18n/MessageCatalogue.h"
#include "core/i18n/Translation.h"
#include "core/platform/Error.h"
#include "core/platform/MessageBox.h"
#include "tests/support/TestSupport.h"

namespace cobaltern {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// Holds one entry for each case the reader must handle: a translated message, one with a
// placeholder, an empty translation, a fuzzy entry, a plural entry and a non-ASCII one. The header
// adds the charset and translator fields.
const char* const GermanPo = R"(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Last-Translator: Jana Beispiel <jana@example.invalid>\n"

msgid "Upload cancelled"
msgstr "Hochladen abgebrochen"

msgid "%s is already in the queue."
msgstr "%s ist bereits in der Warteschlange."

msgid "Not yet translated"
msgstr ""

#, fuzzy
msgid "Unsure"
msgstr "Unsicher"

msgid "One file"
msgid_plural "%u files"
msgstr[0] "Eine Datei"
msgstr[1] "%u Dateien"

msgid "Gr\303\266\303\237e"
msgstr "Gr\303\266\303\237e \342\200\223 \303\274berpr\303\274ft"
)";

// Builds a catalogue with the real msgfmt, as the build does.
void Compile(const std::string& poText, const std::string& moPath, const std::vector<std::string>& flags = {})
{
    // Creates the folders the catalogue is written into, such as LC_MESSAGES.
    fs::create_directories(fs::path(moPath).parent_path());
    const std::string po = moPath + ".po";
    WriteFile(po, poText);
    std::string command = std::string(MSGFMT);
    for (const std::string& flag : flags) command += " " + flag;
    // Flags are appended as they are; only the two paths are quoted.
    command += " -o '" + moPath + "' '" + po + "'";
    // A failing ASSERT here only leaves Compile, so the calling test goes on and its later lookups
    // fail instead.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(MessageCatalogue, ReadsWhatMsgfmtWrites)
{
    TempDir dir;
    // Each byte order is compiled separately, so the reader has to detect the order from the file.
    for (const std::string endian : {"little", "big"}) {
        SCOPED_TRACE(endian);
        const std::string mo = dir / (endian + ".mo");
        Compile(GermanPo, mo, {"--endianness=" + endian});
        const MessageCatalogue catalogue(mo);
        ASSERT_NE(catalogue.Find("Upload cancelled"), nullptr);
        EXPECT_EQ(*catalogue.Find("Upload cancelled"), "Hochladen abgebrochen");
        EXPECT_EQ(*catalogue.Find("%s is already in the queue."), "%s ist bereits in der Warteschlange.");
        // A plural entry is found by its singular msgid and gives the first form.
        EXPECT_EQ(*catalogue.Find("One file"), "Eine Datei");
        EXPECT_EQ(*catalogue.Find("Größe"), "Größe – überprüft");
        // An empty translation is reported as missing, not as an empty string.
        EXPECT_EQ(catalogue.Find("Not yet translated"), nullptr);
        EXPECT_EQ(catalogue.Find("Unsure"), nullptr);  // msgfmt leaves fuzzy entries out
        // Lookup is exact, letter case included.
        EXPECT_EQ(catalogue.Find("upload cancelled"), nullptr);
        EXPECT_EQ(catalogue.Charset(), "UTF-8");
        EXPECT_EQ(catalogue.LastTranslator(), "Jana Beispiel <jana@example.invalid>");
    }
}

TEST(MessageCatalogue, RefusesDamagedFilesWithoutReadingOutside)
{
    TempDir dir;
    const std::string mo = dir / "de.mo";
    Compile(GermanPo, mo);
    const std::string whole = test::ReadFile(mo);

    EXPECT_THROW(MessageCatalogue(dir / "missing.mo"), Error);
    // Every cut of a good file either still reads or is refused; none may read past the end
    // (the sanitizer build watches for that).
    for (std::size_t size = 0; size < whole.size(); ++size) {
        WriteFile(mo, whole.substr(0, size));
        try {
            MessageCatalogue cut(mo);
            // Any cut that is accepted must be at least 20 bytes long.
            EXPECT_GE(size, 20u);
        } catch (const Error& e) {
            // A refusal names the file.
            EXPECT_NE(std::string(e.what()).find(mo), std::string::npos);
        }
    }
    std::string wrongMagic = whole;
    // Changing the first byte breaks the magic number.
    wrongMagic[0] = 'X';
    WriteFile(mo, wrongMagic);
    EXPECT_THROW(MessageCatalogue{mo}, Error);
    // A table offset pointing far beyond the file.
    std::string badOffset = whole;
    badOffset[12] = '\xff', badOffset[13] = '\xff', badOffset[14] = '\xff', badOffset[15] = '\x7f';
    WriteFile(mo, badOffset);
    EXPECT_THROW(MessageCatalogue{mo}, Error);
}

TEST(Translation, LanguageFromEnvironment)
{
    struct Case {
        const char *lang, *lcAll, *lcMessages, *expected;
    } cases[] = {
        {"de_DE.UTF-8", nullptr, nullptr, "de_DE"},
        {"de_DE.UTF-8@euro", "fr_FR", nullptr, "de_DE"},
        {"pt_BR", nullptr, nullptr, "pt_BR"},
        {"", "fr_FR.ISO-8859-1", "it_IT", "fr_FR"},
        {nullptr, nullptr, "it_IT.UTF-8", "it_IT"},
        {"C.UTF-8", nullptr, nullptr, "C"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translation::LanguageFromEnvironment(c.lang, c.lcAll, c.lcMessages), c.expected)
            << (c.lang ? c.lang : "(unset)");
}

TEST(Translation, MenuRules)
{
    using translation::SwitchAtStart;
    using translation::TickedLanguage;
    const std::vector<std::string> entries{"pt_BR", "de", "readme.txt"};
    // An entry matches the full name or its language part, so "de_DE" ticks "de". "pt_PT" does not
    // tick "pt_BR", and no match gives -1.
    EXPECT_EQ(TickedLanguage(entries, "de_DE"), 1);
    EXPECT_EQ(TickedLanguage(entries, "de"), 1);
    EXPECT_EQ(TickedLanguage(entries, "pt_BR"), 0);
    EXPECT_EQ(TickedLanguage(entries, "pt_PT"), -1);
    EXPECT_EQ(TickedLanguage(entries, "en_US"), -1);
    EXPECT_EQ(TickedLanguage({}, "de_DE"), -1);

    // Known codes get a native caption; others are shown as the code itself.
    EXPECT_EQ(translation::MenuCaption("de"), "Deutsch");
    EXPECT_EQ(translation::MenuCaption("pt_BR"), "pt_BR");

    // SwitchAtStart(saved, current) is false when the saved choice is empty, equal to the current
    // one, or the current language's part. It is true otherwise, including the more specific
    // "de_AT" against "de".
    EXPECT_FALSE(SwitchAtStart("", "de_DE"));
    EXPECT_FALSE(SwitchAtStart("de", "de_DE"));
    EXPECT_FALSE(SwitchAtStart("de_DE", "de_DE"));
    EXPECT_TRUE(SwitchAtStart("en", "de_DE"));
    EXPECT_TRUE(SwitchAtStart("de", "en_US"));
    EXPECT_TRUE(SwitchAtStart("de_AT", "de"));
}

TEST(Translation, ListsTheLocaleDirectoryAsItIs)
{
    TempDir dir;
    const std::string locale = dir / "locale";
    // A missing folder lists nothing.
    EXPECT_TRUE(translation::ListLanguages(locale).empty());
    fs::create_directories(locale + "/de/LC_MESSAGES");
    fs::create_directories(locale + "/pt_BR");
    WriteFile(locale + "/notes.txt", "a plain file is listed too");
    std::vector<std::string> listed = translation::ListLanguages(locale);
    std::sort(listed.begin(), listed.end());
    // Every entry is listed as it is, a plain file included, in no fixed order, hence the sort.
    EXPECT_EQ(listed, (std::vector<std::string>{"de", "notes.txt", "pt_BR"}));
}

// The layer is one per process; each scenario runs in a child so it starts fresh.
template <typename Body>
void InChild(Body body)
{
    // The child runs the scenario and leaves with _exit, so the test framework's teardown does not
    // run a second time. Its exit code carries whether any expectation failed.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    // The parent waits for that child and expects a normal exit with code 0.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the scenario failed in the child (see above)";
}

TEST(Translation, SwitchesLanguagesUnderAnyLocale)
{
    TempDir dir;
    const std::string locale = dir / "locale";
    Compile(GermanPo, locale + "/de/LC_MESSAGES/default.mo");
    InChild([&] {
        // glibc's gettext would translate nothing here.
        setlocale(LC_ALL, "C");
        setenv("LANG", "de_DE.UTF-8", 1);
        // Initialize reads LANG, finds no catalogue for de_DE and uses the one for de.
        translation::Initialize(locale);
        EXPECT_EQ(translation::CurrentLanguage(), "de_DE");
        EXPECT_EQ(Tr("Upload cancelled"), "Hochladen abgebrochen");  // de_DE falls back to de
        EXPECT_EQ(Tr("Not yet translated"), "Not yet translated");
        EXPECT_EQ(translation::Translator(), "Jana Beispiel <jana@example.invalid>");

        // English uses the source strings and has no translator.
        translation::UseLanguage("en");
        EXPECT_EQ(translation::CurrentLanguage(), "en");
        EXPECT_EQ(Tr("Upload cancelled"), "Upload cancelled");
        EXPECT_EQ(translation::Translator(), "");

        translation::UseLanguage("de");
        EXPECT_EQ(Tr("Upload cancelled"), "Hochladen abgebrochen");
        translation::UseLanguage("fr_FR");  // no catalogue: English, no message
        EXPECT_EQ(Tr("Upload cancelled"), "Upload cancelled");
    });
}

TEST(Translation, RefusesACatalogueThatIsNotUtf8ForTheWholeRun)
{
    TempDir dir;
    const std::string locale = dir / "locale";
    std::string latin1 = GermanPo;
    // 13 is the length of "charset=UTF-8", so only that text is replaced.
    latin1.replace(latin1.find("charset=UTF-8"), 13, "charset=ISO-8859-1");
    // Removes the non-ASCII entry at the end, so the source holds no UTF-8 bytes under the Latin-1
    // header.
    latin1.erase(latin1.find("msgid \"Gr"));
    Compile(latin1, locale + "/fr/LC_MESSAGES/default.mo");
    Compile(GermanPo, locale + "/de/LC_MESSAGES/default.mo");
    InChild([&] {
        std::vector<std::string> boxes;
        // Records each message box instead of showing it, and answers OK.
        SetMessageBoxHandler([&](const std::string& text, int, int) {
            boxes.push_back(text);
            return mb::IdOk;
        });
        setenv("LANG", "fr_FR", 1);
        translation::Initialize(locale);
        // The refusal is shown once and names both the expected encoding and the catalogue's path.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("UTF-8"), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(locale + "/fr/LC_MESSAGES/default.mo"), std::string::npos) << boxes[0];
        // After one refusal, even the valid German catalogue is not used, though the current
        // language reads "de", and no further box appears.
        translation::UseLanguage("de");
        EXPECT_EQ(Tr("Upload cancelled"), "Upload cancelled");
        EXPECT_EQ(translation::CurrentLanguage(), "de");
        EXPECT_EQ(boxes.size(), 1u);
    });
}


TEST(Translation, FormatFillsPlaceholdersInOrder)
{
    // Placeholders are filled in order whatever their type letter. "%.2u" gets "07" as given, and
    // "%%" becomes "%".
    const struct {
        const char* pattern;
        std::initializer_list<std::string_view> values;
        const char* expected;
    } cases[] = {
        {"Copy of %s", {"Alpha"}, "Copy of Alpha"},
        {"Datei %s wird verkleinert (%u/%u)", {"a.jpg", "2", "7"}, "Datei a.jpg wird verkleinert (2/7)"},
        {"%u:%.2u min", {"3", "07"}, "3:07 min"},
        {"Uploading, %d%%", {"45"}, "Uploading, 45%"},
        {"%sExisting file %s was renamed to %s", {"", "a", "a_001"}, "Existing file a was renamed to a_001"},
        // A value is never read as a placeholder itself.
        {"%s and %s", {"%s", "100%"}, "%s and 100%"},
        // Too few values leave the rest of the placeholders standing; a lone "%" stays.
        {"%s of %s", {"one"}, "one of %s"},
        {"50% done", {}, "50% done"},
        {"ends in %", {"x"}, "ends in %"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.pattern, c.values), c.expected) << c.pattern;
}

}  // namespace
}  // namespace cobaltern
