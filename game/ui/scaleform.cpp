// The Flash kit's start and stop over its two static blocks, its loader
// and the file opener through which it reads.
#include "game/ui/scaleform.h"

#include <cstdio>

#include "engine/core/heap.h"
#include "engine/core/strlist.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream_file.h"
#include "engine/game/gamebase_systems.h"
#include "engine/platform/gtfo.h"
#include "sdk/flash/gfx.h"
#include "sdk/flash/gfx_loader.h"

CScaleformGFx* gScaleform = nullptr;

namespace {

// The kit's global heap: flags 0, 16-byte alignment, 16 KB granularity and
// reserve, 256 KB threshold, no limit, heap id 1, arena 0.
const GMemoryHeapDesc kGlobalHeapDesc = {0, 16, 0x4000, 0x4000, 0x40000, 0, 1, 0};

void* sMem1Block = nullptr;
void* sMem2Block = nullptr;
GSysAllocStatic* sAllocator = nullptr;
GFxLoader* sLoader = nullptr;

// Paths of up to 255 characters.
const int kFlashPathSize = 256;

// A file the kit reads through the engine's file layer.
class CGFxZELFile : public GFile {
public:
    bool open(const char* path) { return stream.open(path, eFileMode_Binary); }
    int GetLength() override { return stream.getLength(); }
    int Read(unsigned char* buffer, int count) override { return stream.read(buffer, count); }

private:
    CInStreamFile stream;
};

// Opens files for reading only.
class CGFxZELFileOpener : public GFxFileOpenerBase {
public:
    GFile* OpenFile(const char* path, int flags, int) override
    {
        if (!path || (flags & (Open_Write | Open_Truncate | Open_Create)))
            return nullptr;
        CGFxZELFile* file = new CGFxZELFile;
        if (!file->open(path)) {
            file->Release();
            return nullptr;
        }
        return file;
    }
};

}  // namespace

bool CScaleformGFx::init(unsigned int mem1Size, unsigned int mem2Size)
{
    if (gScaleform)
        return false;
    sMem1Block = mem1Size ? ourMalloc(static_cast<int>(mem1Size)) : nullptr;
    sMem2Block = mem2Size ? ourMalloc2(static_cast<int>(mem2Size)) : nullptr;
    if ((mem1Size && !sMem1Block) || (mem2Size && !sMem2Block))
        GTFO("Out of memory for the Scaleform GFX heaps");
    sAllocator = new GSysAllocStatic;
    if (!sAllocator)
        GTFO("Out of memory to create CScaleformGFx");
    sAllocator->AddMemSegment(sMem1Block, mem1Size);
    sAllocator->AddMemSegment(sMem2Block, mem2Size);
    GSystem::Init(kGlobalHeapDesc, sAllocator);
    GFxFileOpenerBase* opener = new CGFxZELFileOpener;
    sLoader = new GFxLoader(opener);
    opener->Release();  // the loader keeps it
    gScaleform = new CScaleformGFx;
    if (!gScaleform)
        GTFO("Out of memory to create CScaleformGFx");
    gScaleform->totalMemory = mem1Size + mem2Size;
    return true;
}

void CScaleformGFx::kill()
{
    if (!gScaleform)
        return;
    delete sLoader;
    sLoader = nullptr;
    delete gScaleform;
    gScaleform = nullptr;
    GSystem::Destroy();
    delete sAllocator;
    sAllocator = nullptr;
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

GFxMovieDef* CScaleformGFx::load(const char* name, unsigned int loadFlags, String& error, CStrList&)
{
    if (!sLoader || !name)
        return nullptr;
    char path[kFlashPathSize];
    std::snprintf(path, sizeof path, "%s", name);
    changeExtension(path, "gfx");
    GFxMovieDef* movie = sLoader->CreateMovie(path, loadFlags);
    if (!movie)
        error.printf("Unable to load '%s'.  Debug log may have more info.", path);
    return movie;
}

void installScaleformServices()
{
    gGameBaseSystems.killScaleform = CScaleformGFx::kill;
}
