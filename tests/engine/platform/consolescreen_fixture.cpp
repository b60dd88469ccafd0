#include "tests/engine/platform/consolescreen_fixture.h"

#include "engine/core/newmsg.h"
#include "engine/platform/consolescreen_draw.h"
#include "engine/file/dosio.h"
#include "engine/platform/controller.h"
#include "engine/platform/homebutton.h"
#include "engine/platform/romfont.h"
#include "sdk/dvd/control.h"
#include "sdk/hbm/control.h"
#include "sdk/os/control.h"
#include "sdk/sc/control.h"
#include "sdk/vi/control.h"
#include "sdk/wpad/control.h"

#include <map>

// Shared by two hooks: what soundPause writes here is what soundIsPaused answers next. A test may
// also set it beforehand.
bool ConsoleScreenTest::soundPaused = false;

namespace {

struct SFakeTexture {
    // GX needs texture data on a 32-byte boundary. Four bytes per texel make 16384 bytes.
    alignas(32) unsigned char image[64 * 64 * 4];  // a 64 x 64 RGBA8 texture
    GXTexObj obj;
};

// Entries are not erased, so a texture pointer handed out in one test stays valid in the next.
std::map<std::string, SFakeTexture*>& textures()
{
    static std::map<std::string, SFakeTexture*> all;
    return all;
}

void event(const std::string& text)
{
    ConsoleScreenTest::events().push_back(text);
}

// A name counts as loaded once it is in cachedTextures(). Without load an unlisted name gives
// null; with load it is appended once and found from then on.
const GXTexObj* fakeFindTexture(const char* name, bool load)
{
    std::vector<std::string>& cached = ConsoleScreenTest::cachedTextures();
    bool known = false;
    for (const std::string& n : cached)
        known = known || n == name;
    if (!known && !load)
        return nullptr;
    if (!known)
        cached.push_back(name);
    return ConsoleScreenTest::textureFor(name);
}

}  // namespace

std::vector<std::string>& ConsoleScreenTest::events()
{
    static std::vector<std::string> all;
    return all;
}

// Compares the whole text, arguments included: "reInit(0)" does not count a "reInit(1)".
int ConsoleScreenTest::countEvents(const std::string& what)
{
    int n = 0;
    for (const std::string& e : events())
        n += e == what;
    return n;
}

std::function<void(int)>& ConsoleScreenTest::onFrame()
{
    static std::function<void(int)> hook;
    return hook;
}

std::vector<std::string>& ConsoleScreenTest::cachedTextures()
{
    static std::vector<std::string> all;
    return all;
}

