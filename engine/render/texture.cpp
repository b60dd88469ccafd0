// The texture table: slots, handles, caching by name, placeholders,
// streamed and memory textures, and the memory report.
#include "engine/render/texture.h"

#include "engine/core/heap.h"
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/actorbase.h"
#include "engine/file/asyncload.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream.h"
#include "engine/file/qmstream_file.h"
#include "engine/platform/gtfo.h"
#include "engine/render/mini3d.h"
#include "engine/render/renderapi.h"
#include "engine/render/wiirend.h"
#include "sdk/os/os.h"

#include <cstdlib>
#include <cstring>

// Maps texture names to hardware textures through one fixed array of slots that handles refer to
// by index. Caching looks a name up with findSlot, takes a slot from findFreeSlot if there is
// none, and fills it from a .tex file or from memory. Drawing goes through CMini3D::texture, which
// skips the back end when currentSlot says the stage already holds that slot, so code that changes
// hardware textures has to clear that array. initTexture must run before anything is cached, and a
// streamed entry needs loadStreamingTexture before it is selected.
STextureEntry* slotList = nullptr;
int slotCountTotal = 0;
// High-water mark that includes slot 0, which is reserved so that index 0 can mean "no slot".
// initTexture and freeAllTextures therefore set it to 1, and usable indexes run from 1 to
// slotCountUsed - 1, possibly with emptied slots among them.
int slotCountUsed = 0;
// Slot index last selected on each stage. Zero means unknown and sends the next selection through
// to the back end.
int currentSlot[40];

textureStruct whiteTexture, blackTexture, whiteCubeTexture, blackCubeTexture, flatBumpTexture, randomTexture;

namespace {

// The built-in handles get their names before anything caches them.
struct SBuiltInNames {
    // Objects in one source file are constructed in order of definition, so the handles above
    // exist by the time this runs. sBuiltInNames must stay below them.
    SBuiltInNames()
    {
        whiteTexture.setName("white.tga");
        blackTexture.setName("_swatch_gray_000.tga");
        whiteCubeTexture.setName("whitecube.tga");
        blackCubeTexture.setName("blackcube.tga");
        flatBumpTexture.setName("_flat_bump.tga");
        randomTexture.setName("random.tga");
    }
} sBuiltInNames;

bool isSpecialType(int type)
{
    return type == eTextureType_RenderTexture || type == eTextureType_RenderCubeMap;
}

// The slot of a handle's index, as the streaming calls take it (no name
// check); null for an index that is not a slot (0, or -1 after removal).
STextureEntry* slotAtIndex(const textureStruct* texture)
{
    if (!texture || texture->slot < 1 || texture->slot >= slotCountUsed)
        return nullptr;
    return &slotList[texture->slot];
}

}  // namespace

// Clearing costs at most one repeated selection per stage, while a forgotten clear makes texture()
// skip a selection the back end still needs.
void forgetTextureStageCache()
{
    std::memset(currentSlot, 0, sizeof currentSlot);
}

// A renamed handle must not keep its old index, so slot returns to 0 and the next findSlot
// searches by the new name. The old entry's reference count stays as it was; releaseTexture is
// what lowers it. Null counts as an empty name.
void textureStruct::setName(const char* text)
{
    if (!text)
        text = "";
    if (std::strlen(text) >= (size_t)kTextureNameSize)
        GTFO("Texture name '%s' is too long", text);
    std::strcpy(name, text);
    slot = 0;
}

// ---- Slots ----

void STextureEntry::freeHardware()
{
    // Render textures and cube maps hold indexes into the special-texture
    // table, which this table does not own.
    if (isSpecialType(format.type))
        return;
    if (pAPIDLLfreeTexture) {
        if (hardwareTexture)
            pAPIDLLfreeTexture(hardwareTexture);
        if (reducedHardwareTexture)
            pAPIDLLfreeTexture(reducedHardwareTexture);
    }
    hardwareTexture = 0;
    reducedHardwareTexture = 0;
}

