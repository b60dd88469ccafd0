// The menus' words and fonts reaching the movies: texts a movie shows pass
// the translator installed in the kit's loader, and the font movie feeds
// the loader's font library.
#include "game/ui/flash_fonts.h"
#include "game/ui/flash_translator.h"
#include "game/ui/scaleform.h"
#include "game/ui/ui_localization.h"

#include "engine/core/newmsg.h"
#include "engine/core/strlist.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"
#include "sdk/flash/control.h"
#include "sdk/flash/gfx_loader.h"
#include "sdk/flash/gfx_view.h"
#include "tests/engine/file/file_test_disc.h"
#include "tests/support/ui_text_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 0x100000 is 1,048,576; the same value goes to both arguments of CScaleformGFx::init, in SetUp
// and wherever a test restarts the kit after killing it.
const unsigned kTextKitBlock = 0x100000;

// Gives each test a disc with a UI database, a level database and a movie, plus a running script
// machine and a running kit. It neither loads a database nor installs a translator: the tests do
// that themselves, because the order of those steps is what they check.
class UITextMovies : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        savedLanguage = getCurrentLanguage();
        // The databases lie under world/en, so the language is fixed here and the one found before
        // is put back in TearDown.
        setCurrentLanguage(eLanguage_English);
        addFile("world/en/ui.txt", CUITextBuilder()
                                       .comment("the menus")
                                       .entry("ui_helptext_1", "<WII_A> Select")
                                       .entry("Panel_MainMenu_1", "Main Menu")
                                       .entry("accented", "Caf\xE9")
                                       .buildDatabase());
        addFile("world/en/level.txt", "SCRIPT_ONLY, Said by the level\n");
        // A leading "$" marks a text as a key. The file is stored as texts.gfx with a forward
        // slash, while the tests ask for "flash\\texts.swf", so loading also has to map the
        // extension and the separator.
        addFile("flash/texts.gfx",
                "GFXMOVIE 1\n"
                "behaviour clip\n"
                "clip _root.header\n"
                "text _root.header.dtText \"$ui_helptext_1\"\n"
                "text _root.title \"$Panel_MainMenu_1\"\n"
                "text _root.script \"$SCRIPT_ONLY\"\n"
                "text _root.missing \"$nobody_knows\"\n"
                "text _root.accented \"$accented\"\n"
                "text _root.dollar \"$\"\n"
                "text _root.plain \"Plain words\"\n");
        mountDisc();
        VeskoVirtualMachine::init();
        GFlashControlReset();
        // A fatal failure here makes gtest skip the test body, but TearDown still runs.
        ASSERT_TRUE(CScaleformGFx::init(kTextKitBlock, kTextKitBlock));
    }
    void TearDown() override
    {
        // The singletons go before the kit, because killing the kit frees the memory the
        // translator lives in.
        UILocalization::destroyInstance();
        FlashFonts::destroyInstance();
        CScaleformGFx::kill();
        VeskoVirtualMachine::kill();
        setCurrentLanguage(savedLanguage);
        FileTestDisc::TearDown();
    }
    // A view of the movie; null when it does not load.
    GFxMovieView* instance(const char* name)
    {
        FastString error;
        CStrList warnings;
        GFxMovieDef* def = CScaleformGFx::load(name, 2, error, warnings);
        if (!def)
            return nullptr;
        GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams());
        // The caller gets only the view, which is used after this release, so the view has to keep
        // the definition alive. The caller in turn must release the view.
        def->Release();
        return view;
    }
    // Copies the text into a std::string, so the result does not depend on what GetShownText
    // returned and EXPECT_EQ compares characters, not pointers.
    std::string shown(GFxMovieView* view, const char* path) { return view->GetShownText(path).c_str(); }

    ELanguage savedLanguage = eLanguage_English;
};

TEST_F(UITextMovies, ShownKeysBecomeTheirEntries)
{
    ASSERT_TRUE(UILocalization::bLoadDB("ui.txt"));
    FastString error;
    VeskoProgram* program = VeskoVirtualMachine::createProgram("level", nullptr, error);
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->loadDialogDatabase(error));
    // The kit is running, so the load above has already installed a translator; this call and the
    // repeat below must leave that same object in place.
    UILocalization::vInitializeTranslator();
    GFxTranslator* translator = CScaleformGFx::getLoader()->GetTranslator();
    ASSERT_NE(nullptr, translator);
    EXPECT_EQ(translator, UILocalization::getInstance()->getTranslator());
    UILocalization::vInitializeTranslator();  // once only
    EXPECT_EQ(translator, CScaleformGFx::getLoader()->GetTranslator());

    GFxMovieView* view = instance("flash\\texts.swf");
    ASSERT_NE(nullptr, view) << GFlashControlLogText().c_str();
    // The "$" is stripped and the rest looked up: "$ui_helptext_1" is found in the database,
    // "$SCRIPT_ONLY" only in the level's program. "$nobody_knows" is found in neither and shows as
    // its bare key, while a lone "$" has no key and stays.
    EXPECT_EQ("<WII_A> Select", shown(view, "_root.header.dtText"));
    EXPECT_EQ("Main Menu", shown(view, "_root.title"));
    EXPECT_EQ("Said by the level", shown(view, "_root.script"));
    EXPECT_EQ("nobody_knows", shown(view, "_root.missing"));
    EXPECT_EQ("$", shown(view, "_root.dollar"));
    EXPECT_EQ("Plain words", shown(view, "_root.plain"));
    // The game's own texts pass the translator too.
    view->ShowText("_root.header.dtText", "$Panel_MainMenu_1");
    EXPECT_EQ("Main Menu", shown(view, "_root.header.dtText"));
    view->Release();
}

