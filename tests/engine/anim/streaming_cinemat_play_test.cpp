// Streamed cinematic playback: cue, play, the read-ahead stream, the frame
// clock, applying frames to the camera, actors and bones, the script calls
// and their refusals, binding at cue and stop.
#include "tests/engine/anim/cinemat_playback_fixture.h"

namespace {

using namespace cinemat_playback;

TEST_F(CinematPlayback, TheCameraFollowsTheFramesAndTheViewIsGivenBackAtTheEnd)
{
    CStreamingCinemat* c = mounted("cam", movingCamera(4));
    ASSERT_NE(c, nullptr);
    const float zoomBefore = gRenderView->zoom;

    cueStreamingCinemat("cam.cinemat", 0);
    EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Cued);
    EXPECT_TRUE(c->isStreamOpen());
    EXPECT_EQ(CinematGlobals::streamBufferHeap->usedBlocks, 1);
    playStreamingCinemat("cam.cinemat", -1);
    EXPECT_EQ(scriptError(), "");
    EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Playing);
    EXPECT_TRUE(gRenderView->cinematicCamera);

    applyStreamingCinemats();
    EXPECT_FLOAT_EQ(gRenderView->position.x, 0.0f);
    EXPECT_FLOAT_EQ(gRenderView->zoom, 36.0f) << "a lens of 2 zooms 18 x 2";
    EXPECT_EQ(gRenderView->zoomMethod, 1);

    // Half way between frames 1 and 2.
    processStreamingCinemats(1.5f / 30.0f);
    applyStreamingCinemats();
    EXPECT_NEAR(gRenderView->position.x, 0.75f, 1e-4f);

    // Past the end (3 frames of 1/30 s): the cursor stops at the duration.
    processStreamingCinemats(1.0f);
    EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Idle);
    EXPECT_FLOAT_EQ(c->getCursor(), 0.1f);
    EXPECT_FALSE(c->isStreamOpen());
    EXPECT_FALSE(gRenderView->cinematicCamera);
    EXPECT_FLOAT_EQ(gRenderView->zoom, zoomBefore) << "the zoom the cinematic found is given back";
    EXPECT_EQ(gRenderView->zoomMethod, 0);
    EXPECT_EQ(CinematGlobals::streamBufferHeap->usedBlocks, 0);
}

// A sound the engine cannot place (no play position reported) does not
// hold the cinematic at its start: the frame time moves it.
TEST_F(CinematPlayback, WithoutAKnownSoundPositionTheFrameTimeMovesTheCursor)
{
    CStreamingCinemat* c = mounted("cam", movingCamera(31));
    ASSERT_NE(c, nullptr);
    cueStreamingCinemat("cam.cinemat", 0);
    playStreamingCinemat("cam.cinemat", -1);
    c->getSoundInstance() = 0x1234;  // a playing ID the engine has no position for
    ASSERT_TRUE(c->getSoundInstance().isActive());
    processStreamingCinemats(0.25f);
    processStreamingCinemats(0.25f);
    EXPECT_FLOAT_EQ(c->getCursor(), 0.5f);
    c->getSoundInstance().release();
}

// Cinematics whose frames the stream could never hold for play are refused
// at cue, so play answers at once instead of waiting for ever.
TEST_F(CinematPlayback, CinematicsPlayCouldNeverStartAreRefusedAtCue)
{
    CCinematBuilder big;
    big.elements.push_back({"camera", {}});
    SCinematBuildElement crowd;
    crowd.name = "crowd";
    for (int i = 0; i < 1300; ++i)
        crowd.parts.push_back({int32_t(i), i});
    big.elements.push_back(crowd);
    big.frameCount = 3;
    ASSERT_GT(2 * big.frameSize(), kStreamingCinematInputBufferSize);
    CCinematBuilder empty = movingCamera(0);
    empty.frameCount = 0;
    const struct {
        const char* name;
        const CCinematBuilder& file;
        const char* warning;
    } cases[] = {{"big", big, "do not fit"}, {"empty", empty, "no frames"}};
    for (const auto& k : cases)
        addFile(std::string("cinemats/") + k.name + ".cinemat", k.file.build());
    mountDisc();
    for (const auto& k : cases) {
        CStreamingCinemat* c = cached(k.name);
        ASSERT_NE(c, nullptr) << k.name;
        CWarningCapture warnings;
        EXPECT_FALSE(c->cue(0)) << k.name;
        EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Idle);
        EXPECT_FALSE(c->isStreamOpen());
        EXPECT_NE(warnings.text().find(k.warning), HostString::npos) << warnings.text();

        const std::string file = std::string(k.name) + ".cinemat";
        playStreamingCinemat(file.c_str(), -1);
        EXPECT_EQ(scriptError(), "Can't play cinemat '" + file + "'.  The cinemat was never cued.");
        EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Idle);
    }
}