void STextureEntry::freeSoftware()
{
    const int type = format.type;
    // Paletted textures may hold palette and pixels in a single allocation, with the pixels 1024
    // bytes in. Only the start of that block may go back to the heap, so the pointers are compared
    // before anything is freed.
    const bool oneBlock = (type == eTextureType_Paletted24 || type == eTextureType_PalettedOpacityMap ||
                           type == eTextureType_Paletted32) &&
                          palette && pixels == palette + 1024;
    if (oneBlock) {
        ourFree(palette);
    } else {
        ourFree(pixels);
        ourFree(opacity);
        ourFree(palette);
    }
    pixels = opacity = palette = nullptr;
    ourFree(asyncBuffer);
    asyncBuffer = nullptr;
}

void STextureEntry::releaseResources()
{
    // The back end is told to let go of the texture before managedData is freed, so it is not left
    // registered on freed memory. streamData is only a pointer here: it is cleared, not freed.
    if (cacheControl == eTextureCache_Managed && managedData) {
        if (pAPIDLLunregisterTexture)
            pAPIDLLunregisterTexture(hardwareTexture);
        forgetTextureStageCache();
        streamData = nullptr;
        ourFree(managedData);
        managedData = nullptr;
    }
    forgetTextureStageCache();
    freeHardware();
    freeSoftware();
}

