/*
 * Owns the life of the game process: mainProgram calls init on the object behind gGameBase, and
 * when that succeeds, run and then kill. init first fills the program's seams, hook tables through
 * which libraries call each other, then starts the low-level systems, graphics, files, base,
 * screens, sound, tweakables and saved data in a fixed order. kill unloads the level while
 * everything still works, shuts the systems down, and empties the seams near its end. The
 * special-texture table is rebuilt separately, at start-up and again for levels.
 */
#include "game/vadiv/game.h"
#include "game/vadiv/game_view.h"
#include "game/vadiv/game_ui_services.h"
#include "engine/render/tagged_text.h"
#include "engine/actors/bone_sim_actor.h"
#include "engine/actors/camera_path_actor.h"
#include "engine/actors/conbelt.h"
#include "engine/actors/waypoint.h"
#include "engine/actors/wind_actor.h"
#include "engine/physics/joint_desc.h"
#include "game/actors/character_script.h"
#include "game/actors/actor_classes.h"
#include "game/actors/ai_controller.h"
#include "game/vadiv/game_actor_services.h"
#include "game/actors/character.h"
#include "game/actors/cinemat_character_events.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/overlay.h"
#include "game/ui/quitflag.h"
#include "game/ui/scaleform.h"
#include "game/vadiv/dialog_system.h"
#include "game/vadiv/game_cinematic.h"
#include "game/vadiv/game_classes.h"
#include "game/vadiv/save_game.h"
#include "game/vadiv/startup_thread.h"
#include "game/vadiv/game_views.h"
#include "game/vadiv/metronome.h"
#include "game/ui/run_progress.h"
#include "engine/entity/damage_info.h"
#include "game/vadiv/game_globals.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/song_move_block.h"
#include "game/vadiv/vadiv_game.h"
#include "game/vadiv/vadiv_video_gizmo.h"
#include "game/vadiv/crowd_manager.h"
#include "game/vadiv/dancer.h"
#include "game/vadiv/debug_lyrics_display.h"
#include "game/vadiv/dancer_companions.h"
#include "game/vadiv/hot_streak_props.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/physics_joint_exports.h"
#include "engine/actors/physics_object.h"
#include "game/vadiv/seam_list.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/stage_floor.h"
#include "game/vadiv/stage_lights.h"
#include "sound/music/snd_music_engine.h"
#include "sound/objects/snd_position_repository.h"
#include "sound/objects/snd_voice_install.h"
#include "sound/hsound.h"
#include "sound/sound_engine.h"
#include "sound/sound_services.h"

#include "engine/anim/character_base.h"
#include "engine/anim/character_info.h"
#include "engine/anim/instance_services.h"
#include "engine/anim/instance_query_services.h"
#include "engine/anim/skeletal_cache.h"
#include "engine/anim/skeletal_sim_file.h"
#include "engine/anim/cinemat.h"
#include "engine/anim/streaming_cinemat.h"
#include "engine/core/newmsg.h"
#include "engine/core/vartable.h"
#include "engine/entity/actor.h"
#include "engine/entity/actorbase.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_handle.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/dosio.h"
#include "engine/file/pod.h"
#include "engine/file/qmstream_sinks.h"
#include "engine/game/actorgroup.h"
#include "engine/game/demonetstate.h"
#include "engine/game/editortools.h"
#include "engine/game/gamebase_console.h"
#include "engine/game/gamebase_exports.h"
#include "engine/platform/consolescreen_hooks.h"
#include "engine/platform/controller.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/strapscreens.h"
#include "engine/game/keys.h"
#include "engine/anim/skeletal_animation.h"
#include "engine/platform/rezuv.h"
#include "engine/render/base_view.h"
#include "engine/render/color_curves.h"
#include "engine/fx/particle_fx.h"
#include "engine/render/actor_render_services.h"
#include "engine/render/water.h"
#include "engine/render/display_list_prim.h"
#include "engine/render/litebulb.h"
#include "engine/render/litebulbfast.h"
#include "engine/render/mirror.h"
#include "engine/render/mirror_gizmo.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/post_process.h"
#include "engine/render/render_services.h"
#include "engine/render/view_services.h"
#include "engine/render/video_hooks.h"
#include "engine/render/video_services.h"
#include "engine/render/renderapi.h"
#include "engine/render/rtt_gizmo.h"
#include "engine/render/video_to_texture.h"
#include "engine/render/video_to_texture_gizmo.h"
#include "engine/render/skybox.h"
#include "engine/render/texture.h"
#include "engine/render/waveform.h"
#include "engine/render/wiirend.h"
#include "engine/script/script_globals.h"
#include "engine/world/breaker.h"
#include "engine/world/cinemat_services.h"
#include "engine/world/navmesh.h"
#include "engine/world/portal_light.h"
#include "engine/world/portal_set.h"
#include "engine/world/portal_set_draw.h"
#include "engine/world/portal_set_services.h"
#include "engine/world/portal_visibility.h"
#include "engine/world/set_display_list.h"
#include "engine/world/portbsp.h"
#include "engine/world/streaming.h"
#include "engine/world/world_collision.h"
#include "engine/script/timefactor_exports.h"

