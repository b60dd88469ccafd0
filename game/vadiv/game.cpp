#include "game/vadiv/game.h"
#include "engine/render/tagged_text.h"
#include "engine/actors/bone_sim_actor.h"
#include "engine/actors/camera_path_actor.h"
#include "engine/actors/waypoint.h"
#include "engine/actors/wind_actor.h"
#include "engine/physics/joint_desc.h"
#include "game/actors/actor_classes.h"
#include "game/vadiv/game_actor_services.h"
#include "game/actors/character.h"
#include "game/actors/cinemat_character_events.h"
#include "game/vadiv/game_cinematic.h"
#include "game/vadiv/game_views.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/physics_joint_exports.h"
#include "game/vadiv/physobj_actor.h"
#include "game/vadiv/seam_list.h"
#include "game/vadiv/session_data.h"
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
#include "engine/platform/gtfo.h"
#include "engine/platform/rezuv.h"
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
#include "engine/world/portal_light.h"
#include "engine/world/portal_set.h"
#include "engine/world/portal_set_draw.h"
#include "engine/world/portal_set_services.h"
#include "engine/world/portal_visibility.h"
#include "engine/world/portbsp.h"
#include "engine/world/streaming.h"
#include "engine/script/timefactor_exports.h"

#include <cstdio>

CGame gGame;
OSThread* gWiiLoadingThread = nullptr;
bool (*gSaveInProgressHook)() = nullptr;

namespace {

const int kControllerPorts = 4;
// The game's own special textures (post-processing's two targets).
const int kGameSpecialTextureSize = 256;

}  // namespace

CGame::CGame() : mFrameLimit(-1), mFramesRun(0) {}

CGame::~CGame() {}

void installGameConsoleHooks()
{
    installConsoleHooks();
    gConsoleScreenHooks.loadingThread = [] { return static_cast<void*>(gWiiLoadingThread); };
}

void installGameSoundServices()
{
    installSoundLayerServices();
    installSoundVoiceSystems();
    installSoundPositionRepository();
    installSoundMusicSystems();
}

bool CGame::canReset()
{
    return !(gSaveInProgressHook && gSaveInProgressHook());
}

bool CGame::init()
{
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
    gVideoHooks.getChannelVolume = [](int channel) { return gSound ? gSound->getCurrentChannelVolume(channel) : 1.0f; };
    installParticleFx();
    gQuintaraGameHooks.isDisplayListInUse = [] { return static_cast<CGame*>(gGameBase)->isDisplayListInUse(); };
    installWorldVisibilityServices();
    installWorldDrawServices();
    installWorldSetServices();
    installWorldStreamingServices();
    installWindServices();
    installCameraPathServices();
    installActorGameShellHooks();
    installWorldBspServices();
    registerWaterTweakables();
    installGameSoundServices();
    installGameFontHooks();
    defaultControls();
    for (int port = 0; port < kControllerPorts; ++port)
        setPlayerPhysicalControllerPort(port, port);
    printRevisionInfo(gOutStreamDebug);
    initLowLevelSystems();
    initTexture(kTextureTableSize);
    FastString acceleratorError;
    if (!CMini3D::setAcceleration(acceleratorError))
        GTFO("%s", (const char*)acceleratorError);
    initFileSystem();
    char messageFile[kMaxPathLength];
    std::snprintf(messageFile, sizeof messageFile, kMessageFileFormat, getLanguageCode(getCurrentLanguage()));
    initMessage(messageFile);
    CGameBase::init();
    initLowLevelControls();
    resetControls();
    installController(getPlayerPhysicalControllerPort(0));
    // A sound engine that cannot start leaves the game running silent.
    gSoundBase->init("Tarn", false);
    gQuintara->init();
    registerClasses();
    initColorCurves();
    CMaterialCache::init();
    cachePostProcessTextures();
    gPostProcessFx->initDebugInfo();
    CPersistData::initDebugInfo();
    for (CPersistData* player : gPersistentData)
        player->init();
    gSessionData->init();
    gGVars->loadIni();
    // The default mappings win over anything the tweak file touched.
    installController(getPlayerPhysicalControllerPort(0));
    defaultControls();
    checkProgramSeams();
    return true;
}

void CGame::registerClasses()
{
    CEntity::initClass(gActorClassRegistry);
    ActorBaseGlobals::initClass();
    VeskoGlobals::initClass();
    TimefactGlobals::initClass();
    SoundGlobals::initClass();
    CinematGlobals::initClass();
    CActorBase::initClass(gActorClassRegistry);
    CActor::initClass(gActorClassRegistry);
    registerActorClasses(gActorClassRegistry);
    initCinematClasses();
    CActorGroup::initClass();
    GameBaseGlobals::initClass();
    CMaterialSystem::initClass();
    CEditorTools::initClass();
    WaveformControlGlobals::initClass();
    TaggedTextGlobals::initClass();
    SWaveformControl::initClass();
    CSkyBox::initClass();
    CPostProcessFx::initClass();
    ColorCurvesGlobals::initClass();
    CColorCurvesManager::initClass();
    ColorCurvesHDRGlobals::initClass();
    CColorCurvesHDRManager::initClass();
    PortalGlobals::initClass();
    CPortalLight::initClass();
    ParticleFxGlobals::initClass();
    CPhysicsObject::initClass(gActorClassRegistry);
    CMirror::initClass(gActorClassRegistry);
    CMirrorGizmo::initClass(gActorClassRegistry);
    CRTTGizmo::initClass(gActorClassRegistry);
    CVideoToTexture::initClass(gActorClassRegistry);
    CVideoToTextureGizmo::initClass(gActorClassRegistry);
    CLiteBulb::initClass(gActorClassRegistry);
    CLiteBulbFast::initClass(gActorClassRegistry);
    PhysicsJointGlobals::initClass();
    SJointData::initClass();
    CNetworkStateMachine::initClass(gActorClassRegistry);
    CDemoNetworkStateMachine::initClass(gActorClassRegistry);
}

void CGame::createSpecialTextures()
{
    CMini3D::freeSpecialTextures();
    gSpecialTextures.renderTextureCount = 0;
    gSpecialTextures.renderCubeMapCount = gSpecialTextures.shadowMapCount = 0;
    gSpecialTextures.shadowCubeMapCount = gSpecialTextures.extraCount = gSpecialTextures.extra2Count = 0;
    addSpecialTexture(kGameSpecialTextureSize, kGameSpecialTextureSize);
    addSpecialTexture(kGameSpecialTextureSize, kGameSpecialTextureSize);
    if (getLevelName()[0]) {
        gMirrorGizmoManager->setupSpecialTextures();
        gRTTGizmoManager->setupSpecialTextures();
        gVideoToTextureGizmoManager->setupSpecialTextures();
    }
    CGameBase::createSpecialTextures();
}

void CGame::kill()
{
    unloadEverything();
    for (CPersistData* player : gPersistentData)
        player->kill();
    gSessionData->kill();
    killColorCurves();
    gQuintara->kill();
    gSoundBase->kill();
    CGameBase::kill();
    killDebugPrimServices();
    CinematGlobals::killClass();
    if (gUsePods)
        gPod->kill();
    CMini3D::restoreVideoMode();
    killLowLevelSystems();
}

int mainProgram(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    CGameBase* game = gGameBase;
    if (!game || !game->init())
        return 0;
    game->run();
    game->kill();
    return 1;
}
