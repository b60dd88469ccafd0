// CScaleformGFx: the game's single door to the Flash player kit.
//
// init takes the kit's two static blocks from the general heaps (the MEM1
// block with ourMalloc, the MEM2 block with ourMalloc2; a size of 0 skips
// a block), starts the kit over them through an allocator whose failure is
// fatal, and makes the kit's loader (file opener through the engine's
// streams and the asset cache, a log that drops every message, the zlib
// support), the renderer and its render config, and registers the game's
// movie behaviours (game/ui/movies/movie_behaviours.h) with the kit; kill
// stops it all, unregisters them and frees the blocks. gScaleform is set
// from init to kill.
//
// Controller input: each of the eight controller records routes one engine
// controller (gController) into the movie view attached to it, through its
// key mappings (at most one per button), the stick as d-pad directions and
// a repeat timer shared by the record's keys (first repeat after 0.5 s,
// then every 0.1 s). A press of a consuming mapping is hidden from the
// game's own controls in the frame it goes down (direction presses are
// not).
//
// Asset cache: gasAssetCache, a static table of 100 paths (compared
// without case) whose files loadAssetCache reads whole into MEM2; the file
// opener serves a cached path from memory. The table outlives kill.
//
// Main thread only; callers hold the renderer's mutex around loading and
// instancing movies.
#pragma once

#include "engine/core/qmstring.h"
#include "sdk/flash/gfx_view.h"

class COutStream;
class CStrList;
class GFxLoader;
class GFxMovieDef;
class GRendererWii;
class CFlashDrawSink;
struct SController;

// The kit's allocator over the static blocks: a refused allocation is fatal.
class GSysAllocStaticWrapper : public GSysAllocStatic {
public:
    ~GSysAllocStaticWrapper() override {}
    void* Alloc(std::size_t size, std::size_t align) override;
    bool ReallocInPlace(void* ptr, std::size_t oldSize, std::size_t newSize, std::size_t align) override;
};

// The fatal message of GSysAllocStaticWrapper.
extern const char* const kScaleformOutOfHeapMessage;

struct SScaleformAssetCache {
    static const int kEntryCount = 100;
    static const int kPathSize = 512;
    char path[kPathSize];  // empty: a free slot
    void* data;            // the whole file in MEM2, or null
    unsigned int size;
};
extern SScaleformAssetCache gasAssetCache[SScaleformAssetCache::kEntryCount];

class CScaleformGFx {
public:
    static const int kControllerCount = 8;
    static const int kButtonCount = 48;
    // Engine controller buttons of the directions (engine/platform/controller.h).
    static const int kControlLeft = 9;
    static const int kControlRight = 10;
    static const int kControlUp = 11;
    static const int kControlDown = 12;
    // Stick dead band: inside +-0.3 no direction, beyond +-0.7 a direction,
    // between them the last direction stays.
    static constexpr float kStickRelease = 0.3f;
    static constexpr float kStickPress = 0.7f;
    static constexpr float kRepeatDelay = 0.5f;
    static constexpr float kRepeatInterval = 0.1f;

    struct SScaleformController {
        struct SKeyMapping {
            int control;
            GFxKey::Code key;
            bool consume;
            bool repeat;
            bool pressed;
        };
        static const int kMaxMappings = 48;

        bool mapAnalogToDPad = true;
        SKeyMapping mappings[kMaxMappings] = {};
        int mappingCount = 0;
        GFxMovieView* view = nullptr;  // held
        int lastStickX = 0;
        int lastStickY = 0;
        float repeatTimer = 0.0f;

        ~SScaleformController();
        // One frame of this controller's input into its view (dt seconds).
        void handleInput(SController* controller, float dt);
        // Key-ups for every held key; directions and timer reset.
        void clear();
        void setView(GFxMovieView* newView);
        void setKeyMapping(int control, GFxKey::Code key, bool consume, bool repeat);
        // The mapping of the control, or null.
        SKeyMapping* findMapping(int control);
        void sendKey(GFxEvent::EventType type, GFxKey::Code key);
    };

    // False, doing nothing, when the kit is started already.
    static bool init(unsigned int mem1Size, unsigned int mem2Size);
    static void kill();
    // The sum of the two block sizes given to init.
    unsigned int getTotalMemory() const { return totalMemory; }
    // The movie definition of a movie named with ".swf", read from the file
    // of the same name ending in ".gfx" (one reference, the caller's).
    // Null with "Unable to load '%s'.  Debug log may have more info." (the
    // ".gfx" path) in error when it cannot be read; null when the kit is
    // not started.
    static GFxMovieDef* load(const char* name, unsigned int loadFlags, String& error, CStrList& warnings);
    // The kit's loader while it runs, else null.
    static GFxLoader* getLoader();
    // The kit's renderer while it runs, else null.
    static GRendererWii* getRenderer();
    // The sink the kit draws movies with (null outside init and kill).
    static CFlashDrawSink* getDrawSink();
    // Bracket a view's Display: the renderer's frame; endRendering then
    // resets the engine's GX state for the kit.
    static void beginRendering();
    static void endRendering();

    // ---- Controller input.
    // Once a frame with the frame time: each record takes its controller.
    void handleAllControllerInput(float dt);
    // Indexes above 7 (or negative) are ignored, as are controls outside
    // the 48 buttons.
    void clearControllerInput(int controller);
    void setControllerInputView(GFxMovieView* view, int controller);
    void setKeyMapping(int control, GFxKey::Code key, int controller, bool consume, bool repeat);
    void setMapAnalogToDPad(bool on, int controller);
    // Every controller attached to the view lets it go.
    void removeFromInput(GFxMovieView* view);
    static void setAllowInput(bool allow) { allowInputFlag = allow; }
    static bool getAllowInput() { return allowInputFlag; }
    SScaleformController& getController(int i) { return controllers[i]; }

    // ---- Asset cache (gasAssetCache).
    // True when the path is cached already or found a free slot; false
    // when all 100 are taken (or the path is empty or too long).
    static bool addAssetCache(const char* path);
    // The first entry of the path frees its data and becomes free.
    static void removeAssetCache(const char* path);
    // Reads every entry with a path and no data; files that cannot be read
    // stay without data.
    static void loadAssetCache();
    // Frees every entry.
    static void unloadAssetCache();
    // True with the entry's data and size (data may be null) when the path
    // is cached.
    static bool getAssetCache(const char* path, void** data, unsigned int* size);

    // "Total for Scaleform system" and the allocator's used kilobytes.
    void getMemoryUsageReport(COutStream& stream, bool detailed);

private:
    static bool allowInputFlag;
    unsigned int totalMemory = 0;
    SScaleformController controllers[kControllerCount];
};

extern CScaleformGFx* gScaleform;

// Fills the engine's tables with the kit's services (shut-down, controller
// input, asset cache load and unload, memory report); done by the game's
// start-up.
void installScaleformServices();
void uninstallScaleformServices();
