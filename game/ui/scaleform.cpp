// The Flash kit's start and stop over its two static blocks, its loader,
// renderer and file opener, the controller routing into movie views and
// the in-memory asset cache.
#include "game/ui/scaleform.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "engine/core/heap.h"
#include "engine/core/strlist.h"
#include "engine/file/dosio.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/game/memreport.h"
#include "engine/game/menu_controls.h"
#include "engine/platform/controller.h"
#include "engine/platform/frametime.h"
#include "engine/platform/gtfo.h"
#include "engine/render/wiirend.h"
#include "game/ui/flash_draw.h"
#include "game/ui/flash_fonts.h"
#include "game/ui/flash_screen_container.h"
#include "game/ui/movies/movie_behaviours.h"
#include "game/ui/ui_localization.h"
#include "sdk/flash/gfx.h"
#include "sdk/flash/gfx_loader.h"
#include "sdk/flash/gfx_renderer.h"

// Runs the Flash kit inside two memory blocks: init builds the allocator, heap, loader, renderer,
// draw sink and render config in order of dependence, and kill takes them down. The loader opens
// files through a reader that prefers the in-memory asset cache and otherwise uses the engine's
// file streams. The input hook passes controllers through per-controller key tables, which turn
// buttons and stick directions into key events for the attached movie view.
// installScaleformServices connects all this to the engine by function pointers. The file-level
// pointers are shared state, and a non-null sAllocator marks the kit as started.
CScaleformGFx* gScaleform = nullptr;
bool CScaleformGFx::allowInputFlag = true;
// An entry with an empty path is free; one with a path but null data is listed and waits for
// loadAssetCache.
SScaleformAssetCache gasAssetCache[SScaleformAssetCache::kEntryCount];

const char* const kScaleformOutOfHeapMessage =
    "Out of heap space for Scaleform GFX.  You may need to increase the heap size or reduce the complexity of the "
    "movies.";

namespace {

// The kit's global heap: flags 0, 16-byte alignment, 16 KB granularity and
// reserve, 256 KB threshold, no limit, heap id 1, arena 0.
const GMemoryHeapDesc kGlobalHeapDesc = {0, 16, 0x4000, 0x4000, 0x40000, 0, 1, 0};
// The render config's flags once made (the kit's edge anti-aliasing).
const unsigned kRenderFlags = 16;

void* sMem1Block = nullptr;
void* sMem2Block = nullptr;
GSysAllocStaticWrapper* sAllocator = nullptr;
GRenderSync* sRenderSync = nullptr;
GFxLoader* sLoader = nullptr;
GRendererWii* sRenderer = nullptr;
// What the kit draws the movies with (flash_draw.h).
CFlashDrawSink* sDrawSink = nullptr;
GFxRenderConfig* sRenderConfig = nullptr;

// Paths of up to 255 characters.
const int kFlashPathSize = 256;

// A file the kit reads through the engine's streams, or from the asset
// cache's memory.
class CGFxZELFile : public GFile {
public:
    CGFxZELFile() { path[0] = '\0'; }
    // The cached copy when there is one with data, else the disc's file.
    bool open(const char* name)
    {
        // getAssetCache also answers true for a path that is listed but not loaded, so data and
        // size are tested as well; such a path falls through to the file.
        void* data = nullptr;
        unsigned int size = 0;
        if (gScaleform && CScaleformGFx::getAssetCache(name, &data, &size) && data && size) {
            memoryStream.open(data, int(size));
            stream = &memoryStream;
            return true;
        }
        // A name of 255 characters still fits with its terminator; a longer one is refused,
        // because a cut one would report another path.
        if (std::strlen(name) >= sizeof path)
            return false;
        if (!fileStream.open(name, eFileMode_Binary))
            return false;
        std::snprintf(path, sizeof path, "%s", name);
        stream = &fileStream;
        return true;
    }