// A "_cin" chunk's header is not checked against the file it streams from:
// a file that holds fewer frames than the chunk announces is refused at cue,
// so play does not wait for ever for frames past the file's end.
TEST_F(CinematPlayback, AFileShorterThanItsChunkHeaderIsRefusedAtCue)
{
    addFile("cinemats/short.cinemat", movingCamera(3).build());
    mountDisc();
    CCinematBuilder announced = movingCamera(3);
    announced.frameCount = 10;
    const HostBytes chunk = announced.buildHeader();
    CInStreamMemory data(chunk.data(), int(chunk.size()));
    CStreamingCinemat::packageHandler__cin(0, "short", data);
    CStreamingCinemat* c = findStreamingCinemat("short.cinemat");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->getFrameCount(), 10);

    for (const float at : {3.0f / 30.0f, 0.0f}) {
        CWarningCapture warnings;
        EXPECT_FALSE(c->cue(at)) << at;
        EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Idle);
        EXPECT_FALSE(c->isStreamOpen());
        EXPECT_NE(warnings.text().find("fewer frames"), HostString::npos) << warnings.text();
    }
    playStreamingCinemat("short.cinemat", -1);
    EXPECT_EQ(scriptError(), "Can't play cinemat 'short.cinemat'.  The cinemat was never cued.");
    EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Idle);
}

// The last frame has no successor: play takes it alone and shows it.
TEST_F(CinematPlayback, CueingAtTheDurationPlaysTheLastFrame)
{
    CStreamingCinemat* c = mounted("cam", movingCamera(5));
    ASSERT_NE(c, nullptr);
    cueStreamingCinemat("cam.cinemat", c->getDuration());
    EXPECT_EQ(scriptError(), "");
    EXPECT_EQ(c->getCursorFrame(), 4);
    c->play(true);
    EXPECT_EQ(c->getState(), CStreamingCinemat::eState_PlayingHeld);
    c->seekToCursor();
    c->apply();
    EXPECT_FLOAT_EQ(gRenderView->position.x, 2.0f);
}

TEST_F(CinematPlayback, ScriptCallsCheckTheirArguments)
{
    CCinematBuilder b = movingCamera(25, 25.0f);
    addFile("cinemats/clip.cinemat", b.build());
    mountDisc();

    const struct {
        const char* name;
        float position;
        const char* error;
    } cues[] = {
        {"nothing.cinemat", 0, "Can't cue cinemat 'nothing.cinemat'.  Cinemat wasn't cached."},
        {"clip", 0, "Can't cue cinemat 'clip'.  Cinemat wasn't cached."},  // the key has the extension
        {"clip.cinemat", -0.5f, "Can't cue cinemat 'clip.cinemat' - initialCursorPos -0.5 invalid."},
        {"clip.cinemat", 0.97f, "Can't cue cinemat 'clip.cinemat' - initialCursorPos 0.97 invalid."},
        {"clip.cinemat", 0.96f, ""},
    };
    CStreamingCinemat* c = cached("clip");
    ASSERT_NE(c, nullptr);
    for (const auto& k : cues) {
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        cueStreamingCinemat(k.name, k.position);
        EXPECT_EQ(scriptError(), k.error) << k.name << " " << k.position;
        EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, k.error[0] ? -10 : 0);
    }
    playStreamingCinemat("nothing.cinemat", -1);
    EXPECT_EQ(scriptError(), "Can't play cinemat 'nothing.cinemat'.  Cinemat wasn't cached.");

    // Duration and frame of 25 frames at 25 a second.
    SCinematCall duration("clip.cinemat");
    callCinematExport("float streamingCinematGetDuration(string cinematName)", duration.cells);
    EXPECT_FLOAT_EQ(duration.result(), 0.96f);
    const struct {
        float cursor, frame;
    } frames[] = {{-1.0f, 0}, {0.5f, 12.5f}, {0.98f, 24.5f}, {1.0f, 24}, {3.0f, 24}};
    for (const auto& k : frames) {
        c->setCursor(k.cursor);
        SCinematCall call("clip.cinemat");
        callCinematExport("float streamingCinematGetFrame(string cinematName)", call.cells);
        EXPECT_FLOAT_EQ(call.result(), k.frame) << k.cursor;
    }
    SCinematCall missing("other.cinemat");
    callCinematExport("float streamingCinematGetFrame(string cinematName)", missing.cells);
    EXPECT_EQ(missing.result(), 0.0f);

    c->setCursor(0.5f);
    SCinematCall restart("clip.cinemat", 0, false);
    callCinematExport("void restartStreamingCinemat(string cinematName)", restart.cells);
    EXPECT_EQ(c->getCursor(), 0.0f);
}