#include <cstdio>

// The installed display-list hook casts gGameBase to CGame without a check, so gGameBase must
// point at a CGame whenever that hook can be called.
CGame gGame;
// gShowOAPath lives with the obstacle grid that reads it (game/actors).
bool renderAndSimulateInParallel = false;
const char* const szStrapReminderDirectory = "ui\\Panel\\Strap_Reminder\\";
std::atomic<OSThread*> gWiiLoadingThread{nullptr};

namespace {

// init gives each player the port of the same number: player 0 on port 0, up to player 3 on port
// 3.
const int kControllerPorts = 4;
// The shader register split the game renders with.
const int kShaderGPRSplit = 32;
// The Flash kit's two static blocks: 9 MB of MEM1 and 10 MB of MEM2.
const unsigned kFlashMem1Block = 0x900000;
const unsigned kFlashMem2Block = 0xA00000;
// The game's own special textures (post-processing's two targets).
const int kGameSpecialTextureSize = 256;

}  // namespace

// A limit of -1 never counts as reached, because frameLimitReached first asks for a limit of at
// least 0. A limit of 0 is reached at once, since 0 frames run already satisfies 0 >= 0.
CGame::CGame() : mFrameLimit(-1), mFramesRun(0) {}

CGame::~CGame() {}

void installGameConsoleHooks()
{
    installConsoleHooks();
    // The lambda loads the atomic at each call instead of keeping a pointer, so the hook follows
    // the loading thread as it starts and ends, and answers null while there is none.
    gConsoleScreenHooks.loadingThread = [] { return static_cast<void*>(gWiiLoadingThread.load()); };
}

void uninstallGameConsoleHooks()
{
    // The entry added on top of the console library's own hooks goes first, then the library's,
    // the reverse of the install.
    gConsoleScreenHooks.loadingThread = nullptr;
    uninstallConsoleHooks();
}

void installGameSoundServices()
{
    // The sound layer's seams go in before the voices, positions and music, and come out last. A
    // further sound system needs a line here and one at the mirrored place in
    // uninstallGameSoundServices.
    installSoundLayerServices();
    installSoundVoiceSystems();
    installSoundPositionRepository();
    installSoundMusicSystems();
}

void uninstallGameSoundServices()
{
    uninstallSoundMusicSystems();
    uninstallSoundPositionRepository();
    uninstallSoundVoiceSystems();
    uninstallSoundLayerServices();
}

namespace {

// The game object's own answers: the videos' channel volume and whether the
// effects may touch the display list.
void installGameShellHooks()
{
    // Without a sound object each channel answers 1.0. The test runs at each call, so the hook may
    // be installed before sound exists and stay in place after it has gone.
    gVideoHooks.getChannelVolume = [](int channel) { return gSound ? gSound->getCurrentChannelVolume(channel) : 1.0f; };
    gQuintaraGameHooks.isDisplayListInUse = [] { return static_cast<CGame*>(gGameBase)->isDisplayListInUse(); };
}

void uninstallGameShellHooks()
{
    // After this both entries are null until the next install, so they stay filled until the other
    // systems have been shut down.
    gQuintaraGameHooks.isDisplayListInUse = nullptr;
    gVideoHooks.getChannelVolume = nullptr;
}

}  // namespace