    const char* GetFilePath() override { return path; }
    bool IsValid() override { return stream && stream->ok(); }
    bool IsWritable() override { return false; }
    int Tell() override { return stream ? stream->tell() : -1; }
    long long LTell() override { return Tell(); }
    int GetLength() override
    {
        if (!stream)
            return -1;
        // The length is the position after seeking to the end, and the old position is then
        // restored. In a file of 4096 bytes read up to 100, this answers 4096 and leaves the
        // position at 100.
        const int at = stream->tell();
        stream->seek(0, 2);
        const int length = stream->tell();
        stream->seek(at, 0);
        return length;
    }
    long long LGetLength() override { return GetLength(); }
    int GetErrorCode() override { return 0; }
    int Write(const unsigned char*, int) override { return -1; }
    int Read(unsigned char* buffer, int count) override
    {
        if (!stream || !buffer || count < 0)
            return -1;
        const int got = stream->read(buffer, count);
        // A short count passes through as it is; any negative result becomes the kit's -1.
        return got < 0 ? -1 : got;
    }
    int SkipBytes(int count) override
    {
        if (!stream)
            return -1;
        return stream->seek(count, 1) > 0 ? count : -1;
    }
    int BytesAvailable() override
    {
        if (!stream)
            return -1;
        // Relies on GetLength putting the position back, because tell is asked after it: 4096
        // bytes with the position at 100 leave 3996.
        const int length = GetLength();
        return length < 0 ? -1 : length - stream->tell();
    }
    bool Flush() override { return false; }
    int Seek(int offset, int origin) override
    {
        if (!stream || !stream->ok() || origin < 0 || origin > 2)
            return -1;
        stream->seek(offset, origin);
        // Answers the position actually reached, not the value that the stream's own seek returns.
        return stream->tell();
    }
    long long LSeek(long long offset, int origin) override { return Seek(int(offset), origin); }
    bool ChangeSize(int) override { return false; }
    int CopyFromStream(GFile*, int) override { return -1; }
    bool Close() override
    {
        if (!stream)
            return false;
        stream->close();
        return true;
    }

private:
    CInStreamFile fileStream;
    CInStreamMemory memoryStream;
    // Points at one of the two member streams, so it is not deleted separately; null until open
    // succeeds, which is why the methods above test it.
    CInStream* stream = nullptr;
    char path[kFlashPathSize];
};

// Opens files for reading only.
class CGFxZELFileOpener : public GFxFileOpenerBase {
public:
    GFile* OpenFile(const char* path, int flags, int mode) override { return OpenFileEx(path, nullptr, flags, mode); }
    long long GetFileModifyTime(const char* path) override { return path ? (long long)getFileTime("", path) : 0; }
    GFile* OpenFileEx(const char* path, GFxLog*, int flags, int) override
    {
        // Any flag that would write, truncate or create is refused before an object is made.
        if (!path || (flags & (Open_Write | Open_Truncate | Open_Create)))
            return nullptr;
        CGFxZELFile* file = new CGFxZELFile;
        if (!file)
            GTFO("%s", kScaleformOutOfHeapMessage);
        // A file that did not open is given back through its reference count, and the kit sees
        // null as "not found".
        if (!file->open(path)) {
            file->Release();
            return nullptr;
        }
        return file;
    }
};

// The kit's messages go nowhere.
class GFxZELLog : public GFxLog {
public:
    void LogMessageVarg(LogMessageType, const char*, va_list) override {}
};

// Turns an axis value into -1, 0 or 1 with a dead band. Between the release and press thresholds
// the last direction stays, so a stick trembling around the press threshold does not send a stream
// of key events. From rest, such a value still gives 0.
int stickDirection(float value, int last)
{
    if (value > -CScaleformGFx::kStickRelease && value < CScaleformGFx::kStickRelease)
        return 0;
    if (value > CScaleformGFx::kStickPress)
        return 1;
    if (value < -CScaleformGFx::kStickPress)
        return -1;
    return last;
}

bool validController(int controller)
{
    return controller >= 0 && controller < CScaleformGFx::kControllerCount;
}

// Paths are compared without regard to case but otherwise character by character, so two spellings
// that differ in their slashes are two entries. Null and empty paths find nothing.
SScaleformAssetCache* findAsset(const char* path)
{
    if (!path || !*path)
        return nullptr;
    for (SScaleformAssetCache& entry : gasAssetCache)
        if (entry.path[0] && strcasecmp(entry.path, path) == 0)
            return &entry;
    return nullptr;
}

// The engine's hooks.
void clearControllerInputHook(int slot)
{
    // The hooks are installed apart from init and kill, so they may be called while there is no
    // kit.
    if (gScaleform)
        gScaleform->clearControllerInput(slot);
}

void handleAllControllerInputHook()
{
    if (gScaleform)
        gScaleform->handleAllControllerInput(videoDeltaT);
}

void memoryReportHook(COutStream& stream, bool detailed)
{
    if (gScaleform)
        gScaleform->getMemoryUsageReport(stream, detailed);
}

}  // namespace