// Zeroing the entry empties its name, which is what marks the slot as free for findFreeSlot. It
// also wipes the reference count and any request id, so callers save the count if they need it and
// wait for a running load first.
void STextureEntry::release()
{
    releaseResources();
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

void STextureEntry::waitForLoad()
{
    int raised = 0;
    // The request id drops below 1 once the load is over, and process() is what moves loads
    // forward. Priority is raised once per id, and again only if a different request takes its
    // place during the wait.
    while (asyncRequest >= 1) {
        if (raised != asyncRequest) {
            raised = asyncRequest;
            gAsyncLoadManager->increasePriority(asyncRequest, kAsyncLoadPriorityMax, true);
        }
        gAsyncLoadManager->process();
    }
}

void STextureEntry::allocateHardware()
{
    if (isSpecialType(format.type))
        return;
    forgetTextureStageCache();
    freeHardware();
    if (APImode && pAPIDLLallocateTexture) {
        // cacheControl must be set before this call, since it decides what is allocated. Managed
        // entries get two textures: the full one and a reduced one that selectHardware uses while
        // the full data is absent.
        switch (cacheControl) {
        case eTextureCache_Static: hardwareTexture = pAPIDLLallocateTexture(&format, 0); break;
        case eTextureCache_Stream: hardwareTexture = pAPIDLLallocateTexture(&format, 1); break;
        case eTextureCache_Managed:
            hardwareTexture = pAPIDLLallocateTexture(&format, 1);
            reducedHardwareTexture = pAPIDLLallocateTexture(&format, 0);
            break;
        default: GTFO("Unhandle cacheControl");
        }
    }
    if (!hardwareTexture && !reducedHardwareTexture)
        GTFO("Can't allocate a texture on the video card.  Please lower your graphics settings.");
}

void STextureEntry::upload()
{
    forgetTextureStageCache();
    if (APImode && pixels && pAPIDLLuploadTexture) {
        // Hardware is allocated only on first use, so uploading again in the same format reuses
        // the existing texture.
        if (!hardwareTexture)
            allocateHardware();
        pAPIDLLuploadTexture(hardwareTexture, this);
    }
    // The software copy is dropped once the hardware has it. Cube maps keep theirs because
    // getRawTextureMemory hands out their pixels, and streamed entries are left alone.
    if (APImode && cacheControl != eTextureCache_Stream && format.type != eTextureType_CubeMap32Bit)
        freeSoftware();
}

void STextureEntry::selectHardware(int stage)
{
    ++CMini3D::stats.textureSelections;
    CMini3D::stats.texels += format.width * format.height;
    if (!APImode)
        return;
    if (format.type == eTextureType_RenderTexture) {
        // A texture cannot be read while it is also the current render target, so this combination
        // stops the program.
        if (CMini3D::renderToTextureFlag && curRenderTextureSlot == hardwareTexture)
            GTFO("CMini3D::selectRenderTexture - Selecting render texture %d and rendering to it", hardwareTexture);
        if (pAPIDLLselectRenderTexture)
            pAPIDLLselectRenderTexture(hardwareTexture, stage);
        forgetTextureStageCache();
        return;
    }
    if (format.type == eTextureType_RenderCubeMap) {
        if (pAPIDLLselectCubeTexture)
            pAPIDLLselectCubeTexture(hardwareTexture);
        forgetTextureStageCache();
        return;
    }
    // Managed entries return before waitForLoad, so drawing does not stall on them: the reduced
    // texture stands in until streamData is set.
    if (cacheControl == eTextureCache_Managed) {
        if (pAPIDLLselectTexture)
            pAPIDLLselectTexture(streamData ? hardwareTexture : reducedHardwareTexture, stage);
        return;
    }
    waitForLoad();
    if (!hardwareTexture)
        upload();
    if (pAPIDLLselectTexture)
        pAPIDLLselectTexture(hardwareTexture, stage);
}

// Recognises names that stand for an existing hardware handle instead of a file. "renderTexture3"
// gives atoi("3") = 3, accepted only if at least 4 render textures exist; a name without digits
// gives 0. format.type is cleared even when the result is false, and freeHardware relies on that
// type, so old hardware has to be freed before this call.
bool STextureEntry::checkSpecialType(const char* text)
{
    format.type = 0;
    int type = 0, handle = 0;
    if (__zel_strnicmp(text, "renderTexture", 13) == 0) {
        handle = std::atoi(text + 13);
        if (handle < 0 || handle >= gSpecialTextures.renderTextureCount)
            return false;
        type = eTextureType_RenderTexture;
    } else if (__zel_strnicmp(text, "renderCubeMap", 13) == 0) {
        handle = std::atoi(text + 13);
        if (handle < 0 || handle >= gSpecialTextures.renderCubeMapCount)
            return false;
        type = eTextureType_RenderCubeMap;
    } else if (__zel_strnicmp(text, "directHandle", 12) == 0) {
        handle = std::atoi(text + 12);
        type = eTextureType_32Bit;
    } else {
        return false;
    }
    format.type = type;
    format.width = format.height = 0;
    hardwareTexture = handle;
    std::strcpy(name, text);
    return true;
}

// ---- The table ----

void initTexture(int count)
{
    slotList = count > 0 ? (STextureEntry*)ourMalloc2(count * (int)sizeof(STextureEntry)) : nullptr;
    if (!slotList)
        GTFO("Out of memory");
    // All-zero entries have empty names, no handles and no pending request, which is the state
    // findFreeSlot and release expect of a free slot.
    std::memset(static_cast<void*>(slotList), 0, (size_t)count * sizeof(STextureEntry));
    slotCountTotal = count;
    slotCountUsed = 1;
}

// Does nothing without a table, so a second call is harmless. The textures go first because their
// handles are stored in the table being freed.
void killTexture()
{
    if (!slotList)
        return;
    freeAllTextures();
    ourFree(slotList);
    slotList = nullptr;
    slotCountTotal = slotCountUsed = 0;
}

void freeAllTextures()
{
    slotCountUsed = 1;
    gTextureFrame = 0;
    // Every queued load is cancelled before the second loop waits for any, so the waiting is
    // limited to loads that could not be cancelled. Both loops run to slotCountTotal because
    // slotCountUsed has already been reset.
    for (int i = 0; i < slotCountTotal; ++i)
        if (slotList[i].asyncRequest > 0 && gAsyncLoadManager->cancelPending(slotList[i].asyncRequest))
            slotList[i].asyncRequest = 0;
    for (int i = 0; i < slotCountTotal; ++i) {
        slotList[i].waitForLoad();
        slotList[i].release();
    }
    if (pAPIDLLresetTextureCache)
        pAPIDLLresetTextureCache();
    forgetTextureStageCache();
    CMini3D::textureTransformActive = true;
}

void doneCachingTextures(int)
{
}

// Tries the handle's own index first, and trusts it only if the name there still matches, since
// the slot may have been emptied or reused. Otherwise it searches by name, ignoring case, binds
// the handle and adds a reference. Only that binding counts: repeated lookups through a bound
// handle leave the count alone.
STextureEntry* findSlot(textureStruct* texture)
{
    if (!texture || !slotList)
        return nullptr;
    const int index = texture->slot;
    if (index >= 1 && index < slotCountUsed && __zel_stricmp(slotList[index].name, texture->name) == 0)
        return &slotList[index];
    for (int i = 1; i < slotCountUsed; ++i) {
        if (slotList[i].name[0] && __zel_stricmp(slotList[i].name, texture->name) == 0) {
            texture->slot = i;
            ++slotList[i].referenceCount;
            return &slotList[i];
        }
    }
    return nullptr;
}

// Takes untouched slots first and looks for emptied ones only when the high-water mark reaches the
// table size. The slot returned has no name yet, so the caller must set one before asking for
// another, or the search could return the same slot again.
int findFreeSlot()
{
    int index = 0;
    if (slotCountUsed < slotCountTotal) {
        index = slotCountUsed++;
    } else {
        for (int i = 1; i < slotCountTotal && !index; ++i)
            if (!slotList[i].name[0])
                index = i;
        if (!index)
            GTFO("All texture cache slots used.  (Size is %d)!", slotCountTotal);
    }
    slotList[index].release();
    slotList[index].referenceCount = 1;
    return index;
}

int getTextureTransparency(textureStruct* texture)
{
    if (!texture || !texture->name[0])
        return 0;
    STextureEntry* slot = findSlot(texture);
    if (!slot)
        GTFO("getTextureTransparency - Texture '%s' isn't cached", texture->name);
    return slot->format.transparency;
}

unsigned char* getRawTextureMemory(textureStruct* texture)
{
    STextureEntry* slot = findSlot(texture);
    if (!slot)
        return nullptr;
    // Other types return the data given to loadStreamingTexture, which is null for an entry that
    // has none.
    return slot->format.type == eTextureType_CubeMap32Bit ? slot->pixels : slot->streamData;
}

bool textureFailPlaceholder(textureStruct* texture, String& error, CStrList& warnings)
{
    (void)warnings;
    const int size = kTexturePlaceholderSize;
    unsigned char* pixels = (unsigned char*)ourMalloc2(size * size * 4);
    if (!pixels) {
        error = "Out of memory";
        return false;
    }
    // 4 x 4 squares of magenta and green (0xAARRGGBB), in the RGBA8 tile
    // layout the back end reads: per 4 x 4 tile, 16 alpha-red pairs, then
    // 16 green-blue pairs.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const uint32_t word = ((x ^ y) & 4) ? 0xFFFF00FFu : 0xFF00FF00u;
            // Each 4 x 4 tile takes 64 bytes. For x = 5, y = 2 the tile is number 1, at byte 64,
            // and i = 2 * (2 * 4 + 1) = 18, so alpha and red go to bytes 18 and 19 of the tile,
            // green and blue to 50 and 51. There (5 ^ 2) & 4 is 4, so the pixel is magenta.
            unsigned char* tile = pixels + 64 * ((y / 4) * (size / 4) + x / 4);
            const int i = 2 * ((y & 3) * 4 + (x & 3));
            tile[i] = (unsigned char)(word >> 24);
            tile[i + 1] = (unsigned char)(word >> 16);
            tile[32 + i] = (unsigned char)(word >> 8);
            tile[32 + i + 1] = (unsigned char)word;
        }
    SAPITexture data;
    data.format.type = eTextureType_GC32Bit;
    data.format.width = data.format.height = size;
    data.pixels = pixels;
    // The slot takes over the pixel block and frees it through freeSoftware, so it must not be
    // freed here.
    CMini3D::memoryTexture(texture, data);
    return true;
}