// A script stop puts the cursor just before the end; the next frame step
// reaches the end and stops the cinematic before another frame is applied.
TEST_F(CinematPlayback, AScriptStopEndsTheCinematicOnTheNextStep)
{
    CStreamingCinemat* c = mounted("cam", movingCamera(31));
    ASSERT_NE(c, nullptr);
    cueStreamingCinemat("cam.cinemat", 0);
    playStreamingCinemat("cam.cinemat", 0.25f);
    EXPECT_FLOAT_EQ(c->getCursor(), 0.25f) << "play moves the cursor after starting";

    SCinematCall playing("cam.cinemat");
    callCinematExport("bool isStreamingCinematPlaying(string cinematName)", playing.cells);
    EXPECT_EQ(playing.cells[0], 1u);

    SCinematCall stop("cam.cinemat", 0, false);
    callCinematExport("void stopStreamingCinemat(string cinematName)", stop.cells);
    EXPECT_NEAR(c->getCursor(), 1.0f - 0.001f, 1e-6f);
    EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Playing);
    processStreamingCinemats(0.01f);
    EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Idle);
    EXPECT_FLOAT_EQ(c->getCursor(), 1.0f);
    callCinematExport("bool isStreamingCinematPlaying(string cinematName)", playing.cells);
    EXPECT_EQ(playing.cells[0], 0u);
}

// Cueing a cinematic that is playing ends that play first: the view, its
// zoom and the actors are given back, so a later stop (or the level's end)
// does not leave them held by a cinematic that no longer plays.
TEST_F(CinematPlayback, CueingAPlayingCinematicGivesBackWhatThePlayTook)
{
    CCinematBuilder b = movingCamera(31);
    b.elements.push_back({"dancer", {}});
    for (SCinematBuildFrame& f : b.frames)
        f.elements.resize(2);
    CLevelName::set("stage");
    CCinematActor* dancer = addActor("Dancer");
    CStreamingCinemat* c = mounted("scene", b);
    ASSERT_NE(c, nullptr);
    const float zoomBefore = gRenderView->zoom;

    cueStreamingCinemat("scene.cinemat", 0);
    playStreamingCinemat("scene.cinemat", -1);
    applyStreamingCinemats();
    ASSERT_TRUE(gRenderView->cinematicCamera);
    ASSERT_FLOAT_EQ(gRenderView->zoom, 36.0f);

    cueStreamingCinemat("scene.cinemat", 0.5f);
    EXPECT_EQ(scriptError(), "");
    EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Cued);
    EXPECT_FALSE(gRenderView->cinematicCamera);
    EXPECT_FLOAT_EQ(gRenderView->zoom, zoomBefore);
    EXPECT_FALSE(dancer->actorFlags & kActorFlagCinematControl);
    EXPECT_EQ(CinematGlobals::streamBufferHeap->usedBlocks, 1) << "one read-ahead buffer, not two";

    // Played again and ended, the zoom found before the first play comes back.
    playStreamingCinemat("scene.cinemat", -1);
    applyStreamingCinemats();
    stopStreamingCinemats();
    EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Idle);
    EXPECT_FALSE(gRenderView->cinematicCamera);
    EXPECT_FLOAT_EQ(gRenderView->zoom, zoomBefore);
    EXPECT_FALSE(dancer->actorFlags & kActorFlagCinematControl);
}