// ---- Allocator ------------------------------------------------------------------

void* GSysAllocStaticWrapper::Alloc(std::size_t size, std::size_t align)
{
    // Exhaustion ends the run here with a message that names the cause, so the kit is not handed a
    // null block.
    void* memory = GSysAllocStatic::Alloc(size, align);
    if (!memory)
        GTFO("%s", kScaleformOutOfHeapMessage);
    return memory;
}

bool GSysAllocStaticWrapper::ReallocInPlace(void* ptr, std::size_t oldSize, std::size_t newSize, std::size_t align)
{
    // Unlike in Alloc, false is an ordinary answer here: the block could not change its size where
    // it lies.
    return GSysAllocStatic::ReallocInPlace(ptr, oldSize, newSize, align);
}

// ---- Start and stop ---------------------------------------------------------------

bool CScaleformGFx::init(unsigned int mem1Size, unsigned int mem2Size)
{
    // A second init without kill changes nothing and answers false.
    if (sAllocator)
        return false;
    // A size of 0 leaves its block null; the check below counts a null block as a failure only
    // when a size was asked for.
    sMem1Block = mem1Size ? ourMalloc(static_cast<int>(mem1Size)) : nullptr;
    sMem2Block = mem2Size ? ourMalloc2(static_cast<int>(mem2Size)) : nullptr;
    if ((mem1Size && !sMem1Block) || (mem2Size && !sMem2Block))
        GTFO("Out of memory for the Scaleform GFX heaps");
    sAllocator = new GSysAllocStaticWrapper;
    if (!sAllocator)
        GTFO("Out of memory to create CScaleformGFx");
    // Both segments must be in place before GSystem::Init, since the kit's global heap draws on
    // this allocator.
    sAllocator->AddMemSegment(sMem1Block, mem1Size);
    sAllocator->AddMemSegment(sMem2Block, mem2Size);
    GSystem::Init(kGlobalHeapDesc, sAllocator);
    gScaleform = new CScaleformGFx;
    if (!gScaleform)
        GTFO("Out of memory to create CScaleformGFx");
    gScaleform->totalMemory = mem1Size + mem2Size;
    // The movies' behaviours are the game's; the kit plays them by name.
    registerGameMovieBehaviours();

    // The kit's objects come from its own heap, whose failure is fatal
    // in the allocator already; the checks below keep the messages.
    GFxFileOpenerBase* opener = new CGFxZELFileOpener;
    if (!opener)
        GTFO("Out of memory to create GFxFileOpener");
    // Lets the loader unpack movies whose data is zlib-compressed.
    GFxZlibSupport* zlib = new GFxZlibSupport;
    sLoader = zlib ? new GFxLoader(opener, zlib) : nullptr;
    if (!sLoader)
        GTFO("Out of memory trying to create GFxLoader");
    GFxLog* log = new GFxZELLog;
    if (!log)
        GTFO("Out of memory to create GFxZELLog");
    sLoader->SetLog(log);
    sRenderer = GRendererWii::CreateRenderer();
    if (!sRenderer)
        GTFO("Out of memory to create GRenderer");
    if (!sRenderSync)
        sRenderSync = sRenderer->CreateRenderSync_DrawSync();
    sRenderer->SetDependentVideoMode(getGXRenderModeObj(), sRenderSync, 0, 0);
    sDrawSink = new CFlashDrawSink;
    if (!sDrawSink)
        GTFO("Out of memory to create CFlashDrawSink");
    sRenderer->SetDrawSink(sDrawSink);
    sRenderConfig = new GFxRenderConfig(sRenderer, 0);
    if (!sRenderConfig)
        GTFO("Out of memory to create GFxRenderConfig");
    sLoader->SetRenderConfig(sRenderConfig);
    sRenderConfig->SetRenderFlags(kRenderFlags);
    // The loader keeps its own references.
    opener->Release();
    zlib->Release();
    log->Release();
    return true;
}