// Every seam the program's libraries fill, each by the library that
// implements it; uninstallProgramSeams empties them in mirror order.
void installProgramSeams()
{
    // The console hooks are first in here and last out in uninstallProgramSeams; the UI services
    // are last in and first out. Each install has exactly one uninstall at the mirrored position,
    // so a new pair must be added to both lists, or a later start-up in the same process would
    // begin with a seam left filled.
    installGameConsoleHooks();
    installGamePhysicsServices();
    installSkeletalSystem();
    installCharacterInfoServices();
    installStreamingCinemats();
    installSkeletalSimFileCache();
    installLevelCinemats();
    installModelInstanceServices();
    installModelInstanceQueryServices();
    installGamePhysicsHooks();
    installRenderServices();
    installDebugPrimServices();
    installActorRenderServices();
    installPostProcessServices();
    installViewServices();
    installGameViewServices();
    installGameCinematicServices();
    installVideoServices();
    installColorCurveServices();
    installGameShellHooks();
    installParticleFx();
    installWorldVisibilityServices();
    installWorldDrawServices();
    installWorldSetServices();
    installWorldNavigationServices();
    installWorldStreamingServices();
    installWorldCinematServices();
    installWindServices();
    installWorldWindServices();
    installCameraPathServices();
    installConveyorServices();
    installCharacterServices();
    installCharacterViewServices();
    installActorGameShellHooks();
    installWorldBspServices();
    installWorldCollisionServices();
    installGameSoundServices();
    installGameFontHooks();
    installScaleformServices();
    installUIGameServices();
}

void uninstallProgramSeams()
{
    // Runs near the end of kill, because the shut-down of the systems before it may still call
    // through these entries.
    uninstallUIGameServices();
    uninstallScaleformServices();
    uninstallGameFontHooks();
    uninstallGameSoundServices();
    uninstallWorldCollisionServices();
    uninstallWorldBspServices();
    uninstallActorGameShellHooks();
    uninstallCharacterViewServices();
    uninstallCharacterServices();
    uninstallConveyorServices();
    uninstallCameraPathServices();
    uninstallWorldWindServices();
    uninstallWindServices();
    uninstallWorldCinematServices();
    uninstallWorldStreamingServices();
    uninstallWorldNavigationServices();
    uninstallWorldSetServices();
    uninstallWorldDrawServices();
    uninstallWorldVisibilityServices();
    uninstallParticleFx();
    uninstallGameShellHooks();
    uninstallColorCurveServices();
    uninstallVideoServices();
    uninstallGameCinematicServices();
    uninstallGameViewServices();
    uninstallViewServices();
    uninstallPostProcessServices();
    uninstallActorRenderServices();
    uninstallDebugPrimServices();
    uninstallRenderServices();
    uninstallGamePhysicsHooks();
    uninstallModelInstanceQueryServices();
    uninstallModelInstanceServices();
    uninstallLevelCinemats();
    uninstallSkeletalSimFileCache();
    uninstallStreamingCinemats();
    uninstallCharacterInfoServices();
    uninstallSkeletalSystem();
    uninstallGamePhysicsServices();
    uninstallGameConsoleHooks();
}

bool CGame::canReset()
{
    // With no save manager there is nothing to wait for, so the answer is true. It turns false
    // just while an existing manager reports a save in progress, since a restart then could cut
    // the write short.
    return !(gSaveGameManager && gSaveGameManager->isSaveInProgress());
}

