// The demo song's stage through the game as the program brings it up
// (CGame::init on the demo disc in deterministic mode, nothing installed by
// the test): the song level loads its stage set and stands its actors in the
// set's rooms; while the song plays every frame is post-processed and leaves
// the oversize frame buffer, the rasterised frames show the stage and the
// lead dancer, the camera's cuts change the picture, and the level script's
// calls colour the wash bulbs and turn the floor and the chair to the hot
// streak's look.
#include "engine/entity/actorbase.h"
#include "engine/platform/engineglobals.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/litebulb.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/model_rigid.h"
#include "engine/render/post_process.h"
#include "engine/render/texture.h"
#include "engine/render/wiirend_internal.h"
#include "engine/world/portal_set.h"
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/dancer.h"
#include "game/vadiv/game_view.h"
#include "game/vadiv/game_views.h"
#include "game/vadiv/hot_streak_props.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/stage_floor.h"
#include "game/vadiv/stage_lights.h"
#include "sdk/gx/control.h"
#include "tests/game/demo_song_play.h"
#include "tests/game/demo_startup.h"
#include "tests/support/golden_picture.h"

#include <cstring>
#include <string>
#include <vector>

namespace demostagetest {

class DemoStage : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sets/stage.bst"); }
    static void TearDownTestSuite() { stopGame(); }
};

CActorBase* actorNamed(const char* name)
{
    CActor* a = gGame.findActorByName(name);
    return a ? asActorBase(a) : nullptr;
}

// Share of the pixels of two pictures that differ by more than 24 in a
// channel.
double differentShare(const SRastImage& a, const SRastImage& b)
{
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty())
        return 1.0;
    return double(rastCompareImages(a, b, 24, false).differentPixels) / double(a.rgba.size());
}

// Share of the pixels that differ by more than 24 from the picture's
// commonest colour (a flat picture has next to none).
double offTheCommonest(const SRastImage& image)
{
    return image.rgba.empty() ? 0.0 : double(pixelsOffTheCommonest(image, 24)) / double(image.rgba.size());
}

// Bloom's composite: a screen-wide quad added over the frame.
int bloomComposites()
{
    int n = 0;
    for (u32 d = 0; d < GXControlGetDrawCount(); ++d) {
        const GXControlDraw* draw = GXControlGetDraw(d);
        if (draw->primitive == GX_TRIANGLES && draw->blendDst == GX_BL_ONE && draw->storedVertices >= 6 &&
            draw->vertices[0].pos[0] == 0.0f && draw->vertices[1].pos[0] == float(PIXX))
            ++n;
    }
    return n;
}

struct SCutPictures {
    int measure;
    SRastImage before, after;
};

// What the song's frames showed, gathered frame by frame as they are
// presented.
struct SWatch {
    CRasterizer* rast = nullptr;
    bool drawing = false;  // the frame being presented was drawn
    int frames = 0, songFrames = 0, postProcessed = 0, oversizeLeft = 0;
    int songStart = -1;  // the first song frame
    SRastImage songSecond, halfSecondLater;
    int heroSeen = 0, heroDrawnFrames = 0;
    std::vector<SCutPictures> cuts;
    SRastImage last;
    int lastDrawn = -2, lastCut = -1;
    bool sawShowColour = false, sawGold = false, floorHot = false, chairHot = false, floorBack = false;
};

bool floorIsHot()
{
    CActor* floor = gGame.findActorByName("Floor");
    const CModel* model = floor ? static_cast<CFloor*>(floor)->modelInstance.getModelPtr() : nullptr;
    return model && model->materialCount > 0 && std::strstr(model->materialPal[0]->name, "_hs");
}