void CScaleformGFx::kill()
{
    // Does nothing before init or on a second call.
    if (!sAllocator)
        return;
    if (sRenderSync) {
        sRenderSync->Release();
        sRenderSync = nullptr;
    }
    if (sRenderer)
        sRenderer->ResetVideoMode();
    // The menus' movies, the translator and the fonts live in the kit's
    // memory: released now, so that nothing holds them once that memory is
    // gone.
    FlashScreenContainerBase::vReleaseAllKitObjects();
    UILocalization::vReleaseKitObjects();
    FlashFonts::vReleaseKitObjects();
    if (sLoader) {
        sLoader->Release();
        sLoader = nullptr;
    }
    // Holders go before what they hold: the loader refers to the config, and the config to the
    // renderer.
    if (sRenderConfig) {
        sRenderConfig->Release();
        sRenderConfig = nullptr;
    }
    if (sRenderer) {
        // Detached first, because the sink is deleted just below and the renderer must not keep a
        // pointer to it.
        sRenderer->SetDrawSink(nullptr);
        sRenderer->Release();
        sRenderer = nullptr;
    }
    delete sDrawSink;
    sDrawSink = nullptr;
    // Must come before GSystem::Destroy, because dropping the last reference to a view frees it in
    // the kit's heap.
    delete gScaleform;  // the controllers release their views
    gScaleform = nullptr;
    unregisterGameMovieBehaviours();
    // By now the kit's objects should all be released, so whatever the heap still lists was left
    // behind by someone.
    if (GMemoryHeap* heap = GMemory::GetGlobalHeap())
        heap->DumpMemoryLeaks();
    GSystem::Destroy();
    // The order is fixed: the system uses the allocator, and the allocator manages the two blocks,
    // so the blocks are freed last.
    delete sAllocator;
    sAllocator = nullptr;
    // Each block goes back through the counterpart of the function that supplied it, ourMalloc
    // here and ourMalloc2 below.
    if (sMem1Block)
        ourFree(sMem1Block);
    if (sMem2Block)
        ourFree2(sMem2Block);
    sMem1Block = sMem2Block = nullptr;
}

GFxLoader* CScaleformGFx::getLoader()
{
    return sLoader;
}

GRendererWii* CScaleformGFx::getRenderer()
{
    return sRenderer;
}

GFxMovieDef* CScaleformGFx::load(const char* name, unsigned int loadFlags, String& error, CStrList&)
{
    // Returns null with error untouched; only a movie that the loader fails to create sets the
    // text.
    if (!sLoader || !name)
        return nullptr;
    // A local copy, because the extension is replaced in place: "ui/menu.swf" is asked for as
    // "ui/menu.gfx".
    char path[kFlashPathSize];
    std::snprintf(path, sizeof path, "%s", name);
    changeExtension(path, "gfx");
    GFxMovieDef* movie = sLoader->CreateMovie(path, loadFlags, 0);
    if (!movie)
        error.printf("Unable to load '%s'.  Debug log may have more info.", path);
    return movie;
}

CFlashDrawSink* CScaleformGFx::getDrawSink()
{
    return sDrawSink;
}

void CScaleformGFx::beginRendering()
{
    if (sRenderer)
        sRenderer->BeginFrame();
}

