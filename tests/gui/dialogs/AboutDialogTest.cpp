/*
 * Checks the About dialog in English and then under a German catalog. The heading carries the
 * version, and the translator line appears only when the catalog names a translator. The licence
 * button's text goes through the message box handler, which the test replaces.
 */
#include <cstdlib>
#include <filesystem>

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/i18n/Translation.h"
#include "core/platform/MessageBox.h"
#include "gui/dialogs/AboutDialog.h"
#include "tests/support/TestSupport.h"

namespace cobaltern {
namespace {

TEST(AboutWindow, ShowsVersionTranslatorAndPsftpLicence)
{
    std::vector<std::string> boxes;
    // Captures each message box text instead of showing it and answers OK; the handler is reset at
    // the end so later tests get normal boxes again.
    SetMessageBoxHandler([&](const std::string& text, int, int) {
        boxes.push_back(text);
        return mb::IdOk;
    });

    {
        AboutDialog english;
        EXPECT_EQ(english.windowTitle(), "About");
        EXPECT_EQ(english.LUeberschrift->text(), "About Cobaltern " COBALTERN_VERSION);
        EXPECT_TRUE(english.LTranslation->isHidden());
        EXPECT_TRUE(english.ButtonClose->isDefault());
        english.Button1->click();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("PuTTY is copyright"), std::string::npos);
        EXPECT_NE(boxes[0].find("Permission is hereby granted"), std::string::npos);
    }

    test::TempDir dir;
    // Builds a German catalog in a temp directory and compiles it with msgfmt into
    // locale/de/LC_MESSAGES/default.mo; the header's Last-Translator field is what fills the
    // translator line.
    const std::string messages = dir / "locale/de/LC_MESSAGES";
    std::filesystem::create_directories(messages);
    test::WriteFile(dir / "de.po", "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                                   "\"Last-Translator: Jana Beispiel\\n\"\n\n"
                                   "msgid \"About Cobaltern %s\"\nmsgstr \"Über Cobaltern %s\"\n\n"
                                   "msgid \"Translation by %s\"\nmsgstr \"Übersetzung: %s\"\n");
    ASSERT_EQ(std::system((std::string(MSGFMT) + " -o " + messages + "/default.mo " + (dir / "de.po")).c_str()), 0);
    // LANG is switched to German before Initialize reads the new locale directory;
    // UseLanguage("en") at the end puts English back for the tests that follow.
    setenv("LANG", "de_DE.UTF-8", 1);
    translation::Initialize(dir / "locale");
    AboutDialog german;
    EXPECT_EQ(german.LUeberschrift->text(), "Über Cobaltern " COBALTERN_VERSION);
    EXPECT_FALSE(german.LTranslation->isHidden());
    EXPECT_EQ(german.LTranslation->text(), "Übersetzung: Jana Beispiel");
    translation::UseLanguage("en");
    SetMessageBoxHandler({});
}

}  // namespace
}  // namespace cobaltern
