// Strings: fast pool blocks with reference counts, dynamic MEM2 copies,
// formatting and the binary string field.
#include "engine/core/qmstring.h"

#include <cstring>
#include <new>

#include "engine/core/heap.h"
#include "engine/core/remote_heap.h"
#include "engine/core/strutil.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"
#include "sdk/os/os.h"

namespace {

// Bytes of a fast block before its characters: the reference count.
constexpr int kFastHeader = 4;
// Bytes of a dynamic block before its characters: a tag word that marks
// the block as string text (see String::isLiveText).
constexpr int kDynamicHeader = 4;
constexpr uint32_t kDynamicTag = 0x7e57d0c5u;
// readBinary collects text in chunks of this size before appending.
constexpr int kBinaryChunk = 512;

// The pool's heap manages everything after the fast empty text. It lives in
// static storage and is never destroyed, so strings released by other
// static destructors at exit still find it.
alignas(CRemoteHeap) unsigned char gFastHeapStorage[sizeof(CRemoteHeap)];
CRemoteHeap* gFastHeap = nullptr;
// A zero-filled OS mutex is an unlocked mutex, so the static lock is usable
// before any initialiser runs and needs no racy first-use set-up.
OSMutex gStringLock;

class CStringLockGuard {
public:
    CStringLockGuard() { OSLockMutex(&gStringLock); }
    ~CStringLockGuard() { OSUnlockMutex(&gStringLock); }
};

int32_t& refCount(char* text) { return *reinterpret_cast<int32_t*>(text - kFastHeader); }

// The tag a dynamic text carries; it depends on the text's address, so a
// tag copied elsewhere does not mark the copy.
uint32_t dynamicTag(const char* text) { return kDynamicTag ^ ptrToWord(text); }
uint32_t& dynamicTagWord(char* text) { return *reinterpret_cast<uint32_t*>(text - kDynamicHeader); }

// Discards up to `bytes` filler bytes; once the stream has ended every
// further read would end too, so the rest is not read one by one.
void skipFiller(CInStream& stream, long bytes) {
    for (long i = 0; i < bytes; ++i)
        if (stream.getChar() < 0) return;
}

int lengthOf(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

}  // namespace

alignas(4) char String::fastMemoryPool[String::kFastPoolSize];
char* const String::fastEmptyString = String::fastMemoryPool;
char String::dynamicEmptyString[1];

bool String::isFastText(const char* text) {
    return text >= fastMemoryPool && text < fastMemoryPool + kFastPoolSize;
}

// Caller holds the string lock.
void String::initFastHeap() {
    if (gFastHeap) return;
    CRemoteHeap* heap = new (gFastHeapStorage) CRemoteHeap;
    heap->init(reinterpret_cast<unsigned long>(fastMemoryPool + kFastHeader), kFastPoolSize - kFastHeader, 4,
               kFastPoolMaxBlocks);
    gFastHeap = heap;
}

const CRemoteHeap& String::getFastHeap() {
    CStringLockGuard lock;
    initFastHeap();
    return *gFastHeap;
}

char* String::allocFast(const char* a, int lengthA, const char* b, int lengthB) {
    int bytes = lengthA + lengthB + kFastHeader + 1;
    unsigned long address;
    {
        CStringLockGuard lock;
        initFastHeap();
        address = gFastHeap->allocMemory(bytes);
    }
    if (!address) GTFO("Unable to allocate %d bytes.  String heap full", bytes);
    char* text = reinterpret_cast<char*>(address) + kFastHeader;
    refCount(text) = 1;
    if (lengthA) std::memcpy(text, a, lengthA);
    if (lengthB) std::memcpy(text + lengthA, b, lengthB);
    text[lengthA + lengthB] = 0;
    return text;
}

char* String::allocDynamic(const char* a, int lengthA, const char* b, int lengthB) {
    int bytes = lengthA + lengthB + kDynamicHeader + 1;
    char* block = static_cast<char*>(ourMalloc2(bytes));
    if (!block) GTFO("String::allocDynamic - out of memory for %d bytes", bytes);
    char* text = block + kDynamicHeader;
    dynamicTagWord(text) = dynamicTag(text);
    if (lengthA) std::memcpy(text, a, lengthA);
    if (lengthB) std::memcpy(text + lengthA, b, lengthB);
    text[lengthA + lengthB] = 0;
    return text;
}

void String::addFastRef(char* text) {
    if (text == fastEmptyString) return;
    CStringLockGuard lock;
    ++refCount(text);
}

void String::decFastRef(char* text) {
    if (text == fastEmptyString) return;
    CStringLockGuard lock;
    // Test and change under one holding, so two releases cannot both free.
    if (refCount(text) > 1) --refCount(text);
    else gFastHeap->freeMemory(reinterpret_cast<unsigned long>(text - kFastHeader));
}

void String::decRef(char* text) {
    if (text == fastEmptyString || text == dynamicEmptyString) return;
    if (isFastText(text)) {
        decFastRef(text);
        return;
    }
    // Cleared first, so the freed block no longer reads as string text.
    dynamicTagWord(text) = 0;
    ourFree(text - kDynamicHeader);
}

bool String::isLiveText(const char* text) {
    if (!text) return false;
    if (text == fastEmptyString || text == dynamicEmptyString) return true;
    if (isFastText(text)) {
        CStringLockGuard lock;
        return gFastHeap && gFastHeap->isUsedBlock(reinterpret_cast<unsigned long>(text - kFastHeader));
    }
    const char* block = text - kDynamicHeader;
    lockOurHeap();
    // The tag is read through the heap's peek, as a block that is not a
    // string may be shorter than a word.
    const bool live = heapIsUsedBlock(&gOurMem2Heap, block) && heapPeekWord(block) == dynamicTag(text);
    unlockOurHeap();
    return live;
}

void String::empty() {
    char* old = text();
    setText(isFastText(old) ? fastEmptyString : dynamicEmptyString);
    decRef(old);
}

void String::assignFast(const char* source) {
    char* old = text();
    if (source == old) return;
    if (!source || !source[0]) {
        setText(fastEmptyString);
    } else {
        // Copy before releasing: the source may lie inside the old text.
        setText(allocFast(source, lengthOf(source), nullptr, 0));
    }
    decRef(old);
}

void String::assignDynamic(const char* source) {
    char* old = text();
    if (source == old) return;
    if (!source || !source[0]) {
        setText(dynamicEmptyString);
        decRef(old);
        return;
    }
    int length = lengthOf(source);
    if (old != dynamicEmptyString && lengthOf(old) == length) {
        // Same length: rewrite the block in place.
        std::memmove(old, source, length);
        return;
    }
    setText(allocDynamic(source, length, nullptr, 0));
    decRef(old);
}

String& String::operator=(const char* source) {
    if (isFast()) assignFast(source);
    else assignDynamic(source);
    return *this;
}

String& String::operator=(const String& other) {
    if (!isFast()) {
        assignDynamic(other.text());
        return *this;
    }
    char* source = other.text();
    char* old = text();
    if (source == old) return *this;
    if (isFastText(source)) {
        addFastRef(source);
        setText(source);
        decRef(old);
    } else {
        assignFast(source);
    }
    return *this;
}

String& String::operator+=(const char* tail) {
    if (!tail || !tail[0]) return *this;
    char* old = text();
    if (!old[0]) return *this = tail;
    int lengthOld = lengthOf(old);
    int lengthTail = lengthOf(tail);
    if (isFastText(old)) setText(allocFast(old, lengthOld, tail, lengthTail));
    else setText(allocDynamic(old, lengthOld, tail, lengthTail));
    decRef(old);
    return *this;
}

FastString String::operator+(const char* tail) const {
    FastString result;
    if (!tail || !tail[0]) {
        result = *this;
        return result;
    }
    const char* head = text();
    result.setText(allocFast(head, lengthOf(head), tail, lengthOf(tail)));
    return result;
}

FastString String::operator+(const String& other) const { return *this + other.text(); }

FastString operator+(const char* head, const String& string) {
    FastString result;
    if (!head || !head[0]) {
        result = string;
        return result;
    }
    const char* tail = string;
    // Assigned as text, never formatted: a percent sign stays as it is.
    result.setText(String::allocFast(head, lengthOf(head), tail, lengthOf(tail)));
    return result;
}

void String::vprintf(const char* format, va_list args) {
    char buffer[kPrintBufferSize];
    int n = std::__zel_vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    if (n >= kPrintBufferSize) GTFO("FastString::vsprintf - string buffer overrun");
    if (n < 0) n = 0;
    buffer[n] = 0;
    *this = buffer;
}

void String::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

FastString String::substring(int start, int count) const {
    FastString result;
    const char* source = text();
    int length = lengthOf(source);
    if (start < 0) start = 0;
    if (start >= length || count < 1) return result;
    if (count > length - start) count = length - start;
    result.setText(allocFast(source + start, count, nullptr, 0));
    return result;
}

bool String::operator==(const char* other) const {
    const char* mine = text();
    if (mine == other) return true;
    return other && __zel_stricmp(mine, other) == 0;
}

// ---------------------------------------------------------------------------

FastString::FastString(const char* format, ...) : String(fastEmptyString) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

FastString::FastString(const String& other) : String(fastEmptyString) { String::operator=(other); }

FastString::FastString(const FastString& other) : String(fastEmptyString) { String::operator=(other); }

FastString& FastString::operator=(const String& other) {
    String::operator=(other);
    return *this;
}

FastString& FastString::operator=(const FastString& other) {
    String::operator=(other);
    return *this;
}

FastString& FastString::operator=(const char* source) {
    assignFast(source);
    return *this;
}

FastString& FastString::operator+=(const char* tail) {
    String::operator+=(tail);
    return *this;
}

void FastString::readBinary(CInStream& stream, int align) {
    empty();
    char chunk[kBinaryChunk + 1];
    int stored = 0;
    int count = 0;
    for (;;) {
        int c = stream.getChar();
        ++count;
        // A zero, a byte with its top bit set and the end or error results
        // all end the text.
        if (c <= 0 || c >= 0x80) break;
        chunk[stored++] = static_cast<char>(c);
        if (stored == kBinaryChunk) {
            chunk[stored] = 0;
            *this += chunk;
            stored = 0;
        }
    }
    chunk[stored] = 0;
    *this += chunk;

    if (align < 0) {
        // In long: the step of the most negative align does not fit an int.
        long step = -static_cast<long>(align);
        long rest = count % step;
        if (rest) skipFiller(stream, step - rest);
    } else if (align > 0) {
        if (count > align) GTFO("FastString - Alignment error");
        skipFiller(stream, static_cast<long>(align) - count);
    }
}

// ---------------------------------------------------------------------------

DynamicString::DynamicString(const DynamicString& other) : String(dynamicEmptyString) { assignDynamic(other.text()); }

DynamicString& DynamicString::operator=(const char* source) {
    assignDynamic(source);
    return *this;
}

DynamicString& DynamicString::operator=(const DynamicString& other) {
    assignDynamic(other.text());
    return *this;
}

DynamicString& DynamicString::operator=(const String& other) {
    assignDynamic(other.text());
    return *this;
}

void DynamicString::readBinary(CInStream& stream, int align) {
    FastString temporary;
    temporary.readBinary(stream, align);
    assignDynamic(temporary);
}