void CScaleformGFx::endRendering()
{
    if (!sRenderer)
        return;
    sRenderer->EndFrame();
    // Follows EndFrame, which may itself still change the states that are reset here.
    resetWiiStatesForScaleform();
}

// ---- Controller input ---------------------------------------------------------------

CScaleformGFx::SScaleformController::~SScaleformController()
{
    setView(nullptr);
}

CScaleformGFx::SScaleformController::SKeyMapping* CScaleformGFx::SScaleformController::findMapping(int control)
{
    for (int i = 0; i < mappingCount; ++i)
        if (mappings[i].control == control)
            return &mappings[i];
    return nullptr;
}

void CScaleformGFx::SScaleformController::sendKey(GFxEvent::EventType type, GFxKey::Code key)
{
    if (!view)
        return;
    // The event runs the movie's handlers inside this call, and they can change view, so the rest
    // works on a local pointer.
    GFxMovieView* target = view;
    target->AddRef();  // the movie's answer may detach it
    target->HandleEvent(GFxKeyEvent(type, key, 0, 0, 0));
    target->Release();
}

void CScaleformGFx::SScaleformController::setView(GFxMovieView* newView)
{
    // Changes only the view. The pressed marks stay, so clear has to run first when the old view
    // should see its keys released.
    GHoldRef(view, newView);
}

void CScaleformGFx::SScaleformController::setKeyMapping(int control, GFxKey::Code key, bool consume, bool repeat)
{
    SKeyMapping* mapping = findMapping(control);
    // A control has at most one mapping: setting it again overwrites the entry, even when the
    // table is full. A new control beyond kMaxMappings is dropped without a sign.
    if (!mapping) {
        if (mappingCount >= kMaxMappings)
            return;
        mapping = &mappings[mappingCount++];
        mapping->control = control;
    }
    mapping->key = key;
    mapping->consume = consume;
    mapping->repeat = repeat;
    // A button held during this call sends nothing until it is let go and pressed again, because
    // handleInput needs a change of the button for a KeyDown.
    mapping->pressed = false;
}

void CScaleformGFx::SScaleformController::clear()
{
    // With the last directions at 0, a stick still pushed counts as a new push at the next
    // handleInput and sends its KeyDown again.
    lastStickX = lastStickY = 0;
    repeatTimer = 0.0f;
    if (!view)
        return;
    for (int i = 0; i < mappingCount; ++i)
        if (mappings[i].pressed) {
            // Unmarked before sending, so a handler that calls back into clear does not release
            // the same key twice.
            mappings[i].pressed = false;
            sendKey(GFxEvent::KeyUp, mappings[i].key);
        }
}

