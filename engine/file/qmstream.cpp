// Stream bases: line helpers, the formatted writer and the module hooks.
// The formatted reader lives in qmstream_scan.cpp.
#include "engine/file/qmstream.h"

#include "engine/core/strutil.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Fixed buffers of the formatted writer: one conversion directive and
// the text of one conversion. Longer conversion text is cut.
constexpr int kPrintDirectiveSize = 256;
constexpr int kPrintTextSize = 2048;

bool endsPrintSpec(char c) {
    return c != 0 && std::strchr("%cCdDioOuxXeEfFgGnps", c) != nullptr;
}

// Size modifier letters of a copied directive, as the argument types
// they select.
enum EArgSize { eArgSize_Int, eArgSize_Char, eArgSize_Short, eArgSize_Long, eArgSize_LongLong,
                eArgSize_IntMax, eArgSize_Size, eArgSize_PtrDiff, eArgSize_LongDouble };

EArgSize argSizeOf(const char* directive) {
    EArgSize size = eArgSize_Int;
    for (const char* p = directive + 1; *p; ++p) {
        switch (*p) {
        case 'h': size = (size == eArgSize_Short) ? eArgSize_Char : eArgSize_Short; break;
        case 'l': size = (size == eArgSize_Long) ? eArgSize_LongLong : eArgSize_Long; break;
        case 'q': size = eArgSize_LongLong; break;
        case 'j': size = eArgSize_IntMax; break;
        case 'z': size = eArgSize_Size; break;
        case 't': size = eArgSize_PtrDiff; break;
        case 'L': size = eArgSize_LongDouble; break;
        default: break;
        }
    }
    return size;
}

// Steps the caller's argument list past the arguments one directive
// takes: an int per '*' and then the value itself by its type.
void skipPrintArgs(const char* directive, char letter, va_list* args) {
    for (const char* p = directive; *p; ++p)
        if (*p == '*') (void)va_arg(*args, int);
    EArgSize size = argSizeOf(directive);
    switch (letter) {
    case '%':
        break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        if (size == eArgSize_LongDouble) (void)va_arg(*args, long double);
        else (void)va_arg(*args, double);
        break;
    case 's': case 'p': case 'n':
        (void)va_arg(*args, void*);
        break;
    case 'c': case 'C':
        (void)va_arg(*args, int);
        break;
    default:
        switch (size) {
        case eArgSize_Long: (void)va_arg(*args, long); break;
        case eArgSize_LongLong: (void)va_arg(*args, long long); break;
        case eArgSize_IntMax: (void)va_arg(*args, intmax_t); break;
        case eArgSize_Size: (void)va_arg(*args, size_t); break;
        case eArgSize_PtrDiff: (void)va_arg(*args, ptrdiff_t); break;
        default: (void)va_arg(*args, int); break;
        }
        break;
    }
}

void storeWrittenCount(const char* directive, va_list* args, int count) {
    void* target = va_arg(*args, void*);
    if (!target) return;
    switch (argSizeOf(directive)) {
    case eArgSize_Char: *static_cast<signed char*>(target) = static_cast<signed char>(count); break;
    case eArgSize_Short: *static_cast<short*>(target) = static_cast<short>(count); break;
    case eArgSize_Long: *static_cast<long*>(target) = count; break;
    case eArgSize_LongLong: *static_cast<long long*>(target) = count; break;
    default: *static_cast<int*>(target) = count; break;
    }
}

} // namespace

int CInStream::getLine(char* buffer, int size) {
    int stored = 0;
    int read = 0;
    int room = (buffer && size > 0) ? size - 1 : 0;
    for (;;) {
        int c = getChar();
        if (c == '\n') break;
        if (c == -1) {
            if (buffer && size > 0) buffer[stored] = 0;
            return read == 0 ? -1 : stored;
        }
        if (c < -1) {
            if (buffer && size > 0) buffer[stored] = 0;
            return -2;
        }
        ++read;
        if (c == '\r') continue;
        // The rest of a line longer than the buffer is read and dropped.
        if (stored < room) buffer[stored++] = static_cast<char>(c);
    }
    if (buffer && size > 0) buffer[stored] = 0;
    return stored;
}

int CInStream::skipLine(int lines) {
    for (int i = 0; i < lines; ++i) {
        for (;;) {
            int c = getChar();
            if (c == '\n') break;
            if (c == -1) return -1;
            if (c < -1) return -2;
        }
    }
    return lines;
}

int CInStream::readToDel(char* buffer, unsigned size, const char* delimiters, char* found, bool consume) {
    if (!buffer || !delimiters || size == 0) return 0;
    // The zero byte is always a delimiter: strchr finds the terminator.
    auto isDelimiter = [delimiters](int c) { return c == 0 || std::strchr(delimiters, c) != nullptr; };
    unsigned stored = 0;
    while (stored < size - 1 && ok()) {
        int c = peek();
        if (c < 0 || isDelimiter(c)) break;
        c = getChar();
        if (c < 0) break;
        buffer[stored++] = static_cast<char>(c);
    }
    buffer[stored] = 0;
    char reported = 0;
    if (consume && ok()) {
        int c = peek();
        if (c >= 0 && isDelimiter(c) && getChar() >= 0) reported = static_cast<char>(c);
    }
    if (found) *found = reported;
    return static_cast<int>(stored);
}

int CInStream::scanf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vscanf(format, args);
    va_end(args);
    return result;
}

int COutStream::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vprintf(format, args);
    va_end(args);
    return result;
}

int COutStream::vprintf(const char* format, va_list args) {
    if (!format) return 0;
    // Our own copy of the list, so helpers can step it through a pointer.
    va_list ap;
    va_copy(ap, args);
    int result = printWalk(format, &ap);
    va_end(ap);
    return result;
}

int COutStream::printWalk(const char* format, va_list* args) {
    int written = 0;
    const char* f = format;
    while (*f) {
        if (*f != '%') {
            int r = putChar(static_cast<unsigned char>(*f));
            if (r != 0) return r;
            ++written;
            ++f;
            continue;
        }

        // Copy one directive, '%' first, up to its conversion letter.
        char directive[kPrintDirectiveSize];
        int len = 0;
        directive[len++] = *f++;
        char letter = 0;
        while (*f) {
            char c = *f++;
            if (len < kPrintDirectiveSize - 1) directive[len++] = c;
            if (endsPrintSpec(c)) {
                letter = c;
                break;
            }
        }
        directive[len] = 0;
        if (!letter) {
            // The format ended inside a directive: write what is there.
            int r = write(directive, len);
            if (r < 0) return r;
            return written + r;
        }
        // The old upper-case integer letters are the 32-bit conversions.
        if (letter == 'D' || letter == 'O') directive[len - 1] = static_cast<char>(letter + ('a' - 'A'));

        if (letter == 'n') {
            storeWrittenCount(directive, args, written);
            continue;
        }

        // Format the one conversion from a copy of the list, then step the
        // real list past the arguments it used.
        char text[kPrintTextSize];
        va_list copy;
        va_copy(copy, *args);
        int n = std::__zel_vsnprintf(text, sizeof text, directive, copy);
        va_end(copy);
        skipPrintArgs(directive, letter, args);
        if (n < 0) return -2;
        if (n > kPrintTextSize - 1) n = kPrintTextSize - 1;
        int r = write(text, n);
        if (r < 0) return r;
        written += r;
    }
    return written;
}

void initStreams() {}

void killStreams() {}
