// registerGameClasses and CGame::InitClass_ProjectSpecific (see
// game_classes.h).
#include "game/vadiv/game_classes.h"

#include "engine/actors/physics_object.h"
#include "engine/actors/physics_object_base.h"
#include "engine/anim/skeletal_animation.h"
#include "engine/anim/streaming_cinemat.h"
#include "engine/entity/actor.h"
#include "engine/entity/actorbase.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_registry.h"
#include "engine/fx/particle_fx.h"
#include "engine/game/actorgroup.h"
#include "engine/game/demonetstate.h"
#include "engine/game/editortools.h"
#include "engine/game/gamebase_exports.h"
#include "engine/game/netstate.h"
#include "engine/physics/joint_desc.h"
#include "engine/render/color_curves.h"
#include "engine/render/litebulb.h"
#include "engine/render/litebulbfast.h"
#include "engine/render/mirror.h"
#include "engine/render/mirror_gizmo.h"
#include "engine/render/post_process.h"
#include "engine/render/rtt_gizmo.h"
#include "engine/render/skybox.h"
#include "engine/render/tagged_text.h"
#include "engine/render/video_to_texture.h"
#include "engine/render/video_to_texture_gizmo.h"
#include "engine/render/waveform.h"
#include "engine/script/script_globals.h"
#include "engine/script/timefactor_exports.h"
#include "engine/world/breaker.h"
#include "engine/world/navmesh.h"
#include "engine/world/portal_light.h"
#include "engine/world/portal_set.h"
#include "game/actors/actor_classes.h"
#include "game/actors/ai_controller.h"
#include "game/actors/character_script.h"
#include "game/actors/cinemat_character_events.h"
#include "game/actors/script_walk_info.h"
#include "game/ui/overlay.h"
#include "game/vadiv/crowd_manager.h"
#include "game/vadiv/dancer.h"
#include "game/vadiv/dancer_base.h"
#include "game/vadiv/dancer_companions.h"
#include "game/vadiv/debug_lyrics_display.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_globals.h"
#include "game/vadiv/game_view.h"
#include "game/vadiv/hot_streak_props.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/physics_joint_exports.h"
#include "game/vadiv/song_move_block.h"
#include "game/vadiv/stage_floor.h"
#include "game/vadiv/stage_lights.h"
#include "game/vadiv/vadiv_game.h"
#include "game/vadiv/vadiv_video_gizmo.h"
#include "sound/hsound.h"

namespace {

// The class-flag bit the game sets on the engine classes it builds on.
const int32_t kGameMarkedClassFlag = 2;

}  // namespace