// ---- The memory report ----

namespace {

int compareEntryNames(const void* a, const void* b)
{
    // The sorted array holds pointers to entries, so qsort passes pointers to pointers.
    return __zel_stricmp((*(const STextureEntry* const*)a)->name, (*(const STextureEntry* const*)b)->name);
}

}  // namespace

void textureMemoryUsageReport(COutStream& out, bool totalsOnly)
{
    // Before start-up and after shut-down there is no table: the report
    // then lists nothing (the heap refuses an empty request).
    STextureEntry** entries = nullptr;
    int count = 0;
    if (slotList && slotCountTotal > 0) {
        entries = (STextureEntry**)ourMalloc2(slotCountTotal * (int)sizeof(STextureEntry*));
        if (!entries)
            GTFO("Out of memory");
        for (int i = 1; i < slotCountTotal; ++i)
            if (slotList[i].name[0])
                entries[count++] = &slotList[i];
        std::qsort(entries, (size_t)count, sizeof entries[0], compareEntryNames);
    }
    if (!totalsOnly)
        out.printf("%-64s%7s%7s%5s %-25s%10s  %s\n", "Name", "Width", "Height", "Mip", "Format", "Size", "Cache");
    int textures = 0, streaming = 0;
    double staticBytes = 0, streamingBytes = 0, savings = 0;
    for (int i = 0; i < count; ++i) {
        STextureEntry& slot = *entries[i];
        slot.waitForLoad();
        SAPITextureFormat shown = slot.format;
        int size = shown.getMemorySizeInBytes();
        const char* kind = "manage";
        if (slot.cacheControl == eTextureCache_Stream) {
            kind = "stream";
            ++streaming;
            streamingBytes += size;
        } else {
            ++textures;
            if (slot.cacheControl == eTextureCache_Static) {
                kind = "static";
                // The stored format describes the texture without its top level. Doubling both
                // sides and adding a mip gives the full size, so a 64 x 64 entry is listed as 128
                // x 128, and the difference is counted as savings.
                if (slot.skippedTopLevel) {
                    shown.width *= 2;
                    shown.height *= 2;
                    shown.mipCount += 1;
                    const int full = shown.getMemorySizeInBytes();
                    savings += full - size;
                    size = full;
                }
            }
            staticBytes += size;
        }
        if (!totalsOnly)
            out.printf("%-64s%7d%7d%5d %-25s%10d  %s\n", slot.name, shown.width, shown.height, shown.mipCount,
                       getTextureTypeName(shown.type), size, kind);
    }
    ourFree(entries);
    const double k = 1.0 / 1024;
    if (totalsOnly) {
        out.printf("%d textures: %.1fK  (non-streaming)\n", textures, staticBytes * k);
        out.printf("%d streaming textures: %.1fK\n", streaming, streamingBytes * k);
        out.printf("skipped mip savings: %.1fK\n", savings * k);
    } else {
        out.printf("\n");
        out.printf("TOTAL: %d textures, %.1f K.  %d streaming, %.1f K.  skipped mip savings %.1f K\n", textures,
                   staticBytes * k, streaming, streamingBytes * k, savings * k);
    }
}