// Makes the texture on first request but leaves cachedTextures() alone, so a test can ask for the
// expected pointer without marking the name as loaded.
const GXTexObj* ConsoleScreenTest::textureFor(const std::string& name)
{
    // For a new name operator[] inserts a null pointer, and t refers to that map slot, so the
    // assignment below stores the texture in the map.
    SFakeTexture*& t = textures()[name];
    if (!t) {
        t = new SFakeTexture();
        GXInitTexObj(&t->obj, t->image, 64, 64, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    }
    return &t->obj;
}

std::string ConsoleScreenTest::textureName(const void* image)
{
    for (auto& entry : textures())
        if (entry.second && entry.second->image == image)
            return entry.first;
    return "";
}

std::vector<const GXControlDraw*> ConsoleScreenTest::drawsOf(const std::string& texture)
{
    std::vector<const GXControlDraw*> out;
    for (u32 i = 0; i < GXControlGetDrawCount(); ++i) {
        const GXControlDraw* d = GXControlGetDraw(i);
        if (textureName(d->texture.image) == texture)
            out.push_back(d);
    }
    return out;
}

void ConsoleScreenTest::SetUp()
{
    FileTestDisc::SetUp();
    mountDisc();

    OSControlUseFakeClock(TRUE);
    DVDControlSetDriveStatus(DVD_STATE_END);
    DVDControlFailReads(0, DVD_STATE_END);
    GXControlReset();
    // The vertex formats a rendered frame leaves behind, which the screens
    // that draw over the game rely on.
    screenBeginFrame();
    // Clears just the log: drawsOf() then shows nothing of the frame begun above, while its vertex
    // formats stay.
    GXControlClearLog();
    HBMControlReset();
    VIControlReset();
    SCControlReset();
    WPADControlReset();
    initControls();
    setCurrentLanguage(eLanguage_English);
    gShouldNotHitTheDisk = false;
    homeDisableAlpha = kHomeMenuAllowed;
    for (int& last : homeButtonLast)
        last = 0;
    wiiUsePointer = false;
    soundPaused = false;
    events().clear();
    cachedTextures().clear();
    onFrame() = nullptr;

    SConsoleScreenHooks& h = gConsoleScreenHooks;
    h = SConsoleScreenHooks();
    h.reInit = [](bool full) { event(std::string("reInit(") + (full ? "1" : "0") + ")"); };
    h.prepareValidStates = [] { event("prepareValidStates"); };
    h.finishDMA = [] { event("finishDMA"); };
    h.toggle = [] { event("toggle"); };
    h.setQuickClear = [](bool on) { event(std::string("setQuickClear(") + (on ? "1" : "0") + ")"); };
    h.saveRenderState = [] { event("saveRenderState"); };
    h.restoreRenderState = [] { event("restoreRenderState"); };
    h.findTexture = fakeFindTexture;
    // Records the call but keeps the name in cachedTextures(), so a later lookup without load
    // still finds it.
    h.releaseTexture = [](const char* name) { event(std::string("releaseTexture(") + name + ")"); };
    h.soundIsPaused = [] { return soundPaused; };
    h.soundPause = [](bool pause) {
        soundPaused = pause;
        event(std::string("soundPause(") + (pause ? "1" : "0") + ")");
    };
    h.soundPostEvent = [](const char* name) { event(std::string("soundPostEvent(") + name + ")"); };
    h.getMasterVolume = [] { return 0x7FFF; };
    // The volume is recorded, not stored; getMasterVolume goes on answering 0x7FFF.
    h.setMasterVolume = [](int v) { event("setMasterVolume(" + std::to_string(v) + ")"); };
    h.pauseBink = [](bool pause) { event(std::string("pauseBink(") + (pause ? "1" : "0") + ")"); };
    h.reopenVideos = [] { event("reopenVideos"); };
    h.postDiskErrorFunction = [] { event("postDiskErrorFunction"); };
    h.postHBMFunction = [] { event("postHBMFunction"); };
    // std::to_string prints six decimals, so half a second is recorded as
    // "setVideoExitInputDelay(0.500000)".
    h.setVideoExitInputDelay = [](float s) { event("setVideoExitInputDelay(" + std::to_string(s) + ")"); };
    h.waitForDisc = [] { event("waitForDisc"); };
    gConsoleScreenScript.discWaitFrames = kDefaultDiscWaitFrames;
    gConsoleScreenScript.onFrame = [](int frame) {
        // Looked up on each frame, so a hook installed after SetUp still runs. The test is needed
        // because calling an empty std::function throws.
        if (onFrame())
            onFrame()(frame);
    };
}

void ConsoleScreenTest::TearDown()
{
    gConsoleScreenHooks = SConsoleScreenHooks();
    gConsoleScreenScript = {nullptr, kDefaultDiscWaitFrames};
    onFrame() = nullptr;
    if (keepHomeButtonCached || gHomeButtonMem)
        releaseHomeButtonAssets();
    killControls();
    WPADControlReset();
    DVDControlSetDriveStatus(DVD_STATE_END);
    DVDControlFailReads(0, DVD_STATE_END);
    GXControlReset();
    HBMControlReset();
    SCControlReset();
    homeDisableAlpha = kHomeMenuAllowed;
    FileTestDisc::TearDown();
}