// Registration runs in stages: the entity and network roots, the script globals and script types,
// the actor classes, the view and renderer classes, the cinematic and animation systems, and last
// the game's own classes. A new class belongs in the stage that already has its parent and the
// script types its methods name.
void registerGameClasses()
{
    // The entity class opens the list and is the last one killed in unregisterGameClasses, so it
    // is there for as long as other classes are registered.
    CEntity::initClass(gActorClassRegistry);
    CNetworkStateMachine::initClass(gActorClassRegistry);
    // Script globals.
    ActorBaseGlobals::initClass();
    CinematGlobals::initClass();
    VeskoGlobals::initClass();
    ParticleFxGlobals::initClass();
    TaggedTextGlobals::initClass();
    WaveformControlGlobals::initClass();
    PhysicsJointGlobals::initClass();
    SJointData::initClass();
    GameGlobals::initClass();
    GamesysGlobals::initClass();
    TimefactGlobals::initClass();
    SoundGlobals::initClass();
    // From here the block mixes classes and structs with the globals. Their initClass takes no
    // registry, and they stand ahead of the actor classes so that script types are known before
    // actor methods can name them.
    CActorGroup::initClass();
    CEditorTools::initClass();
    CPortalLight::initClass();
    CBreaker::initClass();
    CNavMesh::initClass();
    STerrainTypeInfo::initClass();
    CSkyBox::initClass();
    SDamageInfo::initClass();
    SWaveformControl::initClass();
    AIGlobals::initClass();
    CharacterGlobals::initClass();
    CharacterTypesGlobals::initClass();
    SScriptWalkInfo::initClass();
    OverlayGlobals::initClass();
    // Actor classes: the two actor libraries' as one block, parents first.
    CActorBase::initClass(gActorClassRegistry);
    CActor::initClass(gActorClassRegistry);
    // Brings in a whole group of actor classes in one call. It has to follow CActorBase and
    // CActor, because a child copies its parent's property list at the moment it registers, and
    // properties added to the parent later would not reach it.
    registerActorClasses(gActorClassRegistry);
    CLiteBulb::initClass(gActorClassRegistry);
    CLiteBulbFast::initClass(gActorClassRegistry);
    CMirror::initClass(gActorClassRegistry);
    CMirrorGizmo::initClass(gActorClassRegistry);
    CPhysicsObjectBase::initClass(gActorClassRegistry);
    CPhysicsObject::initClass(gActorClassRegistry);
    CRTTGizmo::initClass(gActorClassRegistry);
    // CNetworkStateMachine is already in the registry from the top of this function.
    CDemoNetworkStateMachine::initClass(gActorClassRegistry);
    // Then the views' and the renderer's classes.
    CGameView::initClass();
    CMaterialSystem::initClass();
    CPostProcessFx::initClass();
    GameBaseGlobals::initClass();
    PortalGlobals::initClass();
    ColorCurvesGlobals::initClass();
    CColorCurvesManager::initClass();
    ColorCurvesHDRGlobals::initClass();
    CColorCurvesHDRManager::initClass();
    // These two systems have shut-down calls of their own, made in the opposite order by
    // unregisterGameClasses. A system added here with its own shut-down needs a matching line
    // there.
    initCinematClasses();
    initAnimationSystemClasses();
    // Must stay last: it changes the registry entries of the two engine light bulbs registered
    // above and adds game classes that rely on the engine's being in place.
    CGame::InitClass_ProjectSpecific();
}

// The script globals go with the script machine; the class registries are
// emptied here, the entity class last.
void unregisterGameClasses()
{
    // Undoes the start-up order: animation was set up after the cinematics, so it goes first, and
    // both go while the actor registry is still filled.
    killAnimationSystemClasses();
    killCinematClasses();
    // Empties the registry in one call, which is why the actor classes are not named here one by
    // one.
    gActorClassRegistry->unregisterAll();
    CEntity::killClass();
}

// Holds to the same order rule as the engine's list. Calls that take gActorClassRegistry add
// entity classes, while those without it set up script globals and other types.
void CGame::InitClass_ProjectSpecific()
{
    CVideoToTexture::initClass(gActorClassRegistry);
    CVideoToTextureGizmo::initClass(gActorClassRegistry);
    CMetronome::initClass(gActorClassRegistry);
    CInputDetection::initClass(gActorClassRegistry);
    CSongMoveBlockActor::initClass(gActorClassRegistry);
    CVadivGame::initClass(gActorClassRegistry);
    CVadivVideoToTextureGizmo::initClass(gActorClassRegistry);
    // Score types and crowd manager globals go in before the crowd manager and the dancers, so
    // that script types precede the classes that may use them.
    ScoreTypes::initClass();
    CrowdManagerGlobals::initClass();
    CCrowdManager::initClass();
    CDancerBase::initClass(gActorClassRegistry);
    CDancer::initClass(gActorClassRegistry);
    registerDancerCompanionClasses(gActorClassRegistry);
    CDebugLyricsDisplay::initClass(gActorClassRegistry);
    // Placed before the hot streak props for the same reason.
    HotStreakTypesGlobals::initClass();
    registerHotStreakPropClasses(gActorClassRegistry);
    // The bit is ORed in, so flags already set on the entry survive: 5 becomes 7. Doing it twice
    // changes nothing, which matters when a later start-up runs the list again.
    CDancingFurniture::registryEntry.flags |= kGameMarkedClassFlag;
    CFloor::initClass(gActorClassRegistry);
    CVadivLight::initClass(gActorClassRegistry);
    // The game marks the engine's two light bulb classes and registers its
    // own bulbs after them.
    CLiteBulb::registryEntry.flags |= kGameMarkedClassFlag;
    CLiteBulbFast::registryEntry.flags |= kGameMarkedClassFlag;
    CLiteBulbGame::initClass(gActorClassRegistry);
    CLiteBulbFastGame::initClass(gActorClassRegistry);
}