// ---- CMini3D's texture table operations ----

// The operations that change the table hold the renderer's mutex: in
// thread-safe mode the loading thread draws from the table meanwhile.

bool CMini3D::cacheTexture(textureStruct* texture, String& error, CStrList& warnings)
{
    CMini3DLock lock;
    // An empty name is not a failure: the handle gets slot 0, a warning is added and the result is
    // true.
    if (!texture->name[0]) {
        texture->slot = 0;
        warnings.add("Tried to use a texture with no name");
        return true;
    }
    STextureEntry* slot = findSlot(texture);
    if (slot) {
        // An entry that is already static is ready as it stands. Any other kind is converted
        // below: the back end lets go of its data, then its hardware and software copies are freed
        // and the texture is loaded again.
        if (slot->cacheControl == eTextureCache_Static)
            return true;
        if (slot->streamData && pAPIDLLunregisterTexture)
            pAPIDLLunregisterTexture(slot->hardwareTexture);
        slot->streamData = nullptr;
        slot->cacheControl = eTextureCache_Static;
        forgetTextureStageCache();
        slot->freeHardware();
        slot->freeSoftware();
    } else {
        texture->slot = findFreeSlot();
        slot = &slotList[texture->slot];
    }
    if (std::strlen(texture->name) >= (size_t)kTextureNameSize) {
        error.printf("%s: texture name is too long", texture->name);
        return false;
    }
    if (slot->checkSpecialType(texture->name))
        return true;
    slot->cacheControl = eTextureCache_Static;
    // The extra bytes leave room for the new extension on a name that already fills its limit.
    char path[kTextureNameSize + 8];
    std::strcpy(path, texture->name);
    changeExtension(path, ".tex");
    {
        CInStreamFile file;
        if (file.open("art", path, eFileMode_Binary) && slot->loadOptimized(texture->name, file, false, false))
            return true;
    }
    // The message stays in error even if the placeholder works and the result is true, so the
    // return value alone does not show that the file was missing.
    error.printf("'%s': Error loading file", texture->name);
    // The placeholder goes into this slot (memoryTexture finds it by name)
    // rather than taking a second one.
    std::strcpy(slot->name, texture->name);
    texture->slot = (int)(slot - slotList);
    // memoryTexture carries this count across its own release of the slot, so it has to be valid
    // beforehand.
    if (slot->referenceCount < 1)
        slot->referenceCount = 1;
    redText(DEBUG_CHANNEL_TEXTURE, "TEXTURE: *ERROR* '%s' was NOT FOUND! - attempting placeholder\n", texture->name);
    if (textureFailPlaceholder(texture, error, warnings)) {
        redText(DEBUG_CHANNEL_TEXTURE, "TEXTURE: *ERROR* '%s' was NOT FOUND! - using placeholder\n", texture->name);
        return true;
    }
    slot->release();
    return false;
}

