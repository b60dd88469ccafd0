/*
 * Holds the storage of the back-end pointer table and fills, empties and reports on it. The
 * pointers, their names and their fill tests all expand from one slot list, so an index means the
 * same slot in each. initAccelerator remembers the window, fills the table and then starts the
 * back end and the card; killAccelerator stops the back end before it clears the pointers it was
 * called through.
 */
#include "engine/render/renderapi.h"

#include "engine/platform/engineglobals.h"
#include "engine/render/mini3d.h"
#include "engine/render/wiirend.h"

#include <cstring>

#define RENDER_API_DEFINE_SLOT(name, filled, result, params) result(*pAPIDLL##name) params = nullptr;
RENDER_API_SLOTS(RENDER_API_DEFINE_SLOT)
#undef RENDER_API_DEFINE_SLOT

int APImode = 0;
int bitsPerPixel = 32;
int gWindowedMode = 0;
SSpecialTextures gSpecialTextures = [] {
    SSpecialTextures record{};
    for (int& word : record.extraDefaults)
        word = 8;
    return record;
}();

namespace {

void* lastHwnd = nullptr;
// Longer than the back end's longest message.
const int kMessageSize = 256;

#define RENDER_API_NAME(name, filled, result, params) #name,
const char* const kSlotNames[] = {RENDER_API_SLOTS(RENDER_API_NAME)};
#undef RENDER_API_NAME

// Each test is a function, not a stored flag, so it reads the pointer when asked and follows later
// loads and unloads.
#define RENDER_API_TEST(name, filled, result, params) [] { return pAPIDLL##name != nullptr; },
bool (*const kSlotFilled[])() = {RENDER_API_SLOTS(RENDER_API_TEST)};
#undef RENDER_API_TEST

static_assert(sizeof kSlotNames / sizeof kSlotNames[0] == kRenderApiSlotCount, "the table has 111 slots");

}  // namespace

bool loadDLL(String& error)
{
    (void)error;
    // No cached texture may refer to an earlier back end.
    CMini3D::resetTextureCache();
// The filled column is pasted into the macro name, so a row with 0 selects the variant that drops
// the assignment and its pointer stays null.
#define RENDER_API_FILL(name, filled, result, params) RENDER_API_IF_##filled(pAPIDLL##name = APIDLL##name;)
    RENDER_API_SLOTS(RENDER_API_FILL)
#undef RENDER_API_FILL
    return true;
}

void unloadDLL()
{
    APImode = 0;
#define RENDER_API_CLEAR(name, filled, result, params) pAPIDLL##name = nullptr;
    RENDER_API_SLOTS(RENDER_API_CLEAR)
#undef RENDER_API_CLEAR
}

bool initAccelerator(void* window, String& error)
{
    // A window is remembered even if the start then fails, so a later call with null retries on
    // it.
    if (window)
        lastHwnd = window;
    else
        window = lastHwnd;
    if (!loadDLL(error))
        return false;
    char message[kMessageSize];
    message[0] = 0;
    if (!pAPIDLLinit(message)) {
        error = message;
        return false;
    }
    SCardDescription card = {PIXX, PIXY, bitsPerPixel, gWindowedMode, window};
    // The card set-up is called directly; the GX one answers -1 (success)
    // with a warning that is dropped.
    if (!APIDLLinitCard(0, &card, message)) {
        error = message;
        return false;
    }
    return true;
}

void killAccelerator()
{
    if (pAPIDLLkill)
        pAPIDLLkill();
    unloadDLL();
}

const char* renderApiSlotName(int index)
{
    return index >= 0 && index < kRenderApiSlotCount ? kSlotNames[index] : nullptr;
}

bool renderApiSlotFilled(int index)
{
    return index >= 0 && index < kRenderApiSlotCount && kSlotFilled[index]();
}