bool CGame::init()
{
    // The seams the program's own libraries fill, before anything starts.
    installProgramSeams();

    // Sets the mappings early so that the controls have a valid table during start-up; they are
    // set a second time once the tweak file has been read.
    defaultControls();
    for (int port = 0; port < kControllerPorts; ++port)
        setPlayerPhysicalControllerPort(port, port);
    printRevisionInfo(gOutStreamDebug);
    initLowLevelSystems();
    initTexture(kTextureTableSize);
    FastString acceleratorError;
    // A graphics back end that cannot start is fatal: GTFO gets the reason text that
    // setAcceleration filled in.
    if (!CMini3D::setAcceleration(acceleratorError))
        GTFO("%s\n", (const char*)acceleratorError);
    // Comes before the message table, which is loaded from a file whose name is built from the
    // console language's code.
    initFileSystem();
    char messageFile[kMaxPathLength];
    std::snprintf(messageFile, sizeof messageFile, kMessageFileFormat, getLanguageCode(getCurrentLanguage()));
    initMessage(messageFile);
    CMini3D::setShaderGPRAllocation(kShaderGPRSplit);
    // The qualified call runs the base's own start-up; a plain init() here would call this
    // override again without end.
    CGameBase::init();
    mDevCheat[0] = mDevCheat[1] = false;
    initLowLevelControls();
    resetControls();
    installController(getPlayerPhysicalControllerPort(0));
    gController[0].setPointerOn(false);
    runProgress("strap reminder");
    renderWiiStrapScreens(szStrapReminderDirectory, false, true);
    // From here the start-up thread keeps the disc polled.
    startStartupThread();
    CScaleformGFx::init(kFlashMem1Block, kFlashMem2Block);
    stepStartupThread();
    // Notes the time the picture appeared. holdLegalScreen later waits until it has shown for 4.5
    // s, so the rest of init counts towards that wait: if the remaining steps take 3 s, 1.5 s are
    // left to hold.
    DisplayLegalScreen();
    stepStartupThread();
    initFonts();
    gpDialogSystem->init();
    // A sound engine that cannot start leaves the game running silent.
    gSoundBase->init("Tarn", false);
    stepStartupThread();
    // The tweakables registered here and in the next call are in the table before loadIni reads
    // the tweak file further down. A variable the file should be able to set has to be registered
    // ahead of that call.
    initDebugInfo();
    gGVars->insert("Base AI", "Show OA path", &gShowOAPath, eGlobalVarType_Bool, 1.0f, 1.0f, 0.0f, false,
                   eUnitDimension_None, nullptr);
    gPortalSet->init();
    gOverlay->init();
    gQuintara->init();
    gMenuController->setupMenus();
    stepStartupThread();
    registerClasses();
    stepStartupThread();
    for (CPersistData* player : gPersistentData)
        player->init();
    gSessionData->init();
    gSaveGameManager->init();
    gGVars->loadIni();
    // The default mappings win over anything the tweak file touched.
    installController(getPlayerPhysicalControllerPort(0));
    defaultControls();
    gAllowEditorMouseAndKeyboardInput = true;
    initColorCurves();
    createSpecialTextures();
    CMaterialCache::init();
    // The handle factory is optional here; without one the adoption of its initial range is
    // skipped and start-up goes on.
    if (CEntityHandleBase::hasFactory())
        CEntityHandleBase::getFactory()->adoptInitialRange();
    // The screen's own textures (white, black, post-processing's, the stock
    // materials): the frames draw with them before any level is prepared.
    CMini3D::cache2DTextures();
    stepStartupThread();
    checkProgramSeams();
    return true;
}

void CGame::initDebugInfo()
{
    // The table is given addresses, not values, so each variable registered in this method must
    // outlive its entry. This one is a member, which lasts as long as the game object.
    gGVars->insertBool("Rendering", "Limit FPS", &m_bLimitFps);
    gGVars->insert("Rendering", "Render in parallel with simulation", &renderAndSimulateInParallel,
                   eGlobalVarType_Bool, 1.0f, 1.0f, 0.0f, false, eUnitDimension_None, nullptr);
    gGVars->insertInt("Rendering", "Render diffuse maps", &gDiffuseMapFlag, 0, 1, 1);
    gGVars->insertInt("Rendering", "Render spec maps", &gSpecMapFlag, 0, 1, 1);
    gGVars->insertInt("Rendering", "Render bump maps", &gBumpMapFlag, 0, 1, 1);
    const struct {
        const char* name;
        bool* value;
    } switches[] = {
        {"Render set", &gRenderSet},
        {"Render actors", &gRenderActors},
        {"Render opaque set", &gRenderOpaqueSet},
        {"Render late pass", &gRenderLatePass},
        {"Render transparent set", &gRenderTransparentSet},
        {"Render light mapped set", &gRenderLightMappedSetGeometry},
        {"Render vertex lit set", &gRenderVertexLitSetGeometry},
        {"Render dynamic lights on set", &gRenderDynamicLightsOnSetGeometry},
        {"Render set shadows", &gRenderSetShadows},
        {"Render actor shadows", &gRenderActorShadows},
        {"Debug shadow maps", &gDebugShadowMapsEnable},
    };
    // The array vanishes when the method returns, but the table is passed just the name and flag
    // pointers, which refer to string literals and to flags defined outside this method.
    for (const auto& s : switches)
        gGVars->insertBool("Rendering", s.name, s.value);
    registerWaterTweakables();
    gGVars->insertBool("Rendering", "Render post process fx", &gRenderPostProcessFX);
    gGVars->insertBool("Rendering", "Render motion blur", &gUseMotionBlur);
    // The collision debug view: the views ask their display lists for the
    // rooms' collision trees instead of the set's geometry.
    gGVars->insertBool("Rendering", "Render collision geometry", &gRenderCollisionGeometry);
    gGVars->insertBool("Profile", "Render performance meters", &renderPerformanceMeterFlag);
    gPostProcessFx->initDebugInfo();
    debugAI();
    // init calls this method before it calls gSaveGameManager->init and the players' init, so
    // neither this step nor the next may depend on state those calls prepare.
    gSaveGameManager->setupDebugTweaks();
    CPersistData::initDebugInfo();
}

