// Memory and native functions that scripts may reach; see vesko_memory.h.
#include "engine/script/vesko_memory.h"

#include "engine/core/heap.h"
#include "engine/core/qmstring.h"
#include "engine/core/strutil.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define VESKO_HEAP_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESKO_HEAP_POISONED 1
#endif
#endif
#ifdef VESKO_HEAP_POISONED
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Sanitizer builds poison heap headers, free blocks and padding; a script
// reaching them there is refused like any address outside its memory, so
// those builds run scripts without reports. Other builds cannot tell.
#ifdef VESKO_HEAP_POISONED
bool isHeapPoisoned(uint32_t address, uint32_t bytes)
{
    return __asan_region_is_poisoned(wordToPtr(address), bytes) != nullptr;
}
#else
bool isHeapPoisoned(uint32_t, uint32_t) { return false; }
#endif

// Native functions, sorted by address.
uint32_t gNatives[kVeskoMaxExports + 1];
int gNativeCount = 0;

// Objects exported as globals, sorted by address. A class-typed object
// whose size export does not exist yet has size -1 and its size hash.
struct SObject {
    uint32_t address;
    int32_t size;
    int32_t sizeHash;
    int32_t programIndex;
};
SObject gObjects[kVeskoMaxExports];
int gObjectCount = 0;

// First position whose address is not below `address`.
template <class T, class Key>
int lowerBound(const T* list, int count, uint32_t address, Key key)
{
    int low = 0, high = count;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (key(list[mid]) < address) low = mid + 1;
        else high = mid;
    }
    return low;
}

// [address, address + bytes) inside [start, start + size), without wrapping.
inline bool inSpan(uint64_t address, uint64_t bytes, const void* start, uint64_t size)
{
    const uint64_t s = reinterpret_cast<uintptr_t>(start);
    return address >= s && address - s <= size && bytes <= size - (address - s);
}

inline bool inHeap(const SHeap& heap, uint32_t address, uint32_t bytes)
{
    return heapContains(&heap, wordToPtr(address)) && heapContains(&heap, wordToPtr(address + bytes - 1));
}

// A thread's stack (with its slack) or its time slice.
bool inThreadTable(uint32_t address, uint32_t bytes)
{
    const VeskoThread* threads = VeskoVirtualMachine::threadList;
    if (!threads || !inSpan(address, bytes, threads, sizeof(VeskoThread) * kVeskoMaxThreads)) return false;
    const uint64_t offset = (address - reinterpret_cast<uintptr_t>(threads)) % sizeof(VeskoThread);
    const uint64_t stackEnd = offsetof(VeskoThread, stackSlack) + sizeof(VeskoThread::stackSlack);
    if (offset >= offsetof(VeskoThread, stack) && offset + bytes <= stackEnd) return true;
    return offset == offsetof(VeskoThread, timeSlice) && bytes <= sizeof(float);
}

bool inExportedObject(uint32_t address, uint32_t bytes)
{
    int position = lowerBound(gObjects, gObjectCount, address + 1, [](const SObject& o) { return o.address; }) - 1;
    if (position < 0) return false;
    SObject& object = gObjects[position];
    if (object.size < 0) {
        const VeskoExport* size = VeskoVirtualMachine::findExportByHash(object.sizeHash);
        if (size && size->kind == VeskoExport::eKind_Size) object.size = size->value;
    }
    const uint32_t size = object.size < 0 ? 4u : static_cast<uint32_t>(object.size);
    return uint64_t(address) + bytes <= uint64_t(object.address) + size;
}

}  // namespace

bool isVeskoScriptMemory(uint32_t address, uint32_t bytes)
{
    if (address < kVeskoMinPointer) return false;
    if (VeskoVirtualMachine::data && inSpan(address, bytes, VeskoVirtualMachine::data, kVeskoDataBytes)) return true;
    if (inThreadTable(address, bytes)) return true;
    if (inHeap(gOurMem2Heap, address, bytes) || inHeap(gOurHeap, address, bytes)) return !isHeapPoisoned(address, bytes);
    return inExportedObject(address, bytes);
}

bool isVeskoStringCell(uint32_t address) { return (address & (alignof(String) - 1)) == 0; }

bool isVeskoScriptText(uint32_t text)
{
    // Only a text a string holds now; an address forged inside a text, a
    // freed text or another block would let string code read or free it.
    return text >= kVeskoMinPointer && String::isLiveText(wordToPtr<char>(text));
}

bool isVeskoScriptNative(uint32_t address)
{
    const int position = lowerBound(gNatives, gNativeCount, address, [](uint32_t a) { return a; });
    return position < gNativeCount && gNatives[position] == address;
}

void registerVeskoNative(uint32_t address)
{
    const int position = lowerBound(gNatives, gNativeCount, address, [](uint32_t a) { return a; });
    if (position < gNativeCount && gNatives[position] == address) return;
    if (gNativeCount >= kVeskoMaxExports + 1) return;  // the export table fills first
    std::memmove(gNatives + position + 1, gNatives + position, sizeof(uint32_t) * (gNativeCount - position));
    gNatives[position] = address;
    ++gNativeCount;
}

void registerVeskoObject(uint32_t address, const char* declaration, int programIndex)
{
    // Globals of programs lie in the data area, which scripts reach anyway.
    if (VeskoVirtualMachine::data && inSpan(address, 1, VeskoVirtualMachine::data, kVeskoDataBytes)) return;
    if (gObjectCount >= kVeskoMaxExports) return;  // the export table fills first
    char type[kVeskoMaxLine + 1] = {};
    const char* p = declaration ? declaration : "";
    if (std::sscanf(p, "%511s", type) == 1 && __zel_stricmp(type, "persistent") == 0) {
        while (*p && (gCharTypeTable[(unsigned char)*p] & kCharSpace)) ++p;
        std::sscanf(p + 10, "%511s", type);
    }
    SObject object = {address, 4, 0, programIndex};
    if (__zel_stricmp(type, "Vector") == 0) {
        object.size = 12;
    } else if (type[0] != '@' && __zel_stricmp(type, "int") && __zel_stricmp(type, "float") &&
               __zel_stricmp(type, "bool") && __zel_stricmp(type, "String")) {
        char key[kVeskoMaxLine + 16];
        std::snprintf(key, sizeof(key), "sizeof(%s)", type);
        object.size = -1;
        object.sizeHash = static_cast<int32_t>(computeStringHashIgnoreCase(key, 0));
    }
    const int position = lowerBound(gObjects, gObjectCount, address, [](const SObject& o) { return o.address; });
    std::memmove(gObjects + position + 1, gObjects + position, sizeof(SObject) * (gObjectCount - position));
    gObjects[position] = object;
    ++gObjectCount;
}

void removeVeskoObjects(int programIndex)
{
    int kept = 0;
    for (int i = 0; i < gObjectCount; ++i)
        if (gObjects[i].programIndex != programIndex) gObjects[kept++] = gObjects[i];
    gObjectCount = kept;
}

void resetVeskoReach()
{
    gNativeCount = 0;
    gObjectCount = 0;
    registerVeskoNative(ptrToWord(reinterpret_cast<void*>(&VeskoProgram::stringDestructor)));
}
