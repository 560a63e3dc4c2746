// The configuration window in German: whichever kind of server is shown, no two of the controls
// on screen answer to the same Alt key.
#include "core/i18n/Translation.h"
#include "tests/gui/config_window/ConfigWindowFixture.h"
#include "tests/gui/main_window/MnemonicClashes.h"

namespace cobaltern::test {
namespace {

class GermanConfigWindowTest : public ConfigWindowTest {
protected:
    void SetUp() override
    {
        ConfigWindowTest::SetUp();
        translation::Initialize(COBALTERN_LOCALE_DIR);
        translation::UseLanguage("de");
    }
    void TearDown() override
    {
        ConfigWindowTest::TearDown();
        translation::UseLanguage("C");
    }
};

TEST_F(GermanConfigWindowTest, EveryKindOfServerShowsControlsWithMnemonicsOfTheirOwn)
{
    Open();
    for (const char* server : {"Alpha FTP", "Beta SFTP", "Gamma form"}) {
        SCOPED_TRACE(server);
        ASSERT_TRUE(Select({server}));
        const std::vector<std::string> clashes = MnemonicClashes(*window);
        EXPECT_TRUE(clashes.empty()) << testing::PrintToString(clashes);
    }
}

}  // namespace
}  // namespace cobaltern::test
