// The list of the program's seams; see seam_list.h.
#include "game/vadiv/seam_list.h"

#include "engine/actors/actor_game_services.h"
#include "engine/actors/character_services.h"
#include "engine/anim/animation_event.h"
#include "engine/anim/game_cinematic_hooks.h"
#include "engine/anim/streaming_cinemat_world.h"
#include "engine/collide/collide_actor_hooks.h"
#include "engine/collide/collide_geom_hooks.h"
#include "engine/collide/collide_world_hooks.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/game/demonetstate_hooks.h"
#include "engine/game/gamebase_exports.h"
#include "engine/game/gamebase_overlay_systems.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/gamebase_video_systems.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/level_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/game/memreport.h"
#include "engine/game/menu_controls.h"
#include "engine/physics/body_geom_hooks.h"
#include "engine/physics/contact_material.h"
#include "engine/physics/debris.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_container.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_debug_draw.h"
#include "engine/physics/physobj_def.h"
#include "engine/physics/physobj_props.h"
#include "engine/physics/sweep_space.h"
#include "engine/platform/consolescreen_hooks.h"
#include "engine/platform/controller.h"
#include "engine/platform/resetbutton.h"
#include "engine/render/collision_mesh.h"
#include "engine/fx/quintara.h"
#include "engine/fx/fx_game_views.h"
#include "engine/render/base_view.h"
#include "engine/render/view_world.h"
#include "engine/render/water.h"
#include "engine/render/display_list_world.h"
#include "engine/render/font_game.h"
#include "engine/render/light_context_world.h"
#include "engine/render/post_process.h"
#include "engine/render/video_hooks.h"
#include "engine/world/breaker.h"
#include "engine/world/world_wind_hooks.h"
#include "engine/world/world_game_views.h"
#include "engine/script/script_globals.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/character_view_hooks.h"
#include "sdk/os/os.h"
#include "sound/snd_hirc.h"
#include "sound/snd_voice_systems.h"

#include <cstring>

// Libraries that fill seams, and whether the program has each one yet.
const SSeamLibrary kSeamLibraries[] = {
    {"engine_foundation", true},
    {"engine_collide", true},
    {"engine_physics", true},
    // The set geom: its creation, the broad phase's level-set collisions and
    // the island walk.
    {"engine_physics/levelset", true},
    // The contact accessors of the actors' contact notification come later.
    {"engine_framework", true},
    // CMini3D and the GX back end's frame, its frame counter among them.
    {"engine_render/mini3d", true},
    // The texture table, texture files and the back end's hardware textures.
    {"engine_render/texture", true},
    // Texture stages, render targets and the GX render textures.
    {"engine_render/mini3d_targets", true},
    // Materials and the material cache.
    {"engine_render/material", true},
    // Rigid models, their instances and the model cache, and the collision
    // parts actors collide with.
    {"engine_render/model", true},
    // The views: level preparation's view cache, the actor-name labels'
    // display-list services and the views' effect and physics debug hooks.
    {"engine_render/views", true},
    // Bitmap fonts and the font cache.
    {"engine_render/fonts", true},
    // Post-processing: its simulation step.
    {"engine_render/post_process", true},
    // The global video player.
    {"engine_render/video", true},
    // Colour curves and their HDR twin: their package chunks.
    {"engine_render/color_curves", true},
    // Subtitle sets and their cache.
    {"engine_render/subtitles", true},
    // The video screens and their gizmos' manager.
    {"engine_render/video_screens", true},
    // The debug display-list primitives, and the editor tools' renderer
    // (gEditorToolsRenderer, an interface rather than a table: its drawing,
    // message box frames and addPrim), installed by installDebugPrimServices.
    {"engine_render/prims", true},
    // The actors' transforms and basic callback nodes on the display list.
    {"engine_render/actors", true},
    // The lights' default textures, cached with a level.
    {"engine_render/lights", true},
    // Parts of the renderer that come later: the game base's textured
    // screen quads (load screen, overlays), the texture failure hook, the
    // scripts' material animation, the home-button menu's
    // overlay, the purge of unused fonts between levels, and the drawing of
    // debris chunks (no view draws the chunk lists yet).
    {"engine_render/screen_quads", false},
    {"engine_render/texture_fail_hook", false},
    {"engine_render/material_animation", false},
    {"engine_render/home_button_overlay", false},
    {"engine_render/font_purge", false},
    {"engine_render/debris", false},
    // Skeletons, animation files, skinned models and their caches.
    {"engine_anim/skeletal", true},
    // Streamed cinematics: their cache and the "_cin" package chunk.
    {"engine_anim/streaming_cinemat", true},
    // Level cinematics: created, read, set up, played, skipped, reported
    // and freed with the level.
    {"engine_anim/cinemat", true},
    // Skinned model instances: their model, bounds, parts and display-list
    // nodes.
    {"engine_anim/instance", true},
    // Model instances' pose queries for the actors' collision and models.
    {"engine_anim/instance_queries", true},
    // Character infos and their variants: the ".cib" chunk, the manager's
    // reset and shut-down.
    {"engine_anim/character_info", true},
    // The skeletal simulation files: their cache, the "_sbs" and "_jug"
    // package chunks and the cache's reset.
    {"engine_anim/skeletal_sim_file", true},
    // The game sound layer: start-up, banks, game objects, frame step,
    // playback, music and ambience, pause, mute and environments.
    {"sound/layer", true},
    // The master volume the home-button menu shows, and the sound's memory
    // report, come later.
    {"sound/master_volume", false},
    {"sound/memory_report", false},
    // The voices library's part of the engine's start-up and audio frame.
    {"sound_objects/voices", true},
    // The music engine's start and stop.
    {"sound_music/engine", true},
    // The sound objects that bank items create: sounds, buses, containers
    // and item records.
    {"sound_objects/items", true},
    // The paths that the audio frame moves.
    {"sound_objects/paths", true},
    // Continuous runs of the random/sequence containers: their
    // continuation lists and cross-fades.
    {"sound_objects/containers", true},
    // The game's wiring of the physics library (which sits below the
    // framework's game base and the models): the game base's, level
    // preparation's and game loop's physics steps, physics files' models,
    // convex meshes and dependency lists, geoms' and debris chunks' model
    // parts, property records' sounds and the actors' body services.
    {"game_vadiv/physics", true},
    // The game shell's answers to the placeable actors.
    {"game_vadiv/actor_services", true},
    // The game's fill of the views' physics debug hook and of the physics
    // debug primitives.
    {"game_vadiv/views", true},
    // The game's title font for the renderer's text.
    {"game_vadiv/fonts", true},
    // The game's main view's cinematic camera and its screen fade.
    {"game_vadiv/cinematic", true},
    // The menus' door to the session, progress, voice-over, save, dialogs
    // and the game object (gUIGameServices, an interface rather than a
    // table, installed by installUIGameServices).
    {"game_vadiv/ui_services", true},
    // The views' camera, camera reset and shake as characters use them.
    {"game_vadiv/character_views", true},
    // The game object's own answers: the loading thread, the videos'
    // channel volume and whether effects may touch the display list.
    {"game_vadiv/shell", true},
    // The game's load-screen picture of a network level, its disc status
    // poll while videos play and its debris chunk life come later.
    {"game_vadiv/load_screens", false},
    {"game_vadiv/disc_status", false},
    {"game_vadiv/debris", false},
    // The Flash kit: its input, its shut-down, its level asset cache and its
    // memory report.
    {"game_ui/scaleform", true},
    // The portal visibility that display-list scenes carry, the level set's
    // lighting that node lighting reads and what the views' set-up reads
    // of the set; doorways and the set's loader come later.
    {"engine_world/visibility", true},
    // The level set's part of the views' lit passes: wire frame, fog, the
    // clear with the sky box, the global water's switch and the shadow
    // receivers' geometry.
    {"engine_world/draw", true},
    // The level set's nodes in each view's display list: its opaque and
    // transparent geometry and the actors of its potentially visible rooms.
    {"engine_world/set_display_list", true},
    // What the global water reads of the level set: its switch, height,
    // colour, opacity, material, moon and the sky room of a scene.
    {"engine_world/water", true},
    // The level set: loading, resetting, scene start, caching, unloading,
    // its script objects, part switches, the room table and its memory
    // report.
    {"engine_world/set", true},
    // The room BSP that files the actors.
    {"engine_world/bsp", true},
    // The world collision queries: the rooms' bounding-volume tree walks
    // of the collision library and the physics set geom, and the actors'
    // rays through the BSP.
    {"engine_world/collision", true},
    // The geometry streaming: its heap, the byte that keeps it while a
    // level is prepared, and the rooms' sim distances.
    {"engine_world/streaming", true},
    // The navigation mesh and the obstacle avoidance: their resets and
    // their frame step.
    {"engine_world/navigation", true},
    // The level set's answers to streamed cinematics: breakable parts by
    // name and the rooms' and the level's cinematic flags.
    {"engine_world/cinematics", true},
    // The effects' part of the views: the scene camera, nodes and debug
    // drawing.
    {"engine_fx/view", true},
    // The effects manager's face toward animation events and level
    // preparation.
    {"engine_fx/instances", true},
    // The effects manager: effect files and package chunks, the instance
    // pool, the memory report (particles come later).
    {"engine_fx", true},
    // The characters: what the placeable actors and the contacts ask of
    // them.
    {"game_actors/character", true},
    // The spline paths' line colours in the actor-name labels come later.
    {"game_actors/spline_path_labels", false},
    // The sound environment zones; the other placeable actors come later.
    {"engine_actors/sndenvironment", true},
    // The global wind: the game loop's wind velocity and global wind, and
    // the level set's script calls that steer it.
    {"engine_actors/wind", true},
    // The camera paths' followers.
    {"engine_actors/camera_path", true},
    // The conveyor belts the contacts ask for.
    {"engine_actors/conveyor", true},
};
const int kSeamLibraryCount = int(sizeof kSeamLibraries / sizeof kSeamLibraries[0]);

