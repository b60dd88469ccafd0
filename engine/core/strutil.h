// String utilities: character tables, case-insensitive comparison and
// search, glob-style pattern matching, the case-insensitive name hash,
// in-place trimming and escape decoding, 8-bit/wide text conversion and
// the engine's sprintf wrappers.
//
// None of these functions allocates or locks. Case folding goes through
// gCharToLowerTable and folded bytes compare as signed 8-bit values, so bytes
// 128..255 sort before every ASCII character. The tables are constant.
#pragma once

#include <cstdarg>
#include <cstddef>

// Character classes of gCharTypeTable.
enum {
    kCharSpace = 0x01,   // space and the control characters 9..13
    kCharUpper = 0x02,
    kCharLower = 0x04,
    kCharAlpha = 0x08,
    kCharDigit = 0x10,
    kCharHexDigit = 0x20,
    kCharPunct = 0x40,   // printable, neither letter, digit nor space
    kCharControl = 0x80  // 0..31 and 127
};

extern const unsigned char gCharToLowerTable[256];
extern const unsigned char gCharToUpperTable[256];
extern const unsigned char gCharTypeTable[256];

// -1 when a is null (even if both are), 1 when only b is null, otherwise
// -1, 0 or 1 by the first differing folded byte.
int __zel_stricmp(const char* a, const char* b);
// As __zel_stricmp over at most n bytes; n <= 0 gives 0.
int __zel_strnicmp(const char* a, const char* b, int n);
// Exactly n bytes ignoring case: 0 when equal, non-zero otherwise.
int __zel_memicmp(const void* a, const void* b, int n);
// First occurrence of part in text ignoring case; text when part is empty;
// null when either is null or part does not occur.
char* stristr(const char* text, const char* part);
// Upper-cases in place; null is ignored. Returns text.
char* __zel_strupr(char* text);

// Whole-text glob match: '*' any run (also none), '?' exactly one character.
// caseSensitive false folds both sides through gCharToLowerTable. Runs in
// O(pattern x text) time whatever the number of stars.
bool simplePatternMatch(const char* pattern, const char* text, bool caseSensitive);
// The matching that follows a star: pattern is what comes after the star.
bool simplePatternMatchRecursive(const char* pattern, const char* text, bool caseSensitive);

// Case-insensitive 32-bit hash of names in archives, exports and registries.
// A null text returns the seed.
unsigned int computeStringHashIgnoreCase(const char* text, int seed);

// In-place edits; null is ignored.
void trimSpace(char* text);                // trailing, then leading white space
void removeAllWhiteSpace(char* text);      // every white space character
void removeCPlusPlusComments(char* line);  // cuts at the first "//"
void decodeEscapeSequences(char* text);    // \" \' \\ \n \t

// Widens at most n - 1 bytes (0x8C -> U+0152, 0x9C -> U+0153); always
// terminates out when n > 0.
void asciiToUnicode(wchar_t* out, const char* in, int n);
// Encodes wide text as UTF-8 (Windows-1252 reading of 0x80..0x9F); never
// writes more than n bytes, terminator included.
void unicodeToAscii(char* out, const wchar_t* in, int n);

namespace std {
// The engine's formatted print; every subsystem calls these instead of
// sprintf. The unbounded forms exist for callers whose buffers are sized for
// their formats; the bounded forms never write past `size` bytes.
int __zel_sprintf(char* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
int __zel_vsprintf(char* out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
int __zel_snprintf(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int __zel_vsnprintf(char* out, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
}  // namespace std
