// The program's own start-up twice in one process. CGame::init on the demo
// disc, a level, CGame::kill, and again: shut-down takes back everything
// start-up put in place (the seams, the package handlers, the file lookup
// hooks, the class registries, the tweakables, the text forms, the
// interfaces and the game's singletons), so that the second start-up finds
// the process as the first did and works the same. And the whole program as
// its main runs it, twice: the second run draws what the first drew.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "engine/actors/wind_actor.h"
#include "engine/anim/cinemat.h"
#include "engine/anim/skeleton.h"
#include "engine/core/heap.h"
#include "engine/core/textdb.h"
#include "engine/core/vartable.h"
#include "engine/entity/entity_registry.h"
#include "engine/entity/net_entity.h"
#include "engine/file/dosio.h"
#include "engine/file/package.h"
#include "engine/file/rwvalues.h"
#include "engine/game/editortools_render.h"
#include "engine/game/gamebase_systems.h"
#include "engine/physics/collider_table.h"
#include "engine/platform/rezuv.h"
#include "engine/render/wiirend.h"
#include "engine/script/vesko_vm.h"
#include "game/ui/ui_game_services.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_view.h"
#include "game/vadiv/game_views.h"
#include "game/vadiv/seam_list.h"
#include "sdk/gx/control.h"
#include "sdk/nand/control.h"
#include "tests/game/demo_startup.h"

namespace {

// What start-up registers, as counts and marks that compare whole.
struct SRegistrations {
    std::set<std::string> filledSeams;
    int packageHandlers = 0;
    int fileInfoHooks = 0;
    int actorClasses = 0;
    // The actor classes' networked properties and calls, summed.
    int networkedEntries = 0;
    int animationClasses = 0;
    int cinematEventClasses = 0;
    int tweakables = 0;
    int scriptExports = 0;
    std::set<int> textForms;
    bool setColliders = false;
    bool uiServices = false;
    bool editorRenderer = false;
    bool dialogSoundIds = false;
    bool globalWind = false;
    int gameViews = 0;

    bool operator==(const SRegistrations& o) const
    {
        return filledSeams == o.filledSeams && packageHandlers == o.packageHandlers &&
               fileInfoHooks == o.fileInfoHooks && actorClasses == o.actorClasses &&
               networkedEntries == o.networkedEntries &&
               animationClasses == o.animationClasses && cinematEventClasses == o.cinematEventClasses &&
               tweakables == o.tweakables && scriptExports == o.scriptExports && textForms == o.textForms &&
               setColliders == o.setColliders && uiServices == o.uiServices &&
               editorRenderer == o.editorRenderer && dialogSoundIds == o.dialogSoundIds &&
               globalWind == o.globalWind && gameViews == o.gameViews;
    }
};

std::ostream& operator<<(std::ostream& out, const SRegistrations& r)
{
    out << r.filledSeams.size() << " seam entries filled:";
    for (const std::string& s : r.filledSeams)
        out << " " << s;
    out << "\npackage handlers " << r.packageHandlers << ", file lookup hooks " << r.fileInfoHooks
        << ", actor classes " << r.actorClasses << ", networked entries " << r.networkedEntries
        << ", animation classes " << r.animationClasses
        << ", cinematic event classes " << r.cinematEventClasses << ", tweakables " << r.tweakables
        << ", script exports " << r.scriptExports << ", text forms " << r.textForms.size() << ", set colliders "
        << r.setColliders << ", UI services " << r.uiServices << ", editor renderer " << r.editorRenderer
        << ", dialog sound ids " << r.dialogSoundIds << ", global wind " << r.globalWind << ", game views "
        << r.gameViews;
    return out;
}

SRegistrations registrations()
{
    SRegistrations r;
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (kSeamEntries[i].isFilled())
            r.filledSeams.insert(std::string(kSeamEntries[i].table) + "." + kSeamEntries[i].entry);
    r.packageHandlers = packageLoadHandlerCount;
    r.fileInfoHooks = getFileInfoHookCount;
    r.actorClasses = theActorClassRegistry.getCount();
    for (int i = 0; i < r.actorClasses; ++i)
        if (const CNetEntityClassType* net = theActorClassRegistry.findByIndex(i)->netClassType)
            r.networkedEntries += net->getNumProperties() + net->networkCallCount;
    r.animationClasses = gSkeletalBlendClassTypeRegistry.getCount();
    r.cinematEventClasses = gCinematEventRegistry->getCount();
    for (int i = 0; i < kMaxGlobalVariables; ++i)
        r.tweakables += gGVars->getVariable(i).pointer != nullptr;
    r.scriptExports = VeskoVirtualMachine::getExportCount();
    for (int type = 0; type < eTextValue_Count; ++type)
        if (getTextValueForm(ETextValueType(type)).read)
            r.textForms.insert(type);
    r.setColliders = colliderEntry(eGeomClass_Box, eGeomClass_Set).fn != nullptr;
    r.uiServices = areUIGameServicesInstalled();
    r.editorRenderer = gEditorToolsRenderer != nullptr;
    r.dialogSoundIds = gDialogSoundIdFcn != nullptr;
    r.globalWind = gWind != nullptr;
    r.gameViews = gGameViewCount;
    return r;
}

class ProgramRestart : public DemoDiscStartup {
protected:
    void SetUp() override
    {
        struct stat st;
        if (stat((std::string(VADIV_DEMO_DISC) + "/WIISET.POD").c_str(), &st) != 0)
            GTEST_SKIP() << "the demo disc is not built";
        // The collider table and its geom hooks fill once per run, with the
        // first geom; the process starts from there.
        initColliders();
    }
};

TEST_F(ProgramRestart, ShutDownTakesBackWhatStartUpAddedAndTheSecondStartUpWorks)
{
    const SRegistrations before = registrations();
    SRegistrations firstUp;
    int blocksAfterFirst = 0, bytesAfterFirst = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first start-up" : "second start-up");
        startGame("sets/demo.bst");
        ASSERT_TRUE(started);
        const SRegistrations up = registrations();
        EXPECT_EQ(eGamePackageHandler_Count, up.packageHandlers);
        EXPECT_GT(up.actorClasses, 50);
        EXPECT_GT(up.scriptExports, 500);
        EXPECT_EQ(0, checkProgramSeams());
        if (round == 0)
            firstUp = up;
        else
            EXPECT_EQ(firstUp, up);
        // The demo song's level loads, gets ready and plays a few frames.
        loadAndPrepareSongLevel();
        {
            SStandInHero hero;
            gGame.setFrameLimit(5);
            gGame.restartFrameCount();
            gGame.playLoop();
            gGame.setFrameLimit(-1);
            EXPECT_EQ(5, gGame.getFramesRun());
        }
        gGame.unloadLevel();
        stopGame();
        EXPECT_EQ(before, registrations());
        // What the first shut-down left (caches kept for the process, the
        // screen's buffers) the second leaves too, and no more.
        if (round == 0) {
            blocksAfterFirst = gOurMem2Heap.usedBlocks;
            bytesAfterFirst = gOurMem2Heap.usedBytes;
        } else {
            EXPECT_LE(gOurMem2Heap.usedBlocks, blocksAfterFirst);
            EXPECT_LE(gOurMem2Heap.usedBytes, bytesAfterFirst + 1024);
        }
    }
}