#define SEAM(table, entry, library) {#table, #entry, library, [] { return table.entry != nullptr; }}

// One row per entry: the table, the entry, the library that fills it.
const SSeamEntry kSeamEntries[] = {
    // SControllerHooks (engine/platform/controller.h)
    SEAM(gControllerHooks, updateIdleControlTimers, "engine_framework"),
    SEAM(gControllerHooks, processMenuControls, "engine_framework"),
    SEAM(gControllerHooks, controllerMonkeyProcess, "engine_framework"),
    SEAM(gControllerHooks, controllerConnect, "sound/layer"),
    // SResetHooks (engine/platform/resetbutton.h)
    SEAM(gResetHooks, stopSound, "sound/layer"),
    SEAM(gResetHooks, canReset, "engine_framework"),
    // SConsoleScreenHooks (engine/platform/consolescreen_hooks.h)
    SEAM(gConsoleScreenHooks, reInit, "engine_render/mini3d"),
    SEAM(gConsoleScreenHooks, prepareValidStates, "engine_render/mini3d"),
    SEAM(gConsoleScreenHooks, finishDMA, "engine_render/mini3d"),
    SEAM(gConsoleScreenHooks, toggle, "engine_render/mini3d"),
    SEAM(gConsoleScreenHooks, getQuickClear, "engine_render/mini3d"),
    SEAM(gConsoleScreenHooks, setQuickClear, "engine_render/mini3d"),
    SEAM(gConsoleScreenHooks, saveRenderState, "engine_render/mini3d"),
    SEAM(gConsoleScreenHooks, restoreRenderState, "engine_render/mini3d"),
    SEAM(gConsoleScreenHooks, invalidateTextureStages, "engine_render/texture"),
    SEAM(gConsoleScreenHooks, getLockTo30Hz, "engine_render/mini3d"),
    SEAM(gConsoleScreenHooks, setLockTo30Hz, "engine_render/mini3d"),
    SEAM(gConsoleScreenHooks, isWideScreen, "engine_render/mini3d"),
    SEAM(gConsoleScreenHooks, findTexture, "engine_render/texture"),
    SEAM(gConsoleScreenHooks, releaseTexture, "engine_render/texture"),
    SEAM(gConsoleScreenHooks, soundIsPaused, "sound/layer"),
    SEAM(gConsoleScreenHooks, soundPause, "sound/layer"),
    SEAM(gConsoleScreenHooks, soundProcess, "sound/layer"),
    SEAM(gConsoleScreenHooks, soundPostEvent, "sound/layer"),
    SEAM(gConsoleScreenHooks, speakerDisable, "sound/layer"),
    SEAM(gConsoleScreenHooks, getMasterVolume, "sound/master_volume"),
    SEAM(gConsoleScreenHooks, setMasterVolume, "sound/master_volume"),
    SEAM(gConsoleScreenHooks, pauseBink, "engine_render/video"),
    SEAM(gConsoleScreenHooks, reopenVideos, "engine_render/video"),
    SEAM(gConsoleScreenHooks, globalVideoIsPlaying, "engine_render/video"),
    SEAM(gConsoleScreenHooks, pauseGlobalVideo, "engine_render/video"),
    SEAM(gConsoleScreenHooks, postDiskErrorFunction, "engine_framework"),
    SEAM(gConsoleScreenHooks, postHBMFunction, "engine_framework"),
    SEAM(gConsoleScreenHooks, setVideoExitInputDelay, "engine_framework"),
    SEAM(gConsoleScreenHooks, waitForDisc, "engine_framework"),
    SEAM(gConsoleScreenHooks, anyButtonPressed, "engine_framework"),
    SEAM(gConsoleScreenHooks, loadingThread, "game_vadiv/shell"),
    // SDemoNetStateRenderHooks (engine/game/demonetstate_hooks.h)
    SEAM(gDemoNetStateRenderHooks, getLoadScreenFilename, "game_vadiv/load_screens"),
    SEAM(gDemoNetStateRenderHooks, cacheLoadScreenTexture, "engine_render/texture"),
    SEAM(gDemoNetStateRenderHooks, beginScene, "engine_render/mini3d"),
    SEAM(gDemoNetStateRenderHooks, endScene, "engine_render/mini3d"),
    SEAM(gDemoNetStateRenderHooks, toggle, "engine_render/mini3d"),
    SEAM(gDemoNetStateRenderHooks, removeTexture, "engine_render/texture"),
    // SFlashInputHooks (engine/game/menu_controls.h)
    SEAM(gFlashInputHooks, clearControllerInput, "game_ui/scaleform"),
    SEAM(gFlashInputHooks, handleAllControllerInput, "game_ui/scaleform"),
    // SGameLoopSystems (engine/game/gameloop_systems.h)
    SEAM(gGameLoopSystems, stopPhysics, "game_vadiv/physics"),
    SEAM(gGameLoopSystems, processPhysics, "game_vadiv/physics"),
    SEAM(gGameLoopSystems, resetSimDistances, "engine_world/streaming"),
    SEAM(gGameLoopSystems, updateSimDistancesFromPoint, "engine_world/streaming"),
    SEAM(gGameLoopSystems, getRoomSimDistance, "engine_world/streaming"),
    SEAM(gGameLoopSystems, setRoomSimDistance, "engine_world/streaming"),
    SEAM(gGameLoopSystems, getGameViewRooms, "engine_world/set"),
    SEAM(gGameLoopSystems, processQueuedEnableRoomParts, "engine_world/set"),
    SEAM(gGameLoopSystems, processPostProcessFx, "engine_render/post_process"),
    SEAM(gGameLoopSystems, doneCachingTextures, "engine_render/texture"),
    SEAM(gGameLoopSystems, addMaterialTime, "engine_render/material"),
    SEAM(gGameLoopSystems, stopStreamingCinemats, "engine_anim/streaming_cinemat"),
    SEAM(gGameLoopSystems, resetObstacleAvoidance, "engine_world/navigation"),
    SEAM(gGameLoopSystems, resetNavMesh, "engine_world/navigation"),
    SEAM(gGameLoopSystems, processObstacleAvoidance, "engine_world/navigation"),
    SEAM(gGameLoopSystems, getWindVel, "engine_actors/wind"),
    SEAM(gGameLoopSystems, getGlobalWind, "engine_actors/wind"),
    // SPostProcessViewHooks (engine/render/post_process.h)
    SEAM(gPostProcessViewHooks, count, "game_vadiv/views"),
    SEAM(gPostProcessViewHooks, window, "game_vadiv/views"),
    // SGameOverlaySystems (engine/game/gamebase_overlay_systems.h)
    SEAM(gGameOverlaySystems, getWindow, "engine_render/mini3d"),
    SEAM(gGameOverlaySystems, getScreenSize, "engine_render/mini3d"),
    SEAM(gGameOverlaySystems, isWideScreen, "engine_render/mini3d"),
    SEAM(gGameOverlaySystems, getColor, "engine_render/mini3d"),
    SEAM(gGameOverlaySystems, setColor, "engine_render/mini3d"),
    SEAM(gGameOverlaySystems, getBlendEnable, "engine_render/mini3d"),
    SEAM(gGameOverlaySystems, setBlendEnable, "engine_render/mini3d"),
    SEAM(gGameOverlaySystems, setDestBlendMode, "engine_render/mini3d"),
    SEAM(gGameOverlaySystems, boxFill, "engine_render/mini3d"),
    SEAM(gGameOverlaySystems, boxOutline, "engine_render/mini3d"),
    SEAM(gGameOverlaySystems, selectWhiteTexture, "engine_render/mini3d"),
    SEAM(gGameOverlaySystems, drawQuad, "engine_render/screen_quads"),
    SEAM(gGameOverlaySystems, resetStates, "engine_render/mini3d"),
    SEAM(gGameOverlaySystems, setFullScreenWindow, "engine_render/mini3d"),
    SEAM(gGameOverlaySystems, clearColorAndDepth, "engine_render/mini3d"),
    SEAM(gGameOverlaySystems, selectTextureClamped, "engine_render/screen_quads"),
    SEAM(gGameOverlaySystems, drawTexturedScreenQuad, "engine_render/screen_quads"),
    SEAM(gGameOverlaySystems, setPolygonFlags, "engine_render/mini3d"),
    // SActorNameLabelSystems (engine/game/gamebase_overlay_systems.h)
    SEAM(gActorNameLabelSystems, isBoxVisible, "engine_render/views"),
    SEAM(gActorNameLabelSystems, allocUserData, "engine_render/views"),
    SEAM(gActorNameLabelSystems, getSplinePathLineColor, "game_actors/spline_path_labels"),
    SEAM(gActorNameLabelSystems, addNodeNoTrivialReject, "engine_render/views"),
    SEAM(gActorNameLabelSystems, getCallbackData, "engine_render/views"),
    SEAM(gActorNameLabelSystems, getDebugFontCellHeight, "engine_render/views"),
    SEAM(gActorNameLabelSystems, getDebugFontCharWidth, "engine_render/views"),
    SEAM(gActorNameLabelSystems, drawFacingQuad, "engine_render/views"),
    // SGameBaseSystems (engine/game/gamebase_systems.h)
    SEAM(gGameBaseSystems, clearTextureFailHook, "engine_render/texture_fail_hook"),
    SEAM(gGameBaseSystems, init2d, "engine_render/mini3d"),
    SEAM(gGameBaseSystems, kill2d, "engine_render/mini3d"),
    SEAM(gGameBaseSystems, initMini3D, "engine_render/mini3d"),
    SEAM(gGameBaseSystems, killMini3D, "engine_render/mini3d"),
    SEAM(gGameBaseSystems, initModelCache, "engine_render/model"),
    SEAM(gGameBaseSystems, killModelCache, "engine_render/model"),
    SEAM(gGameBaseSystems, initFontCache, "engine_render/fonts"),
    SEAM(gGameBaseSystems, killFontCache, "engine_render/fonts"),
    SEAM(gGameBaseSystems, initSubtitleCache, "engine_render/subtitles"),
    SEAM(gGameBaseSystems, killSubtitleCache, "engine_render/subtitles"),
    SEAM(gGameBaseSystems, initVideoFileExtensions, "engine_render/video"),
    SEAM(gGameBaseSystems, killMaterialCache, "engine_render/material"),
    SEAM(gGameBaseSystems, createSpecialTextures, "engine_render/mini3d_targets"),
    SEAM(gGameBaseSystems, initSkeletalSystem, "engine_anim/skeletal"),
    SEAM(gGameBaseSystems, killSkeletalSystem, "engine_anim/skeletal"),
    SEAM(gGameBaseSystems, killCharacterInfoManager, "engine_anim/character_info"),
    SEAM(gGameBaseSystems, initChunks, "game_vadiv/physics"),
    SEAM(gGameBaseSystems, killChunks, "game_vadiv/physics"),
    SEAM(gGameBaseSystems, initPhysics, "game_vadiv/physics"),
    SEAM(gGameBaseSystems, killPhysics, "game_vadiv/physics"),
    SEAM(gGameBaseSystems, initSweepObjects, "game_vadiv/physics"),
    SEAM(gGameBaseSystems, killScaleform, "game_ui/scaleform"),
    SEAM(gGameBaseSystems, releaseHomeButtonAssets, "engine_framework"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_smf], "engine_render/model"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_ssmf], "engine_render/model"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_skl], "engine_anim/skeletal"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_dfm], "engine_anim/skeletal"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_sdfm], "engine_anim/skeletal"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_ani], "engine_anim/skeletal"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_bnk], "sound/layer"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_mat], "engine_render/material"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_cin], "engine_anim/streaming_cinemat"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_cib], "engine_anim/character_info"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_phy2], "game_vadiv/physics"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_sub], "engine_render/subtitles"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_ccf], "engine_render/color_curves"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_cch], "engine_render/color_curves"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_qnt], "engine_fx"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_sbs], "engine_anim/skeletal_sim_file"),
    SEAM(gGameBaseSystems, packageHandlers[eGamePackageHandler_jug], "engine_anim/skeletal_sim_file"),
    // SLevelPrepSystems (engine/game/levelprep_systems.h)
    SEAM(gLevelPrepSystems, loadSetInitializationData, "engine_world/set"),
    SEAM(gLevelPrepSystems, initStreamingHeap, "engine_world/streaming"),
    SEAM(gLevelPrepSystems, setSetLoading, "engine_world/streaming"),
    SEAM(gLevelPrepSystems, initScene, "engine_world/set"),
    SEAM(gLevelPrepSystems, setupSetEvents, "engine_world/set"),
    SEAM(gLevelPrepSystems, resetSetChunks, "engine_world/set"),
    SEAM(gLevelPrepSystems, cacheSet, "engine_world/set"),
    SEAM(gLevelPrepSystems, unloadSet, "engine_world/set"),
    SEAM(gLevelPrepSystems, getSetScriptObjectCount, "engine_world/set"),
    SEAM(gLevelPrepSystems, getSetScriptObject, "engine_world/set"),
    SEAM(gLevelPrepSystems, resetEffectInstances, "engine_fx/instances"),
    SEAM(gLevelPrepSystems, resetFxEffectCache, "engine_fx/instances"),
    SEAM(gLevelPrepSystems, resetQuintaraEffectCache, "engine_fx"),
    SEAM(gLevelPrepSystems, resetChunkManager, "game_vadiv/physics"),
    SEAM(gLevelPrepSystems, resetPhysicsManager, "game_vadiv/physics"),
    SEAM(gLevelPrepSystems, resetSweepObjects, "game_vadiv/physics"),
    SEAM(gLevelPrepSystems, makeSureWorldIsEmpty, "game_vadiv/physics"),
    SEAM(gLevelPrepSystems, stopAllSoundInstances, "sound/layer"),
    SEAM(gLevelPrepSystems, removeUnusedSound, "sound/layer"),
    SEAM(gLevelPrepSystems, setupCinemat, "engine_anim/cinemat"),
    SEAM(gLevelPrepSystems, setCinematFailed, "engine_anim/cinemat"),
    SEAM(gLevelPrepSystems, resetSkeletalSimFileCache, "engine_anim/skeletal_sim_file"),
    SEAM(gLevelPrepSystems, resetStreamingCinematCache, "engine_anim/streaming_cinemat"),
    SEAM(gLevelPrepSystems, resetCharacterInfoManager, "engine_anim/character_info"),
    SEAM(gLevelPrepSystems, removeUnusedSkeletons, "engine_anim/skeletal"),
    SEAM(gLevelPrepSystems, removeUnusedAnimationFiles, "engine_anim/skeletal"),
    SEAM(gLevelPrepSystems, cache2DTextures, "engine_render/mini3d_targets"),
    SEAM(gLevelPrepSystems, cacheDefaultLightTextures, "engine_render/lights"),
    SEAM(gLevelPrepSystems, cacheViews, "engine_render/views"),
    SEAM(gLevelPrepSystems, resetTextureCache, "engine_render/texture"),
    SEAM(gLevelPrepSystems, freeSpecialTextures, "engine_render/mini3d_targets"),
    SEAM(gLevelPrepSystems, removeUnusedModels, "engine_render/model"),
    SEAM(gLevelPrepSystems, removeUnusedFonts, "engine_render/font_purge"),
    SEAM(gLevelPrepSystems, removeUnusedDeformableModels, "engine_anim/skeletal"),
    SEAM(gLevelPrepSystems, removeUnusedMaterials, "engine_render/material"),
    SEAM(gLevelPrepSystems, removeUnusedSubtitles, "engine_render/subtitles"),
    SEAM(gLevelPrepSystems, resetVideoToTextureGizmos, "engine_render/video_screens"),
    SEAM(gLevelPrepSystems, loadFlashAssetCache, "game_ui/scaleform"),
    SEAM(gLevelPrepSystems, unloadFlashAssetCache, "game_ui/scaleform"),
    SEAM(gLevelPrepSystems, emptyNavMesh, "engine_world/navigation"),
    // SGameBaseExportHooks (engine/game/gamebase_exports.h)
    SEAM(gGameBaseExportHooks, setMaterialAnimation, "engine_render/material_animation"),
    SEAM(gGameBaseExportHooks, getMaterialAnimation, "engine_render/material_animation"),
    SEAM(gGameBaseExportHooks, cacheSkeletalAnimationFile, "engine_anim/skeletal"),
    SEAM(gGameBaseExportHooks, getSkeletalAnimationFilenameList, "engine_anim/skeletal"),
    // SMemoryReportHooks (engine/game/memreport.h)
    SEAM(gMemoryReportHooks, portalSet, "engine_world/set"),
    SEAM(gMemoryReportHooks, textures, "engine_render/texture"),
    SEAM(gMemoryReportHooks, skeletalModels, "engine_anim/skeletal"),
    SEAM(gMemoryReportHooks, simpleModels, "engine_render/model"),
    SEAM(gMemoryReportHooks, particleFx, "engine_fx"),
    SEAM(gMemoryReportHooks, sound, "sound/memory_report"),
    SEAM(gMemoryReportHooks, cinemat, "engine_anim/cinemat"),
    SEAM(gMemoryReportHooks, fonts, "engine_render/fonts"),
    SEAM(gMemoryReportHooks, scaleform, "game_ui/scaleform"),
    // SLevelSystems (engine/game/level_systems.h)
    SEAM(gLevelSystems, createCinemat, "engine_anim/cinemat"),
    SEAM(gLevelSystems, getCinematName, "engine_anim/cinemat"),
    SEAM(gLevelSystems, readCinematText, "engine_anim/cinemat"),
    SEAM(gLevelSystems, destroyCinemat, "engine_anim/cinemat"),
    SEAM(gLevelSystems, readCinematEventVersions, "engine_anim/cinemat"),
    SEAM(gLevelSystems, getLoadedSetName, "engine_world/set"),
    SEAM(gLevelSystems, resetSetState, "engine_world/set"),
    SEAM(gLevelSystems, loadSet, "engine_world/set"),
    // SGameVideoSystems (engine/game/gamebase_video_systems.h)
    SEAM(gGameVideoSystems, stopMusic, "sound/layer"),
    SEAM(gGameVideoSystems, startMusic, "sound/layer"),
    SEAM(gGameVideoSystems, stopAmbience, "sound/layer"),
    SEAM(gGameVideoSystems, startAmbience, "sound/layer"),
    SEAM(gGameVideoSystems, pauseSound, "sound/layer"),
    SEAM(gGameVideoSystems, processSound, "sound/layer"),
    SEAM(gGameVideoSystems, disableBackgroundMusic, "sound/layer"),
    SEAM(gGameVideoSystems, enableBackgroundMusic, "sound/layer"),
    SEAM(gGameVideoSystems, openVideo, "engine_render/video"),
    SEAM(gGameVideoSystems, setVideoSoundTrack, "engine_render/video"),
    SEAM(gGameVideoSystems, setVideoExitInputDelay, "engine_render/video"),
    SEAM(gGameVideoSystems, isVideoPaused, "engine_render/video"),
    SEAM(gGameVideoSystems, processVideo, "engine_render/video"),
    SEAM(gGameVideoSystems, renderVideo, "engine_render/video"),
    SEAM(gGameVideoSystems, closeVideo, "engine_render/video"),
    // SVideoHooks (engine/render/video_hooks.h)
    SEAM(gVideoHooks, getChannelVolume, "game_vadiv/shell"),
    SEAM(gGameVideoSystems, setBlendEnable, "engine_render/mini3d"),
    SEAM(gGameVideoSystems, beginScene, "engine_render/mini3d"),
    SEAM(gGameVideoSystems, setFullScreenWindow, "engine_render/mini3d"),
    SEAM(gGameVideoSystems, clearScreen, "engine_render/mini3d"),
    SEAM(gGameVideoSystems, endScene, "engine_render/mini3d"),
    SEAM(gGameVideoSystems, swapBuffers, "engine_render/mini3d"),
    SEAM(gGameVideoSystems, renderHomeButtonOverlay, "engine_render/home_button_overlay"),
    SEAM(gGameVideoSystems, invalidateAllTextureStages, "engine_render/texture"),
    SEAM(gGameVideoSystems, readDVDAndCheckStatus, "game_vadiv/disc_status"),
    SEAM(gGameVideoSystems, beginCinemat, "engine_anim/cinemat"),
    SEAM(gGameVideoSystems, endCinemat, "engine_anim/cinemat"),
    SEAM(gGameVideoSystems, skipCinemat, "engine_anim/cinemat"),
    SEAM(gGameVideoSystems, isCinematFailed, "engine_anim/cinemat"),
    SEAM(gGameVideoSystems, isCinematSkippable, "engine_anim/cinemat"),
    SEAM(gGameVideoSystems, getCinematSkipTime, "engine_anim/cinemat"),
    // SPhysicsLevelSetHooks (engine/physics/physics.h)
    SEAM(gPhysicsLevelSetHooks, createSet, "engine_physics/levelset"),
    SEAM(gPhysicsLevelSetHooks, activateIslandRecursive, "engine_physics/levelset"),
    // SBodyGeomHooks (engine/physics/body_geom_hooks.h)
    SEAM(gBodyGeomHooks, bodyNext, "engine_physics"),
    SEAM(gBodyGeomHooks, detachFromBody, "engine_physics"),
    SEAM(gBodyGeomHooks, bodyPlaced, "engine_physics"),
    SEAM(gBodyGeomHooks, bodyStepped, "engine_physics"),
    // SGeomModelHooks (engine/physics/geom_container.h)
    SEAM(gGeomModelHooks, getModelPtr, "game_vadiv/physics"),
    SEAM(gGeomModelHooks, getCollisionPartCount, "game_vadiv/physics"),
    SEAM(gGeomModelHooks, getCollisionPartByIndex, "game_vadiv/physics"),
    // SContactActorHooks (engine/physics/contact_material.h)
    SEAM(gContactActorHooks, getCharacter, "game_actors/character"),
    SEAM(gContactActorHooks, getConveyor, "engine_actors/conveyor"),
    // SPhysicsDebugDrawHooks (engine/physics/physics_debug_draw.h)
    SEAM(gPhysicsDebugDrawHooks, addPrim3D, "game_vadiv/views"),
    // SChunkHooks (engine/physics/debris.h)
    SEAM(gChunkHooks, getPartBoundingBox, "game_vadiv/physics"),
    SEAM(gChunkHooks, isPartBlended, "engine_render/debris"),
    SEAM(gChunkHooks, createChunkFromModel, "engine_world/set"),
    SEAM(gChunkHooks, debrisChunkLife, "game_vadiv/debris"),
    SEAM(gChunkHooks, drawPart, "engine_render/debris"),
    // SSweepSetCollisionHooks (engine/physics/sweep_space.h)
    SEAM(gSweepSetCollisionHooks, tunnelCompositeBodies, "engine_physics/levelset"),
    SEAM(gSweepSetCollisionHooks, addSetContactsToNonMovingBodies, "engine_physics"),
    SEAM(gSweepSetCollisionHooks, collideGeomSet, "engine_physics/levelset"),
    // SBreakerEffectHooks (engine/world/breaker.h)
    SEAM(gBreakerEffectHooks, cacheEffect, "engine_fx"),
    SEAM(gBreakerEffectHooks, startEffect, "engine_fx"),
    // SPhysicsPropsHooks (engine/physics/physobj_props.h)
    SEAM(gPhysicsPropsHooks, cacheEffect, "engine_fx"),
    SEAM(gPhysicsPropsHooks, cacheSound, "sound/layer"),
    // SGeomBroadPhaseHooks (engine/physics/geom.h)
    SEAM(gGeomBroadPhaseHooks, removeObject, "engine_physics"),
    // SPhysicsFileHooks (engine/physics/physobj_def.h)
    SEAM(gPhysicsFileHooks, loadModel, "game_vadiv/physics"),
    SEAM(gPhysicsFileHooks, releaseModel, "game_vadiv/physics"),
    SEAM(gPhysicsFileHooks, getCollisionHandles, "game_vadiv/physics"),
    SEAM(gPhysicsFileHooks, getCollisionMesh, "game_vadiv/physics"),
    SEAM(gPhysicsFileHooks, skipDependencyList, "game_vadiv/physics"),
    // SActorCollideHooks (engine/entity/actor_collide_hooks.h)
    SEAM(gActorCollideHooks, invEffectiveMass, "game_vadiv/physics"),
    SEAM(gActorCollideHooks, getBodyVelocities, "game_vadiv/physics"),
    SEAM(gActorCollideHooks, setBodyVelocities, "game_vadiv/physics"),
    SEAM(gActorCollideHooks, activateIsland, "game_vadiv/physics"),
    SEAM(gActorCollideHooks, queueCollisionNotify, "engine_framework"),
    SEAM(gActorCollideHooks, firstCollisionPart, "engine_render/model"),
    SEAM(gActorCollideHooks, collisionPartCount, "engine_render/model"),
    SEAM(gActorCollideHooks, partStatus, "engine_render/model"),
    SEAM(gActorCollideHooks, partToWorld, "engine_render/model"),
    SEAM(gActorCollideHooks, collisionPart, "engine_render/model"),
    SEAM(gActorCollideHooks, dfmHasModel, "engine_anim/instance"),
    SEAM(gActorCollideHooks, dfmGoodBoundingBox, "engine_anim/instance"),
    SEAM(gActorCollideHooks, dfmApproxRayTrace, "engine_anim/instance_queries"),
    SEAM(gActorCollideHooks, dfmIntersectionNormal, "engine_anim/instance_queries"),
    SEAM(gActorCollideHooks, dfmIntersectedPart, "engine_anim/instance_queries"),
    SEAM(gActorCollideHooks, dfmApproxDistanceToPoint, "engine_anim/instance_queries"),
    SEAM(gActorCollideHooks, dfmPartCount, "engine_anim/instance"),
    SEAM(gActorCollideHooks, dfmPartStatus, "engine_anim/instance"),
    SEAM(gActorCollideHooks, dfmPartCollidable, "engine_anim/instance"),
    SEAM(gActorCollideHooks, dfmPartBone, "engine_anim/instance"),
    SEAM(gActorCollideHooks, dfmPartBox, "engine_anim/instance"),
    SEAM(gActorCollideHooks, dfmBoneCanonicalToBody, "engine_anim/instance_queries"),
    SEAM(gActorCollideHooks, contactGroup, "game_vadiv/physics"),
    SEAM(gActorCollideHooks, contactAt, "game_vadiv/physics"),
    SEAM(gActorCollideHooks, geomOwner, "game_vadiv/physics"),
    SEAM(gActorCollideHooks, geomActor, "game_vadiv/physics"),
    SEAM(gActorCollideHooks, geomBody, "game_vadiv/physics"),
    SEAM(gActorCollideHooks, bodyLastPointVel, "game_vadiv/physics"),
    // SActorRenderHooks (engine/entity/actor_collide_hooks.h)
    SEAM(gActorRenderHooks, listInstance, "engine_render/actors"),
    SEAM(gActorRenderHooks, listInstanceRestore, "engine_render/actors"),
    SEAM(gActorRenderHooks, addNode, "engine_render/actors"),
    SEAM(gActorRenderHooks, nodeUserData, "engine_render/actors"),
    SEAM(gActorRenderHooks, callbackUserData, "engine_render/actors"),
    SEAM(gActorRenderHooks, addSolidBox, "engine_render/prims"),
    SEAM(gActorRenderHooks, miniSetOrigin, "engine_render/actors"),
    SEAM(gActorRenderHooks, miniInstance, "engine_render/actors"),
    SEAM(gActorRenderHooks, miniInstanceRestore, "engine_render/actors"),
    // SActorPhysicsHooks (engine/entity/actor_hooks.h)
    SEAM(gActorPhysicsHooks, bodyLinearVel, "game_vadiv/physics"),
    SEAM(gActorPhysicsHooks, bodyAngularVel, "game_vadiv/physics"),
    SEAM(gActorPhysicsHooks, bodyMass, "game_vadiv/physics"),
    // SActorWorldHooks (engine/entity/actor_hooks.h)
    SEAM(gActorWorldHooks, rayHitTime, "engine_world/collision"),
    SEAM(gActorWorldHooks, getRoom, "engine_world/set"),
    SEAM(gActorWorldHooks, findActorsInVicinity, "engine_world/set"),
    SEAM(gActorWorldHooks, getRoomBoundsForPoint, "engine_world/set"),
    SEAM(gActorWorldHooks, getLevelBounds, "engine_world/set"),
    // SActorModelHooks (engine/entity/actor_hooks.h)
    SEAM(gActorModelHooks, modelTagToBody, "engine_render/model"),
    SEAM(gActorModelHooks, dfmTagToBody, "engine_anim/instance_queries"),
    SEAM(gActorModelHooks, addDfmInstance, "engine_anim/instance"),
    SEAM(gActorModelHooks, dfmDisplayListFlags, "engine_anim/instance"),
    SEAM(gActorModelHooks, nodeData, "engine_anim/instance"),
    SEAM(gActorModelHooks, linkNode, "engine_anim/instance"),
    // SActorDebugDrawHooks (engine/entity/actor_hooks.h)
    SEAM(gActorDebugDrawHooks, setARGB, "engine_render/prims"),
    SEAM(gActorDebugDrawHooks, drawAnX3D, "engine_render/prims"),
    // SActorEffectHooks (engine/entity/actor_hooks.h)
    SEAM(gActorEffectHooks, startTrackedEffect, "engine_fx"),
    SEAM(gActorEffectHooks, cacheEffect, "engine_fx"),
    SEAM(gActorEffectHooks, startEffect, "engine_fx"),
    SEAM(gActorEffectHooks, killEffect, "engine_fx"),
    SEAM(gActorEffectHooks, releaseEffect, "engine_fx"),
    SEAM(gActorEffectHooks, isEffectActive, "engine_fx"),
    SEAM(gActorEffectHooks, placeEffect, "engine_fx"),
    SEAM(gActorEffectHooks, setEffectDuration, "engine_fx"),
    // SCameraPathHooks (engine/entity/actor_hooks.h)
    SEAM(gCameraPathHooks, addFollower, "engine_actors/camera_path"),
    SEAM(gCameraPathHooks, removeFollower, "engine_actors/camera_path"),
    SEAM(gCameraPathHooks, setFollowerSpeed, "engine_actors/camera_path"),
    SEAM(gCameraPathHooks, setFollowerTime, "engine_actors/camera_path"),
    SEAM(gCameraPathHooks, getFollowerSpeed, "engine_actors/camera_path"),
    SEAM(gCameraPathHooks, getFollowerTime, "engine_actors/camera_path"),
    // SActorGameShellHooks (engine/actors/actor_game_services.h)
    SEAM(gActorGameShellHooks, getCharacters, "game_vadiv/actor_services"),
    SEAM(gActorGameShellHooks, getMainViewCamera, "game_vadiv/actor_services"),
    SEAM(gActorGameShellHooks, getMatrixFont, "game_vadiv/actor_services"),
    SEAM(gActorGameShellHooks, displayHudMessage, "game_vadiv/actor_services"),
    // SActorCharacterHooks (engine/actors/character_services.h)
    SEAM(gActorCharacterHooks, isCharacter, "game_actors/character"),
    SEAM(gActorCharacterHooks, getViewRecord, "game_actors/character"),
    // SActorSpawnHooks (engine/entity/actor_hooks.h)
    SEAM(gActorSpawnHooks, removeActorFromList, "engine_framework"),
    SEAM(gActorSpawnHooks, actorListChanged, "engine_framework"),
    // SActorGameHooks (engine/entity/actorbase_hooks.h)
    SEAM(gActorGameHooks, enableActor, "engine_framework"),
    SEAM(gActorGameHooks, giveActorUniqueName, "engine_framework"),
    SEAM(gActorGameHooks, addActorToList, "engine_framework"),
    SEAM(gActorGameHooks, aboutToRemoveActor, "engine_framework"),
    SEAM(gActorGameHooks, updatePointerToLastActorInList, "engine_framework"),
    SEAM(gActorGameHooks, removeFromHeroList, "engine_framework"),
    SEAM(gActorGameHooks, removeFromSetActorList, "engine_framework"),
    SEAM(gActorGameHooks, getFrameNumber, "engine_render/mini3d"),
    // SActorBspHooks (engine/entity/actorbase_hooks.h)
    SEAM(gActorBspHooks, putActorIntoBsp, "engine_world/bsp"),
    SEAM(gActorBspHooks, removeActorFromBsp, "engine_world/bsp"),
    // SActorSoundHooks (engine/entity/actorbase_hooks.h)
    SEAM(gActorSoundHooks, registerActorGameObject, "sound/layer"),
    SEAM(gActorSoundHooks, unregisterActorGameObject, "sound/layer"),
    // SCollisionActorHooks (engine/collide/collide_actor_hooks.h)
    SEAM(gCollisionActorHooks, entityFlags, "engine_framework"),
    SEAM(gCollisionActorHooks, isOfType, "engine_framework"),
    // SCollisionGeomHooks (engine/collide/collide_geom_hooks.h)
    SEAM(gCollisionGeomHooks, getClass, "engine_physics"),
    SEAM(gCollisionGeomHooks, getPosition, "engine_physics"),
    SEAM(gCollisionGeomHooks, getRotation, "engine_physics"),
    SEAM(gCollisionGeomHooks, getAABB, "engine_physics"),
    SEAM(gCollisionGeomHooks, sphereGetRadius, "engine_physics"),
    SEAM(gCollisionGeomHooks, boxGetLengths, "engine_physics"),
    SEAM(gCollisionGeomHooks, capsuleGetParams, "engine_physics"),
    SEAM(gCollisionGeomHooks, cylinderGetParams, "engine_physics"),
    SEAM(gCollisionGeomHooks, convexGetParams, "engine_physics"),
    // SVeskoGameHooks (engine/script/vesko_vm.h)
    SEAM(gVeskoGameHooks, reportScriptException, "engine_framework"),
    SEAM(gVeskoGameHooks, getFrameTime, "engine_framework"),
    SEAM(gVeskoGameHooks, findUIDatabaseEntry, "engine_framework"),
    SEAM(gVeskoGameHooks, isOfTypeHash, "engine_framework"),
    // SVeskoGlobalsHooks (engine/script/script_globals.h)
    SEAM(gVeskoGlobalsHooks, setMotionBlur, "engine_render/views"),

    // SSndVoiceSystems (sound/snd_voice_systems.h)
    SEAM(gSndVoiceSystems, getDefaultPlatformInitSettings, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, applyGlobalSettings, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, startVoice, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, getNumBufferNeededAndSubmit, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, perform, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, stop, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, nextPlayEvent, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, rendererInit, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, rendererTerm, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, processLimiters, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, performContextNotif, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, setMaxNumVoices, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, wiimoteInit, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, wiimoteTerm, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, setRemoteSpeakerGain, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, activateRemoteSpeakers, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, deactivateRemoteSpeakers, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, remoteConnect, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, setListenerPosition, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, processPaths, "sound_objects/paths"),
    SEAM(gSndVoiceSystems, incrementSpeakerActivity, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, decrementSpeakerActivity, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, bypassEnvFx, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, registerPlugin, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, positionRepositoryInit, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, positionRepositoryTerm, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, getCurrPosition, "sound_objects/voices"),
    SEAM(gSndVoiceSystems, removePlayingID, "sound_objects/voices"),
    // SSndObjectSystems (sound/snd_hirc.h)
    SEAM(gSndObjectSystems, createItem, "sound_objects/items"),
    SEAM(gSndObjectSystems, getMasterBusAndAddRef, "sound_objects/items"),
    SEAM(gSndObjectSystems, clearMasterBus, "sound_objects/items"),
    SEAM(gSndObjectSystems, takeMasterMotionBus, "sound_objects/items"),
    SEAM(gSndObjectSystems, restoreMasterMotionBus, "sound_objects/items"),
    SEAM(gSndObjectSystems, stopAllPBIs, "sound_objects/items"),
    SEAM(gSndObjectSystems, allExecDynamicSequences, "sound_objects/items"),
    SEAM(gSndObjectSystems, objectCommand, "sound_objects/items"),
    SEAM(gSndObjectSystems, addRefContinuation, "sound_objects/containers"),
    SEAM(gSndObjectSystems, releaseContinuation, "sound_objects/containers"),
    SEAM(gSndObjectSystems, stopFadeBack, "sound_objects/containers"),
    SEAM(gSndObjectSystems, pathPotentialUser, "sound_objects/containers"),
    // SSndMusicSystems (sound/snd_voice_systems.h)
    SEAM(gSndMusicSystems, getDefaultInitSettings, "sound_music/engine"),
    SEAM(gSndMusicSystems, init, "sound_music/engine"),
    SEAM(gSndMusicSystems, term, "sound_music/engine"),
    SEAM(gSndMusicSystems, stopBank, "sound_music/engine"),
    // SCollisionTreeWalks (engine/collide/collide_world_hooks.h)
    SEAM(gCollisionTreeWalks, raytrace, "engine_world/collision"),
    SEAM(gCollisionTreeWalks, intersectSphere, "engine_world/collision"),
    SEAM(gCollisionTreeWalks, intersectMovingSphere, "engine_world/collision"),
    SEAM(gCollisionTreeWalks, intersectParticle, "engine_world/collision"),
    SEAM(gCollisionTreeWalks, intersectAIBVT, "engine_world/collision"),
    SEAM(gCollisionTreeWalks, intersectAABB, "engine_world/collision"),
    SEAM(gCollisionTreeWalks, collisionMeshRoot, "engine_world/collision"),
    SEAM(gCollisionTreeWalks, setRoomPartFlagsToIgnore, "engine_world/collision"),
    SEAM(gCollisionTreeWalks, setRoot, "engine_world/collision"),
    SEAM(gCollisionTreeWalks, setBounds, "engine_world/collision"),
    SEAM(gCollisionTreeWalks, intersectAABBCreateTriListList, "engine_world/collision"),
    SEAM(gCollisionTreeWalks, intersectTriListODE, "engine_world/collision"),
    SEAM(gCollisionTreeWalks, resetGeomCache, "engine_world/collision"),
    SEAM(gCollisionTreeWalks, releaseGeom, "engine_world/collision"),
    // SCollisionTreeHooks (engine/render/collision_mesh.h)
    SEAM(gCollisionTreeHooks, create, "engine_world/visibility"),
    SEAM(gCollisionTreeHooks, load, "engine_world/visibility"),
    SEAM(gCollisionTreeHooks, destroy, "engine_world/visibility"),
    // SDisplayListWorldHooks (engine/render/display_list_world.h)
    SEAM(gDisplayListWorldHooks, createVisibility, "engine_world/visibility"),
    SEAM(gDisplayListWorldHooks, destroyVisibility, "engine_world/visibility"),
    SEAM(gDisplayListWorldHooks, getSideClipVolume, "engine_world/visibility"),
    SEAM(gDisplayListWorldHooks, cullOrientedBoxWithPortalVisibility, "engine_world/visibility"),
    SEAM(gDisplayListWorldHooks, getRoomCount, "engine_world/visibility"),
    // SLightContextWorldHooks (engine/render/light_context_world.h)
    SEAM(gLightContextWorldHooks, findRoomForPoint, "engine_world/visibility"),
    SEAM(gLightContextWorldHooks, getAmbientForRoom, "engine_world/visibility"),
    SEAM(gLightContextWorldHooks, isRoomOutdoor, "engine_world/visibility"),
    SEAM(gLightContextWorldHooks, getRoomLightCount, "engine_world/visibility"),
    SEAM(gLightContextWorldHooks, getRoomLight, "engine_world/visibility"),
    SEAM(gLightContextWorldHooks, getRoomProbeCount, "engine_world/visibility"),
    SEAM(gLightContextWorldHooks, sampleRoomProbe, "engine_world/visibility"),
    SEAM(gLightContextWorldHooks, getSunRays, "engine_world/visibility"),
    SEAM(gLightContextWorldHooks, getSunDirection, "engine_world/visibility"),
    SEAM(gLightContextWorldHooks, collisionDetection, "engine_world/visibility"),
    // SViewWorldHooks (engine/render/view_world.h)
    SEAM(gViewWorldHooks, setCameraFromMini3D, "engine_world/visibility"),
    SEAM(gViewWorldHooks, setVisPos, "engine_world/visibility"),
    SEAM(gViewWorldHooks, setClipRegion2D, "engine_world/visibility"),
    SEAM(gViewWorldHooks, setDefaultVisPos, "engine_world/visibility"),
    SEAM(gViewWorldHooks, setDefaultClipRegion2D, "engine_world/visibility"),
    SEAM(gViewWorldHooks, get3DClipVolumeFromViewFrustum, "engine_world/visibility"),
    SEAM(gViewWorldHooks, getVisibleVolume, "engine_world/visibility"),
    SEAM(gViewWorldHooks, computeVisibility, "engine_world/visibility"),
    SEAM(gViewWorldHooks, computeSimpleVisibility, "engine_world/visibility"),
    SEAM(gViewWorldHooks, computeTrivialVisibility, "engine_world/visibility"),
    SEAM(gViewWorldHooks, keepOutdoorRooms, "engine_world/visibility"),
    SEAM(gViewWorldHooks, copyToPortalGlobals, "engine_world/visibility"),
    SEAM(gViewWorldHooks, copyVisibility, "engine_world/visibility"),
    SEAM(gViewWorldHooks, getVisibleRooms, "engine_world/visibility"),
    SEAM(gViewWorldHooks, getBoundingBox, "engine_world/visibility"),
    SEAM(gViewWorldHooks, getName, "engine_world/visibility"),
    SEAM(gViewWorldHooks, getCheapShadows, "engine_world/visibility"),
    SEAM(gViewWorldHooks, isFogOn, "engine_world/visibility"),
    SEAM(gViewWorldHooks, getFog, "engine_world/visibility"),
    SEAM(gViewWorldHooks, getLightCount, "engine_world/visibility"),
    SEAM(gViewWorldHooks, getEnabledLight, "engine_world/visibility"),
    SEAM(gViewWorldHooks, getRoomLightIndices, "engine_world/visibility"),
    SEAM(gViewWorldHooks, findRoomsForBoundingBox, "engine_world/visibility"),
    SEAM(gViewWorldHooks, getMoon, "engine_world/visibility"),
    SEAM(gViewWorldHooks, getPortalGlobals, "engine_world/visibility"),
    // SBaseViewHooks (engine/render/base_view.h)
    SEAM(gQuintaraGameHooks, isDisplayListInUse, "game_vadiv/shell"),
    SEAM(gBaseViewHooks, fxSetViewForProcess, "engine_fx/view"),
    SEAM(gBaseViewHooks, fxAddToDisplayList, "engine_fx/view"),
    SEAM(gBaseViewHooks, fxAddDebugToDisplayList, "engine_fx/view"),
    SEAM(gBaseViewHooks, addPhysicsDebug, "game_vadiv/views"),
    // SFontGameHooks (engine/render/font_game.h)
    SEAM(gFontGameHooks, titleFont, "game_vadiv/fonts"),
    SEAM(gFontGameHooks, hudFont, "game_vadiv/fonts"),
    SEAM(gFontGameHooks, debugFont, "game_vadiv/fonts"),
    // SGameCinematicHooks (engine/anim/game_cinematic_hooks.h)
    SEAM(gGameCinematicHooks, getScreenFade, "game_vadiv/cinematic"),
    SEAM(gGameCinematicHooks, processScreenFade, "game_vadiv/cinematic"),
    SEAM(gGameCinematicHooks, resetScreenFade, "game_vadiv/cinematic"),
    SEAM(gGameCinematicHooks, setCinematCamPathActor, "game_vadiv/cinematic"),
    SEAM(gGameCinematicHooks, setCinematCamNone, "game_vadiv/cinematic"),
    SEAM(gGameCinematicHooks, applyStreamingCinemat, "game_vadiv/cinematic"),
    SEAM(gGameCinematicHooks, getViewZoom, "game_vadiv/cinematic"),
    SEAM(gGameCinematicHooks, setViewZoom, "game_vadiv/cinematic"),
    SEAM(gGameCinematicHooks, setViewZoomMethod, "game_vadiv/cinematic"),
    SEAM(gGameCinematicHooks, getViewCinematicCamera, "game_vadiv/cinematic"),
    SEAM(gGameCinematicHooks, setViewCinematicCamera, "game_vadiv/cinematic"),
    // SCharacterViewHooks (game/actors/character_view_hooks.h)
    SEAM(gCharacterViewHooks, getCamera, "game_vadiv/character_views"),
    SEAM(gCharacterViewHooks, resetCamera, "game_vadiv/character_views"),
    SEAM(gCharacterViewHooks, shakeCameras, "game_vadiv/character_views"),
    // SViewWorldHooks: drawing the level set
    SEAM(gViewWorldHooks, getWireFrameMode, "engine_world/draw"),
    SEAM(gViewWorldHooks, applyFog, "engine_world/draw"),
    SEAM(gViewWorldHooks, clearDisplayList, "engine_world/draw"),
    SEAM(gViewWorldHooks, shouldRenderGlobalWater, "engine_world/draw"),
    SEAM(gViewWorldHooks, renderSetWithinBox, "engine_world/draw"),
    SEAM(gViewWorldHooks, addSetToDisplayList, "engine_world/set_display_list"),
    // SWaterWorldHooks (engine/render/water.h)
    SEAM(gWorldGameViewHooks, count, "game_vadiv/views"),
    SEAM(gWorldGameViewHooks, view, "game_vadiv/views"),
    SEAM(gQntGameViewHooks, count, "game_vadiv/views"),
    SEAM(gQntGameViewHooks, shakeDueToScript, "game_vadiv/views"),
    SEAM(gWaterWorldHooks, getWaterEnable, "engine_world/water"),
    SEAM(gWaterWorldHooks, getWaterHeight, "engine_world/water"),
    SEAM(gWaterWorldHooks, getWaterColor, "engine_world/water"),
    SEAM(gWaterWorldHooks, getWaterAlpha, "engine_world/water"),
    SEAM(gWaterWorldHooks, getWaterMaterialName, "engine_world/water"),
    SEAM(gWaterWorldHooks, getMoonDir, "engine_world/water"),
    SEAM(gWaterWorldHooks, getSkyDrawGroup, "engine_world/water"),
    // SAnimationEffectHooks (engine/anim/animation_event.h)
    SEAM(gAnimationEffectHooks, cacheEffect, "engine_fx/instances"),
    SEAM(gAnimationEffectHooks, startEffect, "engine_fx/instances"),
    SEAM(gAnimationEffectHooks, attachToBone, "engine_fx/instances"),
    SEAM(gAnimationEffectHooks, attachToTag, "engine_fx/instances"),
    SEAM(gAnimationEffectHooks, placeEffect, "engine_fx/instances"),
    SEAM(gAnimationEffectHooks, releaseEffect, "engine_fx/instances"),
    SEAM(gAnimationEffectHooks, killEffect, "engine_fx/instances"),
    SEAM(gAnimationEffectHooks, describeEffect, "engine_fx/instances"),
    SEAM(gAnimationEffectHooks, attachSkeletalEmitter, "engine_fx/instances"),
    // SStreamingCinematWorldHooks (engine/anim/streaming_cinemat_world.h)
    SEAM(gStreamingCinematWorldHooks, findBreaker, "engine_world/cinematics"),
    SEAM(gStreamingCinematWorldHooks, roomCount, "engine_world/cinematics"),
    SEAM(gStreamingCinematWorldHooks, setRoomWanted, "engine_world/cinematics"),
    SEAM(gStreamingCinematWorldHooks, setLevelFlag, "engine_world/cinematics"),
    SEAM(gStreamingCinematWorldHooks, clearFlags, "engine_world/cinematics"),
    // SWorldWindHooks (engine/world/world_wind_hooks.h)
    SEAM(gWorldWindHooks, setHeading, "engine_actors/wind"),
    SEAM(gWorldWindHooks, setPitch, "engine_actors/wind"),
    SEAM(gWorldWindHooks, setMagnitudeMax, "engine_actors/wind"),
    SEAM(gWorldWindHooks, setMagnitudeMin, "engine_actors/wind"),
};
const int kSeamEntryCount = int(sizeof kSeamEntries / sizeof kSeamEntries[0]);

#undef SEAM

bool isSeamLibraryBuilt(const char* library)
{
    for (const SSeamLibrary& l : kSeamLibraries) {
        if (!std::strcmp(l.name, library))
            return l.built;
    }
    return false;
}

int checkSeams(const SSeamEntry* entries, int count)
{
    int empty = 0;
    for (int i = 0; i < count; ++i) {
        const SSeamEntry& e = entries[i];
        if (isSeamLibraryBuilt(e.library) && !e.isFilled()) {
            OSReport("Seam %s.%s is empty: %s should fill it at start-up\n", e.table, e.entry, e.library);
            ++empty;
        }
    }
    return empty;
}

int checkProgramSeams()
{
#ifndef NDEBUG
    return checkSeams(kSeamEntries, kSeamEntryCount);
#else
    return 0;
#endif
}