void CScaleformGFx::SScaleformController::handleInput(SController* controller, float dt)
{
    // Leaves the pressed marks and the repeat timer as they are, so keys that were down stay
    // marked while input is off.
    if (!allowInputFlag || !view || mappingCount == 0 || !controller ||
        controller->type == kControllerType_None || controller->type == kControllerType_Keyboard)
        return;

    // Directions from the stick (with its dead band), then the d-pad's.
    int x = 0, y = 0;
    if (mapAnalogToDPad) {
        x = stickDirection(controller->axes[eAxis_StickX], lastStickX);
        y = stickDirection(controller->axes[eAxis_StickY], lastStickY);
    }
    // The d-pad wins over the stick on each axis by itself; a d-pad at rest leaves the stick's
    // direction in force.
    if (controller->directionX == -1 || controller->directionX == 1)
        x = controller->directionX;
    if (controller->directionY == -1 || controller->directionY == 1)
        y = controller->directionY;

    struct SAxis {
        int* last;
        int now;
        int negative;
        int positive;
    } axes[2] = {{&lastStickX, x, kControlLeft, kControlRight}, {&lastStickY, y, kControlUp, kControlDown}};
    // Only a change of direction sends keys here; a direction that is kept repeats through the
    // mapping loop further down.
    for (SAxis& axis : axes) {
        if (axis.now == *axis.last)
            continue;
        // The old direction is released before the new one is pressed. Going from -1 to 1 on the x
        // axis sends KeyUp for kControlLeft's key, then KeyDown for kControlRight's. The -1 stands
        // for no control, since 0 could be a real one.
        const int released = *axis.last == -1 ? axis.negative : *axis.last == 1 ? axis.positive : -1;
        if (SKeyMapping* mapping = released >= 0 ? findMapping(released) : nullptr) {
            mapping->pressed = false;
            sendKey(GFxEvent::KeyUp, mapping->key);
        }
        const int pressed = axis.now == -1 ? axis.negative : axis.now == 1 ? axis.positive : -1;
        if (SKeyMapping* mapping = pressed >= 0 ? findMapping(pressed) : nullptr) {
            mapping->pressed = true;
            sendKey(GFxEvent::KeyDown, mapping->key);
        }
        *axis.last = axis.now;
        // Only a new direction restarts the delay; returning to the centre does not.
        if (axis.now != 0)
            repeatTimer = kRepeatDelay;
    }

    // One timer serves all of this controller's keys, so a new press also postpones the repeat of
    // a key already held. It may run far below zero while nothing is held, as the next press sets
    // it again.
    repeatTimer -= dt;

    for (int i = 0; i < mappingCount; ++i) {
        SKeyMapping& mapping = mappings[i];
        const int control = mapping.control;
        const bool held = controller->buttons.current[control] != 0;
        const bool wasHeld = controller->buttons.previous[control] != 0;
        // Both tests are needed. A direction pressed by the stick is marked while its button is
        // up, and without the second test it would be released at once; without the first, a key
        // already marked by the direction code would get a second KeyDown.
        if (held != mapping.pressed && held != wasHeld) {
            mapping.pressed = held;
            sendKey(held ? GFxEvent::KeyDown : GFxEvent::KeyUp, mapping.key);
            repeatTimer = kRepeatDelay;
            // Hides this press from code that reads controller->pressed later in the frame; the
            // movie has already had its KeyDown.
            if (mapping.consume && held)
                controller->pressed[control] = 0;
        } else if (mapping.pressed && repeatTimer <= 0.0f && mapping.repeat) {
            // A repeat is a full KeyUp and KeyDown, so the movie sees a fresh press, while the
            // mark stays set. The first comes after kRepeatDelay, later ones after
            // kRepeatInterval.
            sendKey(GFxEvent::KeyUp, mapping.key);
            sendKey(GFxEvent::KeyDown, mapping.key);
            repeatTimer = kRepeatInterval;
        }
    }
}

void CScaleformGFx::handleAllControllerInput(float dt)
{
    if (!allowInputFlag)
        return;
    for (int i = 0; i < kControllerCount; ++i)
        controllers[i].handleInput(&gController[i], dt);
}

void CScaleformGFx::clearControllerInput(int controller)
{
    if (validController(controller))
        controllers[controller].clear();
}

void CScaleformGFx::setControllerInputView(GFxMovieView* view, int controller)
{
    if (validController(controller))
        controllers[controller].setView(view);
}

void CScaleformGFx::setKeyMapping(int control, GFxKey::Code key, int controller, bool consume, bool repeat)
{
    // handleInput indexes the controller's button arrays with the stored control and does not
    // check it again, so the range must be kept here.
    if (!validController(controller) || control < 0 || control >= kButtonCount)
        return;
    controllers[controller].setKeyMapping(control, key, consume, repeat);
}

void CScaleformGFx::setMapAnalogToDPad(bool on, int controller)
{
    if (validController(controller))
        controllers[controller].mapAnalogToDPad = on;
}

void CScaleformGFx::removeFromInput(GFxMovieView* view)
{
    // One view may be attached to several controllers, so the search goes on after a match. Each
    // of them holds a reference that would keep the movie alive.
    for (SScaleformController& controller : controllers)
        if (view && controller.view == view)
            controller.setView(nullptr);
}

// ---- Asset cache ----------------------------------------------------------------------

