// The services of systems above the game framework that level preparation
// and unloading use: the level set (gPortalSet), effects, physics, sound,
// animation, renderer caches, the Flash kit and the navigation mesh.
//
// The framework links below those libraries, so it reaches them only
// through this table. Each system fills its entries when it is part of the
// program and empties them when it stops; a null entry is a system the
// program does not have and its step is skipped (a skipped step that
// answers counts as a success, a skipped count as 0). The level set's
// script objects are named by kind so that one pair of entries serves
// rooms, portal lights and breakable parts. Main thread only.
#pragma once

#include "engine/core/qmstring.h"

class CCinemat;
class CStrList;

// Kinds of the level set's objects exported to the level's program.
enum ESetScriptObjectKind {
    eSetScriptObject_Room = 0,        // "CRoom %s"
    eSetScriptObject_PortalLight = 1, // "CPortalLight %s"
    eSetScriptObject_Breaker = 2,     // "CBreaker %s"
    eSetScriptObject_KindCount
};

struct SLevelPrepSystems {
    // ---- Level set (gPortalSet).
    // CPortalSet::loadInitializationData: the two streaming-heap sizes and
    // whether the set wants outdoor shadow maps.
    bool (*loadSetInitializationData)(const char* setFileName, int* size1, int* size2, bool* outdoorShadowMaps,
                                      String& error);
    bool (*initStreamingHeap)(int size, String& error);  // CPortalSet::initStreamingHeap
    void (*setSetLoading)(bool loading);                 // the portal set's loading flag
    bool (*initScene)(String& error);                    // CPortalSet::initScene
    void (*setupSetEvents)(CStrList& warnings);          // CPortalSet::setupEvents
    void (*resetSetChunks)();                            // CPortalSet::resetChunks
    bool (*cacheSet)(CStrList& errors, CStrList& warnings);  // CPortalSet::cache
    void (*unloadSet)();                                 // CPortalSet::unload
    // The loaded set's objects of a kind, in the set's order.
    int (*getSetScriptObjectCount)(int kind);
    // The object and its name; false when there is none at `index`.
    bool (*getSetScriptObject)(int kind, int index, const char** name, void** object);

    // ---- Effects.
    void (*resetEffectInstances)();    // CParticleFx::resetEffectInstances on gFx
    void (*resetFxEffectCache)();      // CParticleFx::resetEffectCache on gFx
    void (*resetQuintaraEffectCache)();  // CQuintara::resetEffectCache on gQuintara

    // ---- Physics.
    void (*resetChunkManager)();       // CChunkManager::reset on gChunks
    void (*resetPhysicsManager)();
    void (*resetSweepObjects)();       // CSweepObjects::reset
    void (*makeSureWorldIsEmpty)();    // CPhysics::makeSureWorldIsEmpty

    // ---- Sound (gSoundBase).
    void (*stopAllSoundInstances)();   // CSoundEngine::stopAllInstances(no owner, every instance)
    void (*removeUnusedSound)();       // CSoundEngine::removeUnused

    // ---- Animation and cinematics.
    // CCinemat::setup; on failure the caller marks the cinematic failed.
    bool (*setupCinemat)(CCinemat* cinemat, String& error, CStrList& warnings);
    void (*setCinematFailed)(CCinemat* cinemat);
    void (*resetSkeletalSimFileCache)();   // CSkeletalSimFileCache::reset
    void (*resetStreamingCinematCache)();
    void (*resetCharacterInfoManager)();   // CCharacterInfoManager::reset
    void (*removeUnusedSkeletons)();       // the skeleton cache
    void (*removeUnusedAnimationFiles)();  // the animation-file cache

    // ---- Renderer.
    void (*cache2DTextures)();             // CMini3D::cache2DTextures
    bool (*cacheDefaultLightTextures)(CStrList& errors, CStrList& warnings);  // CBasicLightInfo
    bool (*cacheViews)(CStrList& errors, CStrList& warnings);                 // CBaseView::cache
    void (*resetTextureCache)();           // CMini3D::resetTextureCache
    void (*freeSpecialTextures)();         // CMini3D::freeSpecialTextures
    void (*removeUnusedModels)();          // the model cache
    void (*removeUnusedFonts)();           // the font cache
    void (*removeUnusedDeformableModels)();  // the deformable-model cache
    void (*removeUnusedMaterials)();       // CMaterialCache::removeUnused(false)
    void (*removeUnusedSubtitles)();       // CSubtitleCache::removeUnused(false)
    void (*resetVideoToTextureGizmos)();   // when gVideoToTextureGizmoManager exists

    // ---- Menus: the Flash kit (gScaleform); null without it.
    void (*loadFlashAssetCache)();
    void (*unloadFlashAssetCache)();

    // ---- AI.
    void (*emptyNavMesh)();                // CNavMesh::empty on gNavMesh
};

extern SLevelPrepSystems gLevelPrepSystems;

// Calls a table entry when it is filled.
inline void callLevelPrepSystem(void (*step)())
{
    if (step)
        step();
}
