// patch.cfg on real files: the bytes written and the reading rules.
#include "settings/settings.h"
#include "app/app.h"
#include "tests/support/test_support.h"
#include <gtest/gtest.h>

static const char kDefaultFile[] =
    "enable 1\r\nnativefs 1\r\nconsolenoback 0\r\nconsoleoverlay 4\r\nconsolewidth 126\r\n"
    "chatlines 8\r\nmenudarken 1\r\nshowgun 0\r\nmaxfps 90\r\nautofov 1\r\ndlmain 1\r\ndlrate 0\r\n";

// The dialog only serves as the status list that the file functions report to.
class ConfigFileTest : public ::testing::Test {
protected:
    ConfigFileTest() : dir_("cfg")
    {
        g_dialog = CreateTemplateDialog();
        g_settings = kDefaultSettings;
    }
    ~ConfigFileTest() { DestroyWindow(g_dialog); }
    ScopedGameDir dir_;
};

TEST_F(ConfigFileTest, DefaultsWriteTwelveLinesInTextMode)
{
    ASSERT_TRUE(SaveSettings());
    std::string bytes;
    ASSERT_TRUE(ReadBytes("patch.cfg", &bytes));
    EXPECT_EQ(kDefaultFile, bytes);
    EXPECT_EQ(std::vector<std::string>{"Config written to PATCH.CFG"}, StatusLines(g_dialog));
}