TEST_F(UITextMovies, WithoutTheTranslatorKeysShowAsTheyStand)
{
    GFxMovieView* view = instance("flash\\texts.swf");
    ASSERT_NE(nullptr, view);
    // The "$" is still there, unlike an unknown key that went through the translator, which loses
    // it.
    EXPECT_EQ("$ui_helptext_1", shown(view, "_root.header.dtText"));
    // The view is released while the kit that made it still runs.
    view->Release();
    // Without a started kit there is nothing to install it in.
    CScaleformGFx::kill();
    UILocalization::vInitializeTranslator();
    EXPECT_EQ(nullptr, UILocalization::getInstance()->getTranslator());
    // Leaves the kit running, as SetUp did, for TearDown to kill.
    ASSERT_TRUE(CScaleformGFx::init(kTextKitBlock, kTextKitBlock));
}

// The menus cache their movies right after loading the database and only
// then ask for the translator: the database's load installs it, so those
// movies show their texts from their first frame.
TEST_F(UITextMovies, MoviesReadRightAfterTheDatabaseAreTranslated)
{
    // A database loaded before the kit starts installs it on the next load.
    CScaleformGFx::kill();
    // The load succeeds without a kit; only the installation is left undone.
    ASSERT_TRUE(UILocalization::bLoadDB("ui.txt"));
    EXPECT_EQ(nullptr, UILocalization::getInstance()->getTranslator());
    ASSERT_TRUE(CScaleformGFx::init(kTextKitBlock, kTextKitBlock));
    // The database is already loaded and is kept, so this call matters only for the translator: a
    // load that finds its work done must still try to install it.
    ASSERT_TRUE(UILocalization::bLoadDB("ui.txt"));
    ASSERT_NE(nullptr, UILocalization::getInstance()->getTranslator());
    EXPECT_EQ(UILocalization::getInstance()->getTranslator(), CScaleformGFx::getLoader()->GetTranslator());

    GFxMovieView* view = instance("flash\\texts.swf");
    ASSERT_NE(nullptr, view);
    EXPECT_EQ("<WII_A> Select", shown(view, "_root.header.dtText"));
    EXPECT_EQ("Main Menu", shown(view, "_root.title"));
    view->Release();
}

TEST_F(UITextMovies, TheTranslatorMayOutliveTheKitThatMadeIt)
{
    // No database is loaded in this test; a running kit is enough to make the translator.
    UILocalization::vInitializeTranslator();
    ASSERT_NE(nullptr, UILocalization::getInstance()->getTranslator());
    CScaleformGFx::kill();  // frees the kit's blocks, the translator's memory with them
    UILocalization::destroyInstance();  // must not touch it
    ASSERT_TRUE(CScaleformGFx::init(kTextKitBlock, kTextKitBlock));
}

TEST_F(UITextMovies, TheFontMovieFeedsTheFontLibrary)
{
    // SetUp has already mounted the disc, so the added file is followed by a second mount.
    // vLoadFonts gets no name and has to arrive at fonts_en.gfx by itself.
    addFile("flash/fonts_en.gfx", "GFXMOVIE 1\nbehaviour clip\nobject _root.fonts\n");
    mountDisc();
    FlashFonts* fonts = FlashFonts::getInstance();
    fonts->vLoadFonts();
    GFxLoader* loader = CScaleformGFx::getLoader();
    ASSERT_NE(nullptr, fonts->getFontMovie());
    // Compares pointers: the loader must hold the very library that FlashFonts filled, not another
    // one.
    ASSERT_EQ(fonts->getFontLib(), loader->GetFontLib());
    EXPECT_EQ(fonts->getFontMovie(), fonts->getFontLib()->GetMovie(0));
    ASSERT_EQ(fonts->getFontMap(), loader->GetFontMap());
    const struct {
        const char* name;
        const char* font;
        unsigned flags;
    } mapped[] = {{"$GameFont1", "Arial", 2}, {"$GameFont2", "VAG Round", 0x10}, {"$GameFont3", "Comic Sans MS", 2}};
    for (const auto& m : mapped) {
        GFxFontMap::MapEntry entry;
        // Fatal on a miss, since the checks below read the entry this call fills in. The font
        // names keep their "$" in the lookup.
        ASSERT_TRUE(fonts->getFontMap()->GetFontMapping(m.name, &entry)) << m.name;
        EXPECT_STREQ(m.font, entry.fontName.c_str());
        EXPECT_EQ(m.flags, entry.flags);
        EXPECT_EQ(1.0f, entry.scale);
    }
    GFxMovieDef* movie = fonts->getFontMovie();
    fonts->vLoadFonts();  // loaded once
    EXPECT_EQ(movie, fonts->getFontMovie());
    // A repeated load must not add the movie to the library a second time.
    EXPECT_EQ(1, fonts->getFontLib()->GetMovieCount());
}

TEST_F(UITextMovies, ABrokenFontMovieLeavesTheNamesMappedOnly)
{
    // The file exists but lacks the "GFXMOVIE 1" first line of the other movies, so this tests a
    // failed load, not a missing file.
    addFile("flash/fonts_en.gfx", "NOT A MOVIE\n");
    mountDisc();
    FlashFonts* fonts = FlashFonts::getInstance();
    fonts->vLoadFonts();
    EXPECT_EQ(nullptr, fonts->getFontMovie());
    EXPECT_EQ(nullptr, fonts->getFontLib());
    ASSERT_NE(nullptr, fonts->getFontMap());
    // The three "$GameFont" names are mapped whether or not the movie loads; only the library
    // depends on it.
    EXPECT_EQ(3, fonts->getFontMap()->GetCount());
}

}  // namespace