void CGame::registerClasses()
{
    registerGameClasses();
}

void CGame::unregisterClasses()
{
    unregisterGameClasses();
}

void CGame::createSpecialTextures()
{
    // Frees the old textures while the counts still describe them. Clearing the counts first would
    // lose track of what there was to free.
    CMini3D::freeSpecialTextures();
    // Every count restarts at zero because the table is rebuilt whole; otherwise the entries of an
    // earlier build would still be counted beside the new ones.
    gSpecialTextures.renderTextureCount = 0;
    gSpecialTextures.renderCubeMapCount = gSpecialTextures.shadowMapCount = 0;
    gSpecialTextures.shadowCubeMapCount = gSpecialTextures.extraCount = gSpecialTextures.extra2Count = 0;
    // The game's own two requests go in first, so their place in the table does not depend on how
    // many textures a level's gizmos ask for.
    addSpecialTexture(kGameSpecialTextureSize, kGameSpecialTextureSize);
    addSpecialTexture(kGameSpecialTextureSize, kGameSpecialTextureSize);
    // An empty level name means no level, and the gizmo managers are not asked. The table then
    // holds the game's two requests and whatever the base adds.
    if (getLevelName()[0]) {
        gMirrorGizmoManager->setupSpecialTextures();
        gRTTGizmoManager->setupSpecialTextures();
        gVideoToTextureGizmoManager->setupSpecialTextures();
    }
    // Has to stay last: the base has the renderer create the textures from the finished table, so
    // a request added after it would miss this build.
    CGameBase::createSpecialTextures();
}

void CGame::kill()
{
    // Comes first because unloading a level still needs the registered classes, the file system,
    // sound and the renderer, all of which go away below.
    unloadEverything();
    // The last level's fade, messages and lights go with it, so that a
    // later start-up in this process opens on a clear screen.
    resetScreenFade();
    resetMessages();
    resetLights();
    // run stops the start-up thread; when it never got that far (an
    // automation exit), the thread must not poll on into the shut-down.
    if (loadThreadActive)
        stopLoadingThread();
    gpDialogSystem->kill();
    gMenuController->kill();
    for (CPersistData* player : gPersistentData)
        player->kill();
    gSessionData->kill();
    gSaveGameManager->kill();
    // Waits until the level's objects are unloaded, so that no class leaves the registry while its
    // actors still exist.
    unregisterClasses();
    gQuintara->kill();
    gPortalSet->kill();
    gOverlay->kill();
    killFonts();
    CGameBase::kill();
    // Not a strict mirror of init: sound was started after the base, yet it stays up until the
    // base has shut down. Keep that in mind before moving either call.
    gSoundBase->kill();
    killColorCurves();
    CinematGlobals::killClass();
    killTexture();
    killFileSystem();
    CMini3D::restoreVideoMode();
    killLowLevelSystems();
    // Must follow the last system's shut-down. The next init fills the seams again as its first
    // step, so a second run in the same process starts from empty entries.
    uninstallProgramSeams();
    // The menus' quit request ended this run; a later start-up in this
    // process starts without it (it would stop its videos and level loads).
    gQuitFlag = 0;
}

int mainProgram(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    CGameBase* game = gGameBase;
    // A missing game object and a failed init both end in 0, and kill is not called then, so an
    // init that returns false has to clean up after itself. CGame::init treats its own failures as
    // fatal and returns true.
    if (!game || !game->init())
        return 0;
    game->run();
    game->kill();
    // 1 stands for success here, the opposite of a process exit code, so a caller must translate
    // it before handing it to the system.
    return 1;
}
