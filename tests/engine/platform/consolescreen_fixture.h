// Shared set-up of the console screen tests: a scratch disc (mounted empty;
// add files, then mount again), the graphics, menu, video and remote
// stand-ins in their start-up state, the screens' service table filled with
// recorders, and a per-frame script.
#pragma once

#include "engine/platform/consolescreen_hooks.h"
#include "sdk/gx/control.h"
#include "tests/engine/file/file_test_disc.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class ConsoleScreenTest : public FileTestDisc {
public:
    // The services' calls in order: "reInit(0)", "soundPause(1)", ...
    static std::vector<std::string>& events();
    static int countEvents(const std::string& what);
    // Runs once a frame of every screen wait (frame 0 first).
    static std::function<void(int)>& onFrame();

    // The fake texture the texture cache hands out for a name ("" when it
    // holds nothing of that name); findTexture without load finds only
    // what was loaded before.
    static const GXTexObj* textureFor(const std::string& name);
    static std::string textureName(const void* image);
    static std::vector<std::string>& cachedTextures();

    // GX draws since the last log clear, with a texture of the given name.
    static std::vector<const GXControlDraw*> drawsOf(const std::string& texture);

    static bool soundPaused;

protected:
    void SetUp() override;
    void TearDown() override;
};