// Names read before the level loaded are bound at cue; a name still not
// found is skipped with a warning and the rest plays.
TEST_F(CinematPlayback, ElementsReadBeforeTheLevelAreBoundAtCue)
{
    CCinematBuilder b = movingCamera(3);
    b.elements.push_back({"dancer", {}});
    b.elements.push_back({"ghost", {}});
    for (SCinematBuildFrame& f : b.frames) {
        f.elements.resize(3);
        f.elements[1].root.y = 7;
        f.elements[1].root.heading = angleUnits(90);
        f.elements[2].root.y = 9;
    }
    CStreamingCinemat* c = mounted("scene", b);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getElement(1).getType(), CStreamingCinemat::eElement_Unbound);
    EXPECT_EQ(c->getFrameSize(), b.frameSize());

    CLevelName::set("stage");
    CCinematActor* dancer = addActor("Dancer");
    CWarningCapture warnings;
    ASSERT_TRUE(c->cue(0));
    EXPECT_EQ(c->getElement(1).getType(), CStreamingCinemat::eElement_Actor);
    EXPECT_EQ(c->getElement(1).getActor(), dancer);
    EXPECT_EQ(c->getElement(2).getType(), CStreamingCinemat::eElement_Unbound);
    EXPECT_NE(warnings.text().find("ghost"), HostString::npos) << warnings.text();

    c->play(false);
    EXPECT_TRUE(dancer->actorFlags & kActorFlagCinematControl);
    applyStreamingCinemats();
    EXPECT_FLOAT_EQ(dancer->pos.y, 7.0f);
    EXPECT_NEAR(dancer->orient.heading, 3.14159265f / 2, 1e-4f);
    EXPECT_EQ(dancer->applied, 1);
    EXPECT_FALSE(dancer->lastApplied);
    c->stop();
    EXPECT_FALSE(dancer->actorFlags & kActorFlagCinematControl);
}

// A camera cut (a 2-unit jump) is shown without interpolation, and so is
// every other element of the cinematic that frame.
TEST_F(CinematPlayback, ACameraCutStopsInterpolationOfEveryElement)
{
    const struct {
        const char* what;
        float cameraJump;
        float actorX;
    } cases[] = {{"smooth", 0.5f, 0.25f}, {"cut", 2.0f, 0.0f}};
    CLevelName::set("stage");
    CCinematActor* prop = addActor("prop");
    for (const auto& k : cases) {
        CCinematBuilder b;
        b.elements.push_back({"camera", {}});
        b.elements.push_back({"prop", {}});
        b.frames.resize(2);
        for (SCinematBuildFrame& f : b.frames)
            f.elements.resize(2);
        b.frames[1].elements[0].root.x = k.cameraJump;
        b.frames[1].elements[1].root.x = 0.5f;
        const std::string name = std::string("cut_") + k.what;
        addFile("cinemats/" + name + ".cinemat", b.build());
    }
    mountDisc();
    for (const auto& k : cases) {
        const std::string name = std::string("cut_") + k.what;
        CStreamingCinemat* c = cached(name.c_str());
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(c->cue(0.5f / 30.0f));
        c->play(true);
        c->seekToCursor();
        c->apply();
        EXPECT_NEAR(prop->pos.x, k.actorX, 1e-5f) << k.what;
        c->stop();
    }
}

