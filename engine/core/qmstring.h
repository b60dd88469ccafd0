// String: the engine's 8-bit text type, one 32-bit cell holding the address
// of its text.
//
// The text's address decides the kind:
//  - fast text lies in the static fast pool (String::fastMemoryPool), is a
//    block of a 32-bit reference count followed by the characters, and is
//    shared between strings on copy;
//  - dynamic text is a private copy in the MEM2 heap, owned by one string,
//    after a tag word that marks its block as string text.
// FastString is a String made with fast text, DynamicString one made with
// dynamic text. Assignment keeps a string's kind (emptying points it at the
// empty text of its kind). The text is never null: empty strings point at
// one of two shared empty texts, which are never counted or freed.
//
// Invariants: a fast block's count equals the number of strings pointing at
// it; dynamic text is never shared. The string lock guards the pool's heap
// and every count and is held for one heap call or one count change only.
// A single String object is not thread-safe; distinct strings sharing text
// may be used from different threads. Comparison ignores case. Null
// character pointers are accepted everywhere and behave as "".
#pragma once

#include <cstdarg>
#include <cstdint>

#include "engine/platform/ptrword.h"

class CInStream;
class CRemoteHeap;
class FastString;

class String {
public:
    // Size of the fast pool; its first word is the fast empty text.
    static constexpr int kFastPoolSize = 327680;
    // Most blocks (used and free) the pool's heap keeps.
    static constexpr int kFastPoolMaxBlocks = 4112;
    // Buffer of printf/vprintf; longer results are fatal.
    static constexpr int kPrintBufferSize = 4096;

    ~String() { decRef(text()); }

    String& operator=(const char* text);
    String& operator=(const String& other);
    String& operator+=(const char* text);

    FastString operator+(const char* text) const;
    FastString operator+(const String& other) const;

    // Releases the text; the string becomes the empty text of its kind.
    void empty();

    // Formats into the string, keeping its kind.
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vprintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    // `count` characters from `start` (clipped to the text) as a fast string.
    FastString substring(int start, int count) const;

    // Same text, or equal ignoring case; false against null.
    bool operator==(const char* text) const;
    bool isEmpty() const { return text()[0] == 0; }
    operator const char*() const { return text(); }

    bool isFast() const { return isFastText(text()); }

    static bool isFastText(const char* text);
    // True when text is one a string holds now: an empty text, the start of
    // a used fast block's characters, or the start of a dynamic text in
    // MEM2 whose block is in use and carries the string tag. Addresses
    // inside a text, freed texts and other blocks are refused.
    static bool isLiveText(const char* text);
    // The pool's heap (initialised on first use), for diagnostics.
    static const CRemoteHeap& getFastHeap();

    // The pool and the two empty texts.
    alignas(4) static char fastMemoryPool[kFastPoolSize];
    static char* const fastEmptyString;
    static char dynamicEmptyString[1];

protected:
    explicit String(char* text) : mText(ptrToWord(text)) {}
    String(const String&) = delete;

    char* text() const { return wordToPtr<char>(mText); }
    void setText(char* text) { mText = ptrToWord(text); }

    // Replaces the text with a copy of `text` in the string's own kind.
    void assignFast(const char* text);
    void assignDynamic(const char* text);

    static void initFastHeap();
    static void addFastRef(char* text);
    static void decFastRef(char* text);
    static void decRef(char* text);
    // New fast block (count 1) holding a followed by b; fatal when the pool
    // is full.
    static char* allocFast(const char* a, int lengthA, const char* b, int lengthB);
    // New MEM2 block holding a followed by b; fatal when MEM2 is full.
    static char* allocDynamic(const char* a, int lengthA, const char* b, int lengthB);

    friend class FastString;
    friend class DynamicString;
    friend FastString operator+(const char* text, const String& string);

private:
    uint32_t mText;
};

class FastString : public String {
public:
    FastString() : String(fastEmptyString) {}
    // Formats `format` (a printf format, even when it holds no directive).
    FastString(const char* format, ...) __attribute__((format(printf, 2, 3)));
    FastString(const String& other);
    FastString(const FastString& other);

    FastString& operator=(const String& other);
    FastString& operator=(const FastString& other);
    FastString& operator=(const char* text);
    FastString& operator+=(const char* text);

    // Reads one binary string field (characters, terminator, filler chosen
    // by `align`: > 0 fixed field size, < 0 pad to a multiple of -align,
    // 0 none).
    void readBinary(CInStream& stream, int align);
};

class DynamicString : public String {
public:
    DynamicString() : String(dynamicEmptyString) {}
    DynamicString(const DynamicString& other);

    DynamicString& operator=(const char* text);
    DynamicString& operator=(const DynamicString& other);
    DynamicString& operator=(const String& other);

    void readBinary(CInStream& stream, int align);
};

// The character text followed by the string, as a fast string.
FastString operator+(const char* text, const String& string);

static_assert(sizeof(String) == 4, "a String is one 32-bit cell");
