// Dialog lines by tag: the programs' databases first, then the game
// object's own, through the lookup the game base installs at start-up.
#include "tests/engine/game/gamebase_fixture.h"

#include "engine/core/newmsg.h"
#include "engine/core/textdb.h"
#include "engine/file/dosio.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"
#include "sdk/dvd/control.h"
#include "tests/support/scratch_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

// A game object with a dialog database of its own (the menus' lines).
class CDialogGame : public CTraceGame {
public:
    const CDialogDatabaseEntry* poFindFlashDialogDatabaseEntry(const char* tag) override
    {
        // Stands in for the real game's lookup: the answer comes from menus, and a tag that is not
        // there gives null.
        return menus.find(tag);
    }
    CDialogDatabase menus;
};

// Builds a disc of its own with one dialog file for a level and one for the menus. The tag SHARED
// is in both files with different texts, so the text found tells which database answered.
class GameBaseDialogTest : public GameBaseTest {
protected:
    void SetUp() override
    {
        GameBaseTest::SetUp();
        ASSERT_TRUE(scratch.init("dialogdisc"));
        root = scratch.path();
        savedLanguage = getCurrentLanguage();
        setCurrentLanguage(eLanguage_English);
        ::mkdir((root + "/world").c_str(), 0755);
        ::mkdir((root + "/world/en").c_str(), 0755);
        std::ofstream(root + "/world/en/stage.txt") << "LEVEL_LINE, From the level\nSHARED, The level's own\n";
        std::ofstream(root + "/world/en/menus.txt") << "MENU_LINE, From the menus\nSHARED, The menus' own\n";
        // The hook list and the language outlive a test, so set-up starts from known values and
        // TearDown puts both back.
        resetGetFileInfoHooks();
        ASSERT_TRUE(DVDControlSetRoot(root.c_str()));
    }
    void TearDown() override
    {
        setCurrentLanguage(savedLanguage);
        resetGetFileInfoHooks();
        scratch.kill();
        GameBaseTest::TearDown();
    }
    ScratchFolder scratch;
    std::string root;
    // The start value counts when the scratch folder can't be made: SetUp then returns before it
    // has read the language, yet TearDown still runs and sets this one.
    ELanguage savedLanguage = eLanguage_English;
};

TEST_F(GameBaseDialogTest, TheGameObjectAnswersWhatTheLevelsDatabaseLacks)
{
    std::unique_ptr<CDialogGame> game(new CDialogGame);
    ASSERT_TRUE(game->init());  // the program's own start-up installs the lookup
    FastString error;
    ASSERT_TRUE(game->menus.load("menus", error)) << (const char*)error;
    // The program's name selects its dialog file, here world/en/stage.txt.
    VeskoProgram* level = VeskoVirtualMachine::createProgram("stage", nullptr, error);
    ASSERT_NE(nullptr, level) << (const char*)error;
    ASSERT_TRUE(level->loadDialogDatabase(error)) << (const char*)error;

    const CDialogDatabaseEntry* entry = VeskoVirtualMachine::findDialogEntryByTag("LEVEL_LINE");
    ASSERT_NE(nullptr, entry);
    EXPECT_STREQ("From the level", entry->text);
    // The file spells this tag MENU_LINE, so finding it shows that letter case is ignored.
    entry = VeskoVirtualMachine::findDialogEntryByTag("menu_line");
    ASSERT_NE(nullptr, entry);
    EXPECT_STREQ("From the menus", entry->text);
    // The level's database wins over the game object's.
    entry = VeskoVirtualMachine::findDialogEntryByTag("SHARED");
    ASSERT_NE(nullptr, entry);
    EXPECT_STREQ("The level's own", entry->text);
    // A tag in neither database gives null after both have been asked.
    EXPECT_EQ(nullptr, VeskoVirtualMachine::findDialogEntryByTag("NOBODY"));
    game->kill();
}

}  // namespace