void watchFrame(const SRastImage& image, u32, void* user)
{
    SWatch& w = *static_cast<SWatch*>(user);
    const int frame = w.frames++;
    const CMetronome* m = wg_poMetronome;
    const CGameView& view = *gRenderView;
    const bool song = m && !gMenuController->isMenuActive() && m->m_nMeasure >= 1;
    const bool drawn = w.drawing;
    if (song) {
        ++w.songFrames;
        w.postProcessed += bloomComposites() == 1;
        w.oversizeLeft += !oversizeEFBActive;
        CActorBase* hero = actorNamed("Hero");
        if (drawn) {
            ++w.heroDrawnFrames;
            w.heroSeen += hero && hero->lastVisibleFrame == CActorBase::currentFrame();
        }
    }
    GXControlClearLog();

    // A second into the song (the fade from black is over) and half a
    // second later.
    if (song && w.songStart < 0)
        w.songStart = frame;
    if (drawn && w.songStart >= 0 && frame == w.songStart + 60)
        w.songSecond = image;
    if (drawn && w.songStart >= 0 && frame == w.songStart + 90)
        w.halfSecondLater = image;
    // A cut: the picture before it and the cut's picture.
    if (drawn && view.vadiv.currentCut != w.lastCut && w.lastCut >= 0 && w.lastDrawn == frame - 1)
        w.cuts.push_back({m ? m->m_nMeasure : -1, w.last, image});
    w.lastCut = view.vadiv.currentCut;
    if (drawn) {
        w.last = image;
        w.lastDrawn = frame;
    }

    // The level script's stage calls.
    CActor* wash = gGame.findActorByName("WashLeft");
    const uint32_t rgb = wash ? static_cast<CLiteBulbGame*>(wash)->bulb.onRGB & 0xFFFFFF : 0;
    w.sawShowColour = w.sawShowColour || rgb == 0xFF3CC8;
    w.sawGold = w.sawGold || rgb == 0xFFAA28;
    const bool hot = floorIsHot();
    w.floorBack = w.floorBack || (w.floorHot && !hot);
    w.floorHot = w.floorHot || hot;
    CActor* chair = gGame.findActorByName("Chair");
    w.chairHot = w.chairHot || (chair && static_cast<CHotStreakObject*>(chair)->m_eState == eHotStreakState_HotStreak);

    // Draw those two frames, and the frames around each cut: from the last
    // beat of the measure before.
    bool next = w.songStart >= 0 && (frame + 1 == w.songStart + 60 || frame + 1 == w.songStart + 90);
    if (m && !gMenuController->isMenuActive()) {
        const int cutAt = view.vadiv.nextCutMeasure;
        next = next || (cutAt > 0 && ((m->m_nMeasure == cutAt - 1 && m->m_nBeat == m->m_nBeatsPerMeasure - 1) ||
                                      (m->m_nMeasure == cutAt && m->m_nBeat == 0)));
    }
    w.rast->setDrawing(next);
    w.drawing = next;
    // Enough seen: the loop ends with this frame.
    if (w.cuts.size() >= 3 && w.floorBack && w.chairHot && w.sawGold && w.sawShowColour && !w.halfSecondLater.rgba.empty())
        gGame.setFrameLimit(0);
}

TEST_F(DemoStage, TheSongLevelStandsItsActorsInTheStageSetsRooms)
{
    ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    ASSERT_NE(gPortalSet, nullptr);
    ASSERT_EQ(gPortalSet->roomCount, 2);
    // The dancers, the crowd and the props stand on the stage (room 0), the
    // camera's way points in the house in front of it (room 1).
    for (const char* name : {"Hero", "Backup", "Crowd1", "Crowd2", "Chair", "Floor", "Screen"}) {
        CActorBase* a = actorNamed(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->centerRoom, 0) << name;
    }
    for (const char* name : {"CamStart", "CamMiddle", "CamCut1"}) {
        CActorBase* a = actorNamed(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->centerRoom, 1) << name;
    }
    // A frame of the game from the camera's start: the display list
    // reaches the dancers and the chair.
    gGame.gameLoopGo(false, false);
    CMini3D::acquireThreadOwnership();
    gGame.createDisplayList();
    gGame.renderDisplayList();
    // The frame the list was made in: the toggle starts the next one.
    const int frame = CActorBase::currentFrame();
    CMini3D::toggle();
    CMini3D::releaseThreadOwnership();
    for (const char* name : {"Hero", "Backup", "Crowd1", "Chair"})
        EXPECT_EQ(actorNamed(name)->lastVisibleFrame, frame) << name;
    gMenuController->exitMenuSystem();
    gGame.unloadLevel();
}