bool CScaleformGFx::addAssetCache(const char* path)
{
    // A path that is too long is refused and not cut, since a cut path would never match a lookup.
    if (!path || !*path || std::strlen(path) >= std::size_t(SScaleformAssetCache::kPathSize))
        return false;
    // A path already listed counts as success and takes no second entry, whatever its case.
    if (findAsset(path))
        return true;
    for (SScaleformAssetCache& entry : gasAssetCache)
        if (!entry.path[0] && !entry.data) {
            // Only reserves the entry; the file is read by the next loadAssetCache.
            std::snprintf(entry.path, sizeof entry.path, "%s", path);
            entry.size = 0;
            return true;
        }
    return false;
}

void CScaleformGFx::removeAssetCache(const char* path)
{
    SScaleformAssetCache* entry = findAsset(path);
    if (!entry)
        return;
    if (entry->data)
        ourFree(entry->data);
    entry->data = nullptr;
    entry->size = 0;
    entry->path[0] = '\0';
}

void CScaleformGFx::loadAssetCache()
{
    for (SScaleformAssetCache& entry : gasAssetCache) {
        // Entries that have data are passed over, so a repeated call reads only new paths and
        // those that failed before. A failure is not reported: the entry stays without data, and
        // the reader goes to the file.
        if (!entry.path[0] || entry.data)
            continue;
        CInStreamFile file;
        if (!file.open(entry.path, eFileMode_Binary))
            continue;
        const int length = file.getLength();
        if (length <= 0)
            continue;
        void* data = ourMalloc2(length);
        if (!data)
            continue;
        // A short read counts as a failure, so the cache does not offer a partly filled movie.
        if (file.read(data, length) != length) {
            ourFree(data);
            continue;
        }
        entry.data = data;
        entry.size = unsigned(length);
    }
}

void CScaleformGFx::unloadAssetCache()
{
    for (SScaleformAssetCache& entry : gasAssetCache) {
        if (entry.data)
            ourFree(entry.data);
        entry.data = nullptr;
        entry.size = 0;
        // The path goes as well as the data, so a later loadAssetCache finds nothing to read until
        // addAssetCache lists the paths again.
        entry.path[0] = '\0';
    }
}

// True means that the path is listed, not that it is loaded: data may still be null and size 0.
// The memory stays the cache's own, and the pointer holds only until the entry is removed or
// unloaded.
bool CScaleformGFx::getAssetCache(const char* path, void** data, unsigned int* size)
{
    const SScaleformAssetCache* entry = findAsset(path);
    if (!entry)
        return false;
    if (data)
        *data = entry->data;
    if (size)
        *size = entry->size;
    return true;
}

void CScaleformGFx::getMemoryUsageReport(COutStream& stream, bool)
{
    // Bytes are shown as kilobytes of 1024, so 1536 bytes print as 1.50KB.
    if (sAllocator)
        stream.printf("%-40s  %8.2fKB\n", "Total for Scaleform system", double(sAllocator->GetUsedSpace()) / 1024.0);
}

void installScaleformServices()
{
    // Static functions go in directly; those that need the gScaleform object go through the
    // wrappers that test it for null.
    gGameBaseSystems.killScaleform = CScaleformGFx::kill;
    gFlashInputHooks.clearControllerInput = clearControllerInputHook;
    gFlashInputHooks.handleAllControllerInput = handleAllControllerInputHook;
    gLevelPrepSystems.loadFlashAssetCache = CScaleformGFx::loadAssetCache;
    gLevelPrepSystems.unloadFlashAssetCache = CScaleformGFx::unloadAssetCache;
    gMemoryReportHooks.scaleform = memoryReportHook;
}

void uninstallScaleformServices()
{
    // Clears the same six pointers in the reverse order. The engine can no longer reach kill
    // through its table afterwards, so a shutdown that relies on it has to come first.
    gMemoryReportHooks.scaleform = nullptr;
    gLevelPrepSystems.unloadFlashAssetCache = nullptr;
    gLevelPrepSystems.loadFlashAssetCache = nullptr;
    gFlashInputHooks.handleAllControllerInput = nullptr;
    gFlashInputHooks.clearControllerInput = nullptr;
    gGameBaseSystems.killScaleform = nullptr;
}