// What the program draws in a run, per shown frame: its draws, their
// vertices, and a checksum of the colours and places of the vertices the
// stream kept.
struct SFrameDrawn {
    unsigned draws = 0;
    unsigned vertices = 0;
    uint64_t checksum = 0;
    bool operator==(const SFrameDrawn& o) const
    {
        return draws == o.draws && vertices == o.vertices && checksum == o.checksum;
    }
    bool operator!=(const SFrameDrawn& o) const { return !(*this == o); }
};

struct SDrawn {
    unsigned firstFrame = 0;  // display copies made before the run
    std::vector<SFrameDrawn> frames;

    void note(const GXControlDraw& draw)
    {
        const unsigned frame = draw.frame - firstFrame;
        if (frames.size() <= frame)
            frames.resize(frame + 1);
        SFrameDrawn& f = frames[frame];
        f.draws += 1;
        f.vertices += draw.vertexCount;
        for (unsigned i = 0; i < draw.storedVertices; ++i) {
            const GXControlVertex& v = draw.vertices[i];
            f.checksum = f.checksum * 1099511628211ull + v.color;
            for (float p : v.pos)
                f.checksum = f.checksum * 1099511628211ull + uint64_t(int64_t(p * 16.0f));
        }
    }
};

void noteDraw(const GXStreamRecord* record, void* user)
{
    if (record->kind == GX_RECORD_DRAW)
        static_cast<SDrawn*>(user)->note(*record->draw);
}

// Frames each run plays: the start-up screens, the logos and the front end.
const int kRunFrames = 300;

// The whole program as its main runs it: the screen's set-up, the game's
// start-up, its frames from power-on and its shut-down, twice. The second
// run draws what the first drew, frame by frame.
TEST(ProgramRunsTwice, TheSecondRunDrawsWhatTheFirstDrew)
{
    struct stat st;
    const std::string disc = VADIV_DEMO_DISC;
    if (stat((disc + "/WIISET.POD").c_str(), &st) != 0)
        GTEST_SKIP() << "the demo disc is not built";
    ASSERT_TRUE(DVDControlSetRoot(disc.c_str()));
    SDrawn drawn[2];
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first run" : "second run");
        drawn[round].firstFrame = GXControlGetState()->copyCount;
        // A console fresh from the box each time: no save from before.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(NANDControlGetRoot(), ignored))
            std::filesystem::remove_all(entry.path(), ignored);
        ASSERT_TRUE(GXControlSubscribe(noteDraw, &drawn[round]));
        gGame.setFrameLimit(kRunFrames);
        SPlatformStartup startup;
        startup.setupScreen = setupScreen;
        startup.mainProgram = mainProgram;
        EXPECT_EQ(0, platformMain(startup));
        EXPECT_EQ(kRunFrames, gGame.getFramesRun());
        GXControlUnsubscribe(noteDraw, &drawn[round]);
    }
    gGame.setFrameLimit(-1);
    // The screen comes up once a process (its set-up clears the first run's
    // first frames and then returns at once): the runs compare from their
    // first draw.
    for (SDrawn& d : drawn)
        while (!d.frames.empty() && d.frames[0].draws == 0)
            d.frames.erase(d.frames.begin());
    ASSERT_GT(drawn[0].frames.size(), size_t(kRunFrames));
    EXPECT_EQ(drawn[0].frames.size(), drawn[1].frames.size());
    int differ = 0;
    for (size_t i = 0; i < drawn[0].frames.size() && i < drawn[1].frames.size(); ++i) {
        const SFrameDrawn& a = drawn[0].frames[i];
        const SFrameDrawn& b = drawn[1].frames[i];
        if (a != b && differ++ < 10)
            ADD_FAILURE() << "frame " << i << ": " << a.draws << " draws of " << a.vertices << " vertices (checksum "
                          << a.checksum << "), then " << b.draws << " of " << b.vertices << " (" << b.checksum << ")";
    }
}

}  // namespace