// Lights queued in the last frame of a level point at textures its unload
// may free: the next level's scene starts without them, and its first frame
// is drawn before any of its actors queue a light.
TEST_F(DemoStage, ALevelsQueuedLightsDoNotOutliveIt)
{
    ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    CActorBase* hero = actorNamed("Hero");
    ASSERT_NE(hero, nullptr);
    // A gobo the level had and its unload freed: no longer cached.
    static textureStruct freedGobo = namedTexture("freed_gobo");
    const CEulerAngles down(-1.5f, 0.0f, 0.0f);
    const CVector above = hero->pos + CVector(0, 3, 0);
    gDynamicLightQueue->addGlowNextFrame(&hero->pos, 10.0f, 0xFFFFFF, 0, 0, 0);
    gDynamicLightQueue->addSpotNextFrame(&above, &down, 1.0f, 20.0f, 0xFFFFFF, &freedGobo, 0, false, 0);
    ASSERT_EQ(gDynamicLightQueue->count, 2);
    gMenuController->exitMenuSystem();
    gGame.unloadLevel();

    ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    ASSERT_EQ(gDynamicLightQueue->count, 0);
    gGame.gameLoopGo(false, false);
    CMini3D::acquireThreadOwnership();
    gGame.createDisplayList();
    gGame.renderDisplayList();
    CMini3D::toggle();
    CMini3D::releaseThreadOwnership();
    gMenuController->exitMenuSystem();
    gGame.unloadLevel();
}

TEST_F(DemoStage, TheSongPlaysOnItsStageWithItsLightsCutsAndHotStreak)
{
    ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    CRasterizer rast;
    SWatch w;
    w.rast = &rast;
    GXControlClearLog();
    ASSERT_NO_FATAL_FAILURE(playDemoSong(disc, 2100, rast, watchFrame, &w));
    gMenuController->exitMenuSystem();
    gGame.unloadLevel();

    // Every song frame is post-processed once and leaves the oversize mode.
    ASSERT_GT(w.songFrames, 300);
    EXPECT_EQ(w.postProcessed, w.songFrames);
    EXPECT_EQ(w.oversizeLeft, w.songFrames);
    // A second into the song the picture shows the stage and the dancers,
    // and half a second later it has moved on.
    ASSERT_FALSE(w.songSecond.rgba.empty());
    ASSERT_FALSE(w.halfSecondLater.rgba.empty());
    EXPECT_GT(offTheCommonest(w.songSecond), 0.3);
    EXPECT_GT(differentShare(w.songSecond, w.halfSecondLater), 0.01);
    EXPECT_GT(w.heroDrawnFrames, 0);
    EXPECT_EQ(w.heroSeen, w.heroDrawnFrames);
    // The camera cuts three times, and each cut changes most of the
    // picture while the frame before it was still the old shot.
    ASSERT_GE(w.cuts.size(), 3u);
    for (const SCutPictures& cut : w.cuts) {
        EXPECT_GT(offTheCommonest(cut.after), 0.3) << "measure " << cut.measure;
        EXPECT_GT(differentShare(cut.before, cut.after), 0.3) << "measure " << cut.measure;
    }
    // The script's calls: the show's wash colours when scoring starts, and
    // on the hot streak the floor's and the chair's looks and the gold
    // washes, and the floor back to its own when it ends.
    EXPECT_TRUE(w.sawShowColour);
    EXPECT_TRUE(w.sawGold);
    EXPECT_TRUE(w.floorHot);
    EXPECT_TRUE(w.chairHot);
    EXPECT_TRUE(w.floorBack);
}

}  // namespace demostagetest