// The parts pose a skinned actor's bones: a wrong index hint is corrected
// by the bone's name hash, and a hash the skeleton lacks is skipped.
TEST_F(CinematPlayback, PartsPoseTheBonesTheirHashesName)
{
    CInstanceRig rig;
    rig.load();
    CDeformableModelInstance instance;
    instance.setModelPtr(&rig.model);
    const int hips = 1, spine = 2;
    const int32_t hipsHash = rig.skeleton.getBone(hips).nameHash;
    const int32_t spineHash = rig.skeleton.getBone(spine).nameHash;

    CCinematBuilder b;
    SCinematBuildElement actor;
    actor.name = "hero";
    actor.parts.push_back({hipsHash, 5});        // wrong hint
    actor.parts.push_back({0x7777777, 0});       // no such bone
    actor.parts.push_back({spineHash, spine});   // right hint
    b.elements.push_back(actor);
    b.frames.resize(2);
    for (SCinematBuildFrame& f : b.frames) {
        f.elements.resize(1);
        f.elements[0].root.z = 3;
        f.elements[0].parts.resize(3);
        f.elements[0].parts[0].y = 1.5f;
        f.elements[0].parts[2].y = 2.5f;
        f.elements[0].parts[2].heading = angleUnits(90);
    }
    addFile("cinemats/pose.cinemat", b.build());
    mountDisc();

    CLevelName::set("stage");
    CCinematActor* hero = addActor("hero");
    hero->instance = &instance;
    CStreamingCinemat* c = cached("pose");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getElement(0).getType(), CStreamingCinemat::eElement_SkinnedActor);
    ASSERT_TRUE(c->cue(0));
    CWarningCapture warnings;
    c->play(false);
    applyStreamingCinemats();
    EXPECT_EQ(c->getElement(0).getPart(0).boneIndexHint, hips);
    EXPECT_NEAR(instance.getBoneOrgInBodySpace(hips).y, 1.5f, 1e-4f);
    EXPECT_NEAR(instance.getBoneOrgInBodySpace(spine).y, 2.5f, 1e-4f);
    const CQuat turned = instance.calcBoneOrientInBodySpace(spine);
    const CQuat expected = euler2quat_L2P(CEulerAngles(0, 3.14159265f / 2, 0));
    EXPECT_NEAR(std::fabs(turned.w * expected.w + turned.x * expected.x + turned.y * expected.y +
                          turned.z * expected.z),
                1.0f, 1e-4f);
    EXPECT_NE(warnings.text().find("Cannot match cinemat bone"), HostString::npos) << warnings.text();
    EXPECT_FLOAT_EQ(hero->pos.z, 3.0f);
    c->stop();
    hero->instance = nullptr;
}

// The subtitles named like the sound step with the cursor.
TEST_F(CinematPlayback, SubtitlesNamedLikeTheSoundFollowTheCursor)
{
    SSubtitleSetBuild set;
    SSubtitleBuild line;
    line.text[0] = "Hello";
    line.start = 0.5f;
    line.end = 0.8f;
    set.subtitles.push_back(line);
    addFile("data/subtitle/intro_vo.subb", buildSubtitleSet(set));
    addFile("cinemats/cam.cinemat", movingCamera(31).build());
    mountDisc();
    CSubtitleCache::init();

    SCinematCall call("cam", 0);
    static char audio[] = "intro_vo";
    call.cells[2] = ptrToWord(audio);
    callCinematExport("bool cacheStreamingCinematAndAudio(string cinematName, string audioFileName)", call.cells);
    EXPECT_EQ(call.cells[0], 1u);
    CStreamingCinemat* c = findStreamingCinemat("cam.cinemat");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->getSound());
    ASSERT_NE(c->getSubtitles().set, nullptr);

    cueStreamingCinemat("cam.cinemat", 0);
    playStreamingCinemat("cam.cinemat", 0.6f);
    applyStreamingCinemats();
    float shown = 0;
    EXPECT_STREQ(c->getSubtitles().getCurrentText(&shown), "Hello");
    EXPECT_NEAR(shown, 0.3f, 1e-5f);

    // Stopped while its line shows, the cinematic takes the line off the
    // screen, and played again it shows it afresh.
    struct CLineRecorder : CGameBase {
        void setSubtitle(const char* text, float duration) override
        {
            line = text ? text : "(null)";
            ++calls;
        }
        std::string line;
        int calls = 0;
    };
    // The recorder is a second game base: its hook owner fills the actor
    // hooks on construction and empties them on destruction, which would
    // leave gGame's actor list without them (its tail then outlives a
    // removed last actor). The hooks and gGameBase are given back once the
    // recorder is gone.
    struct SGameBaseKeeper {
        ~SGameBaseKeeper()
        {
            gActorGameHooks = gameHooks;
            gActorSpawnHooks = spawnHooks;
            gActorNameLookup = nameLookup;
            gActorCollideHooks = collideHooks;
            gGameBase = game;
        }
        const SActorGameHooks gameHooks = gActorGameHooks;
        const SActorSpawnHooks spawnHooks = gActorSpawnHooks;
        const SActorNameLookup nameLookup = gActorNameLookup;
        const SActorCollideHooks collideHooks = gActorCollideHooks;
        CGameBase* const game = gGameBase;
    } keeper;
    CGameBase* saved = gGameBase;
    CLineRecorder recorder;
    gGameBase = &recorder;
    c->stop();
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_EQ(recorder.line, "");
    EXPECT_EQ(c->getSubtitles().getCurrentText(nullptr), nullptr);
    c->stop();
    EXPECT_EQ(recorder.calls, 1) << "nothing shown, nothing cleared";
    cueStreamingCinemat("cam.cinemat", 0);
    playStreamingCinemat("cam.cinemat", 0.6f);
    applyStreamingCinemats();
    EXPECT_EQ(recorder.line, "Hello");
    gGameBase = saved;
    resetStreamingCinematCache();
    CSubtitleCache::kill();
}

