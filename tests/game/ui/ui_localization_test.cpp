// The menus' text: the UI database, the script system behind it, and the
// Latin-1 to UTF-8 conversion the system dialogs use.
#include "game/ui/ui_localization.h"

#include "engine/core/newmsg.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"
#include "tests/engine/file/file_test_disc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class UILocalizationTest : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        savedLanguage = getCurrentLanguage();
        setCurrentLanguage(eLanguage_English);
        addFile("world/en/ui.txt",
                "ui_helptext_1, <WII_A> Select\n"
                "SHARED, The menus' own\n"
                "PERCENT, 100% sure\n");
        addFile("world/en/level.txt", "SCRIPT_ONLY, From the level\nSHARED, The level's own\n");
        addFile("world/en/broken.txt", "#include \"broken\"\n");
        mountDisc();
        VeskoVirtualMachine::init();
    }
    void TearDown() override
    {
        UILocalization::destroyInstance();
        VeskoVirtualMachine::kill();
        setCurrentLanguage(savedLanguage);
        FileTestDisc::TearDown();
    }
    // A script program with the level's dialog database.
    void loadScriptDatabase()
    {
        FastString error;
        VeskoProgram* program = VeskoVirtualMachine::createProgram("level", nullptr, error);
        ASSERT_TRUE(program);
        ASSERT_TRUE(program->loadDialogDatabase(error)) << (const char*)error;
    }

    ELanguage savedLanguage = eLanguage_English;
};

TEST_F(UILocalizationTest, KeysFindTheDatabaseThenTheScriptsThenThemselves)
{
    ASSERT_TRUE(UILocalization::bLoadDB("ui.txt"));
    loadScriptDatabase();
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"ui_helptext_1", "<WII_A> Select"},
        {"UI_HELPTEXT_1", "<WII_A> Select"},  // tags ignore case
        {"SHARED", "The menus' own"},         // the database before the scripts
        {"SCRIPT_ONLY", "From the level"},    // only a script knows it
        {"NOWHERE", "NOWHERE"},               // shown as itself
        {"100%s %d", "100%s %d"},             // never formatted
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.text, UILocalization::szGetLocalizedString(c.key)) << c.key;
    EXPECT_STREQ("", UILocalization::szGetLocalizedString(nullptr));
    EXPECT_STREQ("100% sure", getLocalizedString("PERCENT"));
}

TEST_F(UILocalizationTest, WithoutTheDatabaseTheScriptsStillAnswer)
{
    loadScriptDatabase();
    EXPECT_FALSE(UILocalization::getInstance()->isLoaded());
    EXPECT_EQ(nullptr, poFindUIDatabaseEntry("ui_helptext_1"));
    EXPECT_STREQ("The level's own", UILocalization::szGetLocalizedString("SHARED"));
    EXPECT_STREQ("ui_helptext_1", UILocalization::szGetLocalizedString("ui_helptext_1"));
}

TEST_F(UILocalizationTest, LoadsOnceAndRetriesAfterAFailure)
{
    EXPECT_FALSE(UILocalization::bLoadDB("broken"));  // includes itself
    EXPECT_FALSE(UILocalization::getInstance()->isLoaded());
    EXPECT_FALSE(UILocalization::bLoadDB(nullptr));
    ASSERT_TRUE(UILocalization::bLoadDB("ui.txt"));
    const CDialogDatabaseEntry* entry = poFindUIDatabaseEntry("SHARED");
    ASSERT_NE(nullptr, entry);
    // A second load keeps the first database (the facade loads it again).
    EXPECT_TRUE(UILocalization::bLoadDB("level"));
    EXPECT_EQ(entry, poFindUIDatabaseEntry("SHARED"));
    EXPECT_EQ(nullptr, poFindUIDatabaseEntry("SCRIPT_ONLY"));
}

TEST_F(UILocalizationTest, ThePlainPointerLastsUntilTheNextLookup)
{
    ASSERT_TRUE(UILocalization::bLoadDB("ui.txt"));
    const std::string first = szDBFind("ui_helptext_1");
    EXPECT_EQ("<WII_A> Select", first);
    EXPECT_STREQ("MISSING_KEY", szDBFind("MISSING_KEY"));
    UILocalization::destroyInstance();
    // A lookup after the shut-down starts over without the database.
    EXPECT_STREQ("ui_helptext_1", szDBFind("ui_helptext_1"));
}

// Bytes of the converted text.
std::string utf8Of(const std::string& latin1)
{
    return UILocalization::convertAsciiToUTF8(latin1.c_str());
}

TEST(UILocalizationUTF8, EncodesLatin1)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"\xE9", "\xC3\xA9"},
        {"caf\xE9!", "caf\xC3\xA9!"},
        {"plain text 123", "plain text 123"},
        {"\x80\xBF\xC0\xFF", "\xC2\x80\xC2\xBF\xC3\x80\xC3\xBF"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, utf8Of(c.in));
    EXPECT_STREQ("", UILocalization::convertAsciiToUTF8(nullptr));
}

// A dialog body of 255 two-byte characters used to run past the 400-byte
// buffer; it now stops at the last whole character that fits.
TEST(UILocalizationUTF8, LongTextStopsAtACharacterBoundaryInsideTheBuffer)
{
    const char* buffer = UILocalization::convertAsciiToUTF8("");
    const std::string wide(255, '\xE9');
    const std::string out = utf8Of(wide);
    EXPECT_EQ(buffer, UILocalization::convertAsciiToUTF8(""));  // one static buffer
    EXPECT_EQ(398u, out.size());                                // 199 whole characters
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        ASSERT_EQ("\xC3\xA9", out.substr(i, 2)) << i;

    // One byte left after 199 two-byte characters: a plain character fits,
    // half of a two-byte one does not.
    EXPECT_EQ(399u, utf8Of(std::string(199, '\xE9') + "ab").size());
    EXPECT_EQ(398u, utf8Of(std::string(199, '\xE9') + "\xE9").size());
    EXPECT_EQ(399u, utf8Of(std::string(1000, 'x')).size());
}

}  // namespace
