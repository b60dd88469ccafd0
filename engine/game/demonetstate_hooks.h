// Seam between the demo session state machine and the renderer and game
// above the framework: the texture and frames of the load screen it draws
// (through CGameBase::renderLoadScreen) before a session's level load. The game fills gDemoNetStateRenderHooks at start-up; a null entry is
// skipped, so without a renderer the load goes ahead with no load screen.
// Main thread only.
#pragma once

struct textureStruct;

struct SDemoNetStateRenderHooks {
    // The file name of the load-screen texture the game chose (loadScreenFilename).
    const char* (*getLoadScreenFilename)();
    // A zeroed texture record holding the name, cached with
    // CMini3D::cacheTextureUngracefully; the record is handed back to the
    // game base's renderLoadScreen and to removeTexture.
    textureStruct* (*cacheLoadScreenTexture)(const char* name);
    void (*beginScene)();                       // CMini3D::beginScene
    void (*endScene)();                         // CMini3D::endScene
    void (*toggle)();                           // CMini3D::toggle
    void (*removeTexture)(textureStruct* texture);  // CMini3D::removeTextureFromCache
};

extern SDemoNetStateRenderHooks gDemoNetStateRenderHooks;