// The moving camera with header room mask 0x02 and a second element named
// after the stand-in breakable part.
CCinematBuilder cameraAndWindow()
{
    CCinematBuilder b = movingCamera(3);
    b.rooms[0] = 0x02;
    b.elements.push_back({"window", {}});
    for (SCinematBuildFrame& f : b.frames)
        f.elements.resize(2);
    return b;
}

// The room masks mark the rooms whose geometry the cinematic wants: the
// header's at cue, each frame's camera mask when applied; a zero byte
// leaves its eight rooms alone. Stop clears every flag. A breakable part
// binds by name and moves nothing. The level set answers through the
// world's seam, as the program installs it.
TEST_F(CinematPlayback, RoomMasksMarkTheLevelsRoomsAndBreakersBindByName)
{
    ASSERT_NE(gPortalSet, nullptr);
    SStandInRooms set(true);
    CRoom* const rooms = set.rooms;
    rooms[5].wantedByCinematic = 1;
    rooms[9].wantedByCinematic = 1;

    CLevelName::set("stage");
    CStreamingCinemat* c = mounted("rooms", cameraAndWindow());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getElement(1).getType(), CStreamingCinemat::eElement_Breaker);
    EXPECT_EQ(c->getElement(1).getBreaker(), 0);

    ASSERT_TRUE(c->cue(0));
    const uint8_t afterCue[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(rooms[i].wantedByCinematic, afterCue[i]) << "room " << i;
    c->play(false);
    EXPECT_EQ(gPortalSet->cinematicStreaming, 1);
    applyStreamingCinemats();  // the frames' camera mask is 0x05
    const uint8_t afterApply[10] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(rooms[i].wantedByCinematic, afterApply[i]) << "room " << i;
    c->stop();
    EXPECT_EQ(gPortalSet->cinematicStreaming, 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(rooms[i].wantedByCinematic, 0) << "room " << i;
}

// Without the world's seam the cinematic sees no level set: inside a level
// a breakable part's name is not found, so that cinematic does not cache,
// and the rooms' and the level's flags stay as they are through cue, play
// and stop.
TEST_F(CinematPlayback, WithoutTheWorldsSeamNoRoomOrBreakerIsTouched)
{
    ASSERT_NE(gPortalSet, nullptr);
    SStandInRooms set(false);
    set.rooms[5].wantedByCinematic = 1;
    gPortalSet->cinematicStreaming = 1;

    CLevelName::set("stage");
    addFile("cinemats/window.cinemat", cameraAndWindow().build());
    CCinematBuilder camera = movingCamera(3);
    camera.rooms[0] = 0x02;
    CStreamingCinemat* c = mounted("norooms", camera);
    EXPECT_FALSE(cacheStreamingCinemat("window"));
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->cue(0));
    c->play(false);
    applyStreamingCinemats();
    c->stop();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(set.rooms[i].wantedByCinematic, i == 5 ? 1 : 0) << "room " << i;
    EXPECT_EQ(gPortalSet->cinematicStreaming, 1);
}

