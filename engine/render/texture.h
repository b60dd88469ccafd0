// The texture table: every texture the renderer draws lives in one slot of a
// fixed table (768 in the game; slot 0 is never handed out).
//
// Assets hold a textureStruct (name and slot index) and every operation finds
// the slot again by that index, checked against the name; a stale index is
// re-bound by a scan. A slot whose name is empty is free. The pixel, opacity
// and palette blocks of a slot are owned by the slot. Slots are reference
// counted but never evicted: the table is emptied between levels
// (freeAllTextures) and a full table is fatal. The back end behind the render
// API owns the hardware side; this unit only calls it. Graphics owner thread
// only; pending asynchronous loads are waited for by running the load
// manager on the calling thread.
#pragma once

#include "engine/file/rwvalues.h"
#include "engine/render/texture_format.h"

class CInStream;
class COutStream;
class CStrList;
class String;

// Cache kinds of a slot.
enum ETextureCacheControl {
    eTextureCache_Static = 0,
    eTextureCache_Stream = 1,
    eTextureCache_Managed = 2,
};

constexpr int kTextureTableSize = 768;
constexpr int kTexturePlaceholderSize = 64;

// The texture handle held by every asset that names a texture.
struct textureStruct {
    // 0: no texture (or not cached yet), -1: removed, 1 and above: a slot.
    int slot = 0;
    char name[kTextureNameSize] = {};

    // Fatal "Texture name '%s' is too long" at 256 characters or more; the
    // slot index becomes 0.
    void setName(const char* name);
};

// A record of the named texture, not cached yet.
inline textureStruct namedTexture(const char* name)
{
    textureStruct t;
    t.setName(name);
    return t;
}

struct STextureEntry : SAPITexture {
    char name[kTextureNameSize];
    int lastUsedFrame;
    int hardwareTexture;         // back-end handle (render texture index for 20, 21)
    int reducedHardwareTexture;  // managed slots only
    unsigned char* streamData;   // registered pixels of a streamed slot
    int asyncRequest;            // pending asynchronous load, 0 for none
    int referenceCount;
    int cacheControl;            // ETextureCacheControl
    unsigned char* managedData;
    int skippedTopLevel;         // 1 when the loader dropped the largest level
    unsigned char* asyncBuffer;  // the block a pending asynchronous load reads into

    // Frees the CPU copy (pixels, opacity, palette).
    void freeSoftware();
    // Frees the back end's handles (not those of render targets).
    void freeHardware();
    void allocateHardware();
    void upload();
    void selectHardware(int stage);
    // The special names: "renderTexture<n>", "renderCubeMap<n>",
    // "directHandle<n>".
    bool checkSpecialType(const char* name);
    // Releases the slot's resources and zeroes it.
    void release();
    // Releases the resources but keeps the slot's record.
    void releaseResources();
    // Runs the load manager until this slot's asynchronous load is done.
    void waitForLoad();

    // The synchronous loader of ".tex" data (version word onwards).
    bool loadOptimized(const char* name, CInStream& stream, bool headerOnly, bool packaged);
    // The asynchronous loader: with a name, queues the header read; without,
    // queues the pixel data (the header callback's second step).
    bool loadOptimizedAsync(const char* name, int priority);
};

extern STextureEntry* slotList;
extern int slotCountTotal;
extern int slotCountUsed;

// Built-in handles.
extern textureStruct whiteTexture, blackTexture, whiteCubeTexture, blackCubeTexture, flatBumpTexture, randomTexture;

void initTexture(int count);
void killTexture();
void freeAllTextures();
void doneCachingTextures(int);
STextureEntry* findSlot(textureStruct* texture);
int findFreeSlot();
int getTextureTransparency(textureStruct* texture);
unsigned char* getRawTextureMemory(textureStruct* texture);
void textureMemoryUsageReport(COutStream& out, bool totalsOnly);
bool textureFailPlaceholder(textureStruct* texture, String& error, CStrList& warnings);
// The "1tex" package chunk.
bool cacheOptimizedTexture(const char* name, bool managed, CInStream& stream);
// Forgets which slot each texture stage holds.
void forgetTextureStageCache();
// The slot selected into each of the 40 stages (0: none).
extern int currentSlot[40];

struct SAsyncLoadRequest;
// The console payload reader: stream form, and the request form (first
// call sizes and allocates the block, second call uploads it).
void loadOptimizedTextureGC(int handle, const SAPITexture* texture, CInStream& stream, int type);
void loadOptimizedTextureGC(int handle, const SAPITexture* texture, SAsyncLoadRequest& request, int type);
void loadOptimizedAsyncHeaderCallback(const SAsyncLoadRequest& request);
void loadOptimizedAsyncDataCallback(const SAsyncLoadRequest& request);

// Installs the texture table's entries of the program's seams and its text
// form (start-up).
void installTextureServices();
void uninstallTextureServices();
