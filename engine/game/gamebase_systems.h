// The systems above the game framework that the game base starts, stops and
// hands package chunks to: renderer, animation, sound, menus, console
// screens, physics and effects.
//
// The framework links below those libraries, so it reaches them only
// through this table. Each system fills its own entries when it is part of
// the program (before the game object's init); the table is read by the
// game base only. A null entry is a system this program does not have: its
// start-up or shut-down step is skipped, and a null package handler leaves
// the chunks of its tag unread (the package loader skips to the next chunk;
// the tag stays registered, so its chunks are not "unknown").
// Main thread only; filled at start-up and read afterwards.
#pragma once

#include "engine/file/package.h"

// Package chunk tags the game base registers, in registration order.
enum EGamePackageHandler {
    eGamePackageHandler_1tex = 0,  // textures (always the file layer's own handler)
    eGamePackageHandler_smf,       // "_smf" rigid models
    eGamePackageHandler_ssmf,      // "ssmf" rigid models, second form
    eGamePackageHandler_skl,       // "_skl" skeletons
    eGamePackageHandler_dfm,       // "_dfm" skinned models
    eGamePackageHandler_sdfm,      // "sdfm" skinned models, second form
    eGamePackageHandler_ani,       // "_ani" animation files
    eGamePackageHandler_bnk,       // "_bnk" sound banks
    eGamePackageHandler_mat,       // "_mat" materials
    eGamePackageHandler_cin,       // "_cin" streamed cinematics
    eGamePackageHandler_cib,       // "_cib" compiled character info
    eGamePackageHandler_phy2,      // "phy2" physics object definitions
    eGamePackageHandler_sub,       // "_sub" subtitle sets
    eGamePackageHandler_ccf,       // "_ccf" colour curves
    eGamePackageHandler_cch,       // "_cch" HDR colour curves
    eGamePackageHandler_qnt,       // "_qnt" effect files (the effects system's own registration)
    eGamePackageHandler_sbs,       // "_sbs" soft-body files (the skeletal simulation's own registration)
    eGamePackageHandler_jug,       // "_jug" cloth files (the skeletal simulation's own registration)
    eGamePackageHandler_Count
};

// The four-character tag of each entry of EGamePackageHandler.
extern const char* const kGamePackageHandlerTags[eGamePackageHandler_Count];

struct SGameBaseSystems {
    // Renderer.
    void (*clearTextureFailHook)();  // gTextureFailHook = null
    void (*init2d)();
    void (*kill2d)();
    void (*initMini3D)();            // CMini3D::init
    void (*killMini3D)();            // CMini3D::kill
    void (*initModelCache)();        // CModelCache::init
    void (*killModelCache)();
    void (*initFontCache)();         // CFontCache::init
    void (*killFontCache)();
    void (*initSubtitleCache)();     // CSubtitleCache::init
    void (*killSubtitleCache)();
    void (*initVideoFileExtensions)();  // CVideoPlayer::initPlatformVideoFileExtensions
    void (*killMaterialCache)();     // CMaterialCache::kill
    void (*createSpecialTextures)(); // CMini3D::createSpecialTextures

    // Animation.
    void (*initSkeletalSystem)();
    void (*killSkeletalSystem)();
    void (*killCharacterInfoManager)();  // CCharacterInfoManager::kill

    // Physics.
    void (*initChunks)();            // CChunkManager::init on gChunks
    void (*killChunks)();
    void (*initPhysics)();           // CPhysics::init on gPhysics
    void (*killPhysics)();
    void (*initSweepObjects)();      // CSweepObjects::init on gSweepObjects

    // Menus and console screens.
    void (*killScaleform)();         // CScaleformGFx::kill
    void (*releaseHomeButtonAssets)();

    // Chunk handlers by EGamePackageHandler; the "1tex" entry is not read
    // (textures always go through the file layer's packageHandler_1tex).
    PackageLoadHandler packageHandlers[eGamePackageHandler_Count];
};

extern SGameBaseSystems gGameBaseSystems;

// Calls a table entry when it is filled.
inline void callGameBaseSystem(void (*step)())
{
    if (step)
        step();
}