// Restarted mid-play the cinematic shows its first frame again; ended, a
// restart only moves the cursor and play must be cued anew; unloaded or
// with its stream memory killed and set up again mid-play, it gives back
// the view and plays again afterwards.
TEST_F(CinematPlayback, RestartEndAndUnloadMidPlay)
{
    CStreamingCinemat* c = mounted("cam", movingCamera(31));
    ASSERT_NE(c, nullptr);
    cueStreamingCinemat("cam.cinemat", 0);
    playStreamingCinemat("cam.cinemat", -1);
    processStreamingCinemats(0.5f);
    applyStreamingCinemats();
    EXPECT_NEAR(gRenderView->position.x, 7.5f, 1e-3f);
    SCinematCall restart("cam.cinemat", 0, false);
    callCinematExport("void restartStreamingCinemat(string cinematName)", restart.cells);
    applyStreamingCinemats();
    EXPECT_FLOAT_EQ(gRenderView->position.x, 0.0f);

    processStreamingCinemats(5.0f);
    EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Idle);
    callCinematExport("void restartStreamingCinemat(string cinematName)", restart.cells);
    EXPECT_FALSE(c->isStreamOpen());
    playStreamingCinemat("cam.cinemat", -1);
    EXPECT_NE(scriptError(), "") << "an ended cinematic is cued before it plays again";
    VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
    EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Idle);

    // Stream memory killed and set up again mid-play (with the script
    // machine, as at a restart of the game: its exports go with it). Only
    // when this test owns the machine.
    if (ownMachine) {
        cueStreamingCinemat("cam.cinemat", 0);
        playStreamingCinemat("cam.cinemat", -1);
        ASSERT_TRUE(gRenderView->cinematicCamera);
        CinematGlobals::killClass();
        EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Idle);
        EXPECT_FALSE(gRenderView->cinematicCamera);
        VeskoVirtualMachine::kill();
        VeskoVirtualMachine::init();
        CinematGlobals::initClass();
    }
    cueStreamingCinemat("cam.cinemat", 0);
    playStreamingCinemat("cam.cinemat", -1);
    EXPECT_EQ(scriptError(), "");
    processStreamingCinemats(0.5f);
    applyStreamingCinemats();
    EXPECT_NEAR(gRenderView->position.x, 7.5f, 1e-3f);

    // Unloaded mid-play: the view comes back and the name is gone.
    resetStreamingCinematCache();
    EXPECT_FALSE(gRenderView->cinematicCamera);
    EXPECT_EQ(findStreamingCinemat("cam.cinemat"), nullptr);
    processStreamingCinemats(0.1f);
    applyStreamingCinemats();
    EXPECT_EQ(CinematGlobals::streamBufferHeap->usedBlocks, 0);
}

// A cinematic cued twice before it plays starts its sound once more at the
// second cue: the first start is stopped, so that only one voice plays and
// the stop at the end silences the cinematic.
TEST_F(CinematPlayback, CueingACuedCinematicAgainKeepsOneSoundPlaying)
{
    AXControlSetClock(AX_CLOCK_MANUAL);
    installGameSoundServices();
    ASSERT_TRUE(gSoundBase->init("Tarn", false));
    HostBytes chunk = CBankBuilder::packageContent(toneEventBank(0x5A5C, {"Score"}, 32000 * 4));
    CInStreamMemory bank(chunk.data(), int(chunk.size()));
    ASSERT_TRUE(gSound->loadBank("Tones", bank));
    const auto render = [] {
        for (int i = 0; i < 40; ++i) {
            SND::SoundEngine::RenderAudio();
            AXControlTick(1);
        }
    };

    CStreamingCinemat* c = mounted("cam", movingCamera(61));
    ASSERT_NE(c, nullptr);
    c->getSound().cache("Score", true);
    ASSERT_TRUE(c->getSound());
    cueStreamingCinemat("cam.cinemat", 0);
    const uint32_t first = c->getSoundInstance().getPlayingID();
    ASSERT_NE(first, 0u);
    render();
    EXPECT_EQ(AXControlRunningVoices(), 1u);

    cueStreamingCinemat("cam.cinemat", 0.5f);
    EXPECT_EQ(scriptError(), "");
    const uint32_t second = c->getSoundInstance().getPlayingID();
    EXPECT_NE(second, first);
    render();
    EXPECT_EQ(AXControlRunningVoices(), 1u) << "the first cue's sound no longer plays";

    playStreamingCinemat("cam.cinemat", -1);
    EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Playing);
    c->stop();
    render();
    EXPECT_EQ(AXControlRunningVoices(), 0u) << "stopped, the cinematic leaves no sound playing";

    c->getSound().release();
    gSoundBase->kill();
    AXControlOutputNone();
    AXControlSetClock(AX_CLOCK_DEFAULT);
}

}  // namespace