void CMini3D::cacheTextureUngracefully(textureStruct* texture)
{
    FastString error;
    CStrList warnings;
    if (!cacheTexture(texture, error, warnings))
        GTFO("%s", (const char*)error);
}

// Lowers the count but frees nothing: the texture stays in the table and a later lookup by name
// finds it again. Setting the index to 0 makes that lookup count a new reference.
void CMini3D::releaseTexture(textureStruct* texture)
{
    CMini3DLock lock;
    if (!texture || texture->slot < 1)
        return;
    STextureEntry* slot = findSlot(texture);
    if (slot) {
        --slot->referenceCount;
        texture->slot = 0;
    }
}

// Frees the entry whatever its reference count. Other handles to it keep their index, but findSlot
// no longer matches the name there.
void CMini3D::removeTextureFromCache(textureStruct* texture)
{
    CMini3DLock lock;
    if (texture) {
        STextureEntry* slot = findSlot(texture);
        if (slot) {
            const int index = (int)(slot - slotList);
            slot->waitForLoad();
            slot->release();
            // Only the last slot lowers the high-water mark. With 6 in use, removing index 5
            // leaves 5, while removing index 3 leaves a gap that is reused once the table has
            // filled up.
            if (index == slotCountUsed - 1 && slotCountUsed > 1)
                --slotCountUsed;
        }
        texture->slot = -1;
    }
    forgetTextureStageCache();
}

// An entry whose load is still pending counts as not cached yet.
bool CMini3D::isTextureInCache(textureStruct* texture)
{
    if (!texture || !texture->name[0])
        return false;
    STextureEntry* slot = findSlot(texture);
    return slot && slot->asyncRequest == 0;
}

bool CMini3D::isTextureLoaded(textureStruct* texture)
{
    STextureEntry* slot = findSlot(texture);
    // Only streamed entries can be cached but not loaded; for other kinds, having a slot is
    // enough.
    return slot && !(slot->cacheControl == eTextureCache_Stream && !slot->streamData);
}

bool CMini3D::getTextureFormat(textureStruct* texture, SAPITextureFormat* out)
{
    if (!texture || !texture->name[0])
        return false;
    STextureEntry* slot = findSlot(texture);
    if (!slot)
        return false;
    slot->waitForLoad();
    *out = slot->format;
    return true;
}

bool CMini3D::cacheTextureHeader(SAPITextureFormat* format, textureStruct* texture, String& error,
                                 CStrList& warnings)
{
    CMini3DLock lock;
    (void)error;
    (void)warnings;
    if (findSlot(texture))
        return true;
    const int index = findFreeSlot();
    STextureEntry& slot = slotList[index];
    slot.format = *format;
    std::strcpy(slot.name, texture->name);
    // The slot was just zeroed, and allocateHardware chooses by cacheControl, so this has to come
    // first. The entry has hardware but no data until loadStreamingTexture.
    slot.cacheControl = eTextureCache_Stream;
    slot.allocateHardware();
    texture->slot = index;
    return true;
}

bool CMini3D::cacheTextureHeader(textureStruct* texture)
{
    CMini3DLock lock;
    STextureEntry* slot = findSlot(texture);
    if (!slot) {
        const int index = findFreeSlot();
        slot = &slotList[index];
        char path[kTextureNameSize + 8];
        std::strcpy(path, texture->name);
        changeExtension(path, ".tex");
        CInStreamFile file;
        if (!file.open("art", path, eFileMode_Binary) || !slot->loadOptimized(texture->name, file, true, false))
            GTFO("CMini3D::cacheStreamingTexture - Unable to load %s\n", texture->name);
        texture->slot = index;
    }
    slot->cacheControl = eTextureCache_Stream;
    slot->streamData = nullptr;
    return true;
}

