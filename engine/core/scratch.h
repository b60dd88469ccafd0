// Scratch memory: one 64 KB stack for short-lived temporaries (collision
// queries, pose buffers, geometry work).
//
// Blocks are pushed and popped in strict order. Each block is the request
// rounded up to 16 bytes followed by a 16-byte guard of four 0xDEADBEEF
// words, checked at its pop. The stack must be empty between frames. Main
// thread only; overflow, overrun and imbalance are fatal reports.
#pragma once

const int kScratchMemorySize = 65536;  // capacity above the 16-byte aligned base
const unsigned int kScratchGuardWord = 0xDEADBEEFu;

extern void* gScratchMemoryAlloc;              // the raw block
extern unsigned char* gScratchMemory;          // stack base, 16-byte aligned
extern unsigned char* gScratchMemoryStackPtr;  // current top

void initScratchMemory();
void killScratchMemory();

// Start of a 16-byte aligned block of length bytes.
void* pushScratchMemoryFunction(int length, const char* file, int line);
// Releases the top block; length is the one given to the matching push.
void popScratchMemoryFunction(int length, const char* file, int line);

#define pushScratchMemory(length) pushScratchMemoryFunction((length), __FILE__, __LINE__)
#define popScratchMemory(length) popScratchMemoryFunction((length), __FILE__, __LINE__)

// Scope guard for an object pushed onto the scratch stack: on every return
// path it resets the object (setDefaults) and pops sizeof(T).
template <class T>
class CScratchLocalCleanupHelper {
public:
    CScratchLocalCleanupHelper(T* object, const char* file, int line) : object(object), file(file), line(line) {}
    ~CScratchLocalCleanupHelper() {
        if (object) object->setDefaults();
        popScratchMemoryFunction(static_cast<int>(sizeof(T)), file, line);
    }

private:
    CScratchLocalCleanupHelper(const CScratchLocalCleanupHelper&) = delete;
    CScratchLocalCleanupHelper& operator=(const CScratchLocalCleanupHelper&) = delete;

    T* object;
    const char* file;
    int line;
};