// The slot stores only the pointer, and freeStreamingTexture drops it without freeing, so the
// memory remains the caller's and must stay valid in between. Handles without a streamed slot are
// ignored, but loading twice stops the program.
void CMini3D::loadStreamingTexture(textureStruct* texture, unsigned char* data)
{
    STextureEntry* slot = slotAtIndex(texture);
    if (!slot || slot->cacheControl != eTextureCache_Stream)
        return;
    if (slot->streamData)
        GTFO("CMini3D::loadStreamingTexture - %s is already loaded", slot->name);
    if (!pAPIDLLregisterTexture)
        GTFO("CMini3D::loadStreamingTexture - Not in hardware mode");
    pAPIDLLregisterTexture(slot->hardwareTexture, data);
    slot->streamData = data;
    // The back end dropped the texture from every stage it was on: a stage
    // still caching this slot would skip the next selection.
    forgetTextureStageCache();
}

void CMini3D::freeStreamingTexture(textureStruct* texture)
{
    STextureEntry* slot = slotAtIndex(texture);
    if (!slot || slot->cacheControl != eTextureCache_Stream)
        return;
    if (!slot->streamData)
        GTFO("CMini3D::freeStreamingTexture - %s is not loaded", slot->name);
    if (!pAPIDLLunregisterTexture)
        GTFO("CMini3D::freeStreamingTexture - Not in hardware mode");
    pAPIDLLunregisterTexture(slot->hardwareTexture);
    slot->streamData = nullptr;
    forgetTextureStageCache();
}

void CMini3D::memoryTexture(textureStruct* texture, const SAPITexture& data)
{
    CMini3DLock lock;
    if (!texture || !texture->name[0])
        return;
    STextureEntry* slot = findSlot(texture);
    if (!slot) {
        texture->slot = findFreeSlot();
        slot = &slotList[texture->slot];
    }
    const SAPITextureFormat& f = slot->format;
    // A matching format keeps the slot and its hardware, so only the contents are replaced. Any
    // difference releases the slot and rebuilds it under the same index, with the reference count
    // carried over for the handles that share it.
    if (!(f.type == data.format.type && f.width == data.format.width && f.height == data.format.height &&
          f.transparency == data.format.transparency)) {
        const int references = slot->referenceCount;
        slot->release();
        slot->referenceCount = references;
        slot->format = data.format;
        std::strcpy(slot->name, texture->name);
    }
    slot->freeSoftware();
    slot->pixels = data.pixels;
    slot->opacity = data.opacity;
    slot->palette = data.palette;
    slot->upload();
    // Leaves the new texture selected on stage 0, replacing whatever was there.
    CMini3D::texture(texture, 0);
}

void CMini3D::suspendManagedTextureCacheIO(bool)
{
}

// ---- Stage selection ----

void CMini3D::texture(textureStruct* handle, int stage)
{
    if (handle->slot < 1 || handle->slot >= slotCountUsed)
        GTFO("Texture '%s' was selected for rendering without being cached", handle->name);
    STextureEntry& slot = slotList[handle->slot];
    if (slot.cacheControl == eTextureCache_Stream && !slot.streamData)
        GTFO("Streamiing Texture '%s' was selected for rendering without it's data being loaded", handle->name);
    // A stage outside 0 to 39 selects nothing, though the frame stamp below is still updated.
    if (stage >= 0 && stage < 40 && currentSlot[stage] != handle->slot) {
        slot.selectHardware(stage);
        if ((stage == 6 || stage == 10) && handle->slot == blackTexture.slot && pAPIDLLdisableTextureStage)
            pAPIDLLdisableTextureStage(stage);
        // Must follow selectHardware, which may clear the whole array; written earlier, this
        // record would be lost.
        currentSlot[stage] = handle->slot;
    }
    slot.lastUsedFrame = gTextureFrame;
}

void CMini3D::invalidateAllTextureStages()
{
    forgetTextureStageCache();
}
