// The stream's own formatted reader, built on getChar/ungetChar so that it
// works on every stream and needs no heap memory.
//
// Differences from the C library kept on purpose: a conversion that matches
// nothing stores nothing and the scan goes on with the rest of the format;
// a line feed in the format discards the rest of the input line; integer
// conversions store 16 bits with "h" and 32 bits otherwise (also with "l").
#include "engine/file/qmstream.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// Longest text of one floating conversion; a wider field is cut to this.
constexpr int kScanFloatChars = 99;
// Decimal exponents are saturated here: beyond it every float is 0 or inf.
constexpr int kScanMaxExponent = 1000;

bool isScanSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class CScanner {
public:
    CScanner(CInStream& stream, va_list* args) : mStream(stream), mArgs(args) {}

    int run(const char* format);

private:
    // One character from the stream, counted; records the end and errors.
    int get() {
        int c = mStream.getChar();
        if (c >= 0) ++mConsumed;
        else if (c == -1) mEnd = true;
        else mError = true;
        return c;
    }

    // Puts a character back; the end and error results are not put back.
    void unget(int c) {
        if (c < 0) return;
        if (mStream.ungetChar(c) == 0) {
            mError = true;
            return;
        }
        --mConsumed;
    }

    void skipSpace() {
        for (;;) {
            int c = get();
            if (c < 0) return;
            if (!isScanSpace(c)) {
                unget(c);
                return;
            }
        }
    }

    void store(bool matched) {
        if (matched) mMatched = true;
    }

    // Each conversion gets its target (null when suppressed) and stores
    // only when it matched.
    bool scanInteger(char letter, void* target, char size, int width);
    bool scanFloat(void* target, char size, int width);
    bool scanString(char* out, int width);
    bool scanChars(char* out, int width);
    bool scanSet(const char*& f, char* out, int width);
    // Reads characters while isMember holds, up to the width, and stores
    // them with a terminating zero.
    template <class F> bool scanRun(char* out, int width, F isMember);

    CInStream& mStream;
    va_list* mArgs;
    int mConsumed = 0;
    int mStored = 0;
    bool mMatched = false;
    bool mEnd = false;
    bool mError = false;
};

int CScanner::run(const char* format) {
    const char* f = format;
    while (*f && !mError) {
        char ch = *f;
        if (ch == '\n') {
            // Discard the rest of the current input line.
            ++f;
            int c;
            do {
                c = get();
            } while (c >= 0 && c != '\n');
            if (c < 0) break;
            continue;
        }
        if (isScanSpace(ch)) {
            ++f;
            skipSpace();
            continue;
        }
        if (ch == '%' && f[1] == '%') {
            f += 2;
            int c = get();
            if (c != '%') {
                unget(c);
                break;
            }
            continue;
        }
        if (ch != '%') {
            ++f;
            int c = get();
            if (c != static_cast<unsigned char>(ch)) {
                unget(c);
                break;
            }
            continue;
        }

        // A conversion: flags, width and size letters, then the letter.
        ++f;
        bool suppress = false;
        int width = 0;
        char size = 0;
        for (;; ++f) {
            char c = *f;
            if (c == '*') suppress = true;
            else if (c >= '0' && c <= '9') width = (width > (INT_MAX - 9) / 10) ? INT_MAX : width * 10 + (c - '0');
            else if (c == 'h' || c == 'l' || c == 'L') size = c;
            else if (c == 'F' || c == 'N') continue;
            else break;
        }
        char letter = *f;
        if (!letter) break;
        ++f;
        bool converts = std::strchr("dDoOuUxXpPieEfgGsc[", letter) != nullptr;
        // The target is taken even when nothing matches, because the scan
        // goes on and later conversions need their own targets.
        void* target = (converts && !suppress) ? va_arg(*mArgs, void*) : nullptr;

        switch (letter) {
        case 'd': case 'D': case 'o': case 'O': case 'u': case 'U':
        case 'x': case 'X': case 'p': case 'P': case 'i':
            store(scanInteger(letter, target, size, width));
            break;
        case 'e': case 'E': case 'f': case 'g': case 'G':
            store(scanFloat(target, size, width));
            break;
        case 's':
            store(scanString(static_cast<char*>(target), width));
            break;
        case 'c':
            store(scanChars(static_cast<char*>(target), width));
            break;
        case '[':
            store(scanSet(f, static_cast<char*>(target), width));
            break;
        case 'n':
            if (!suppress) {
                if (size == 'h') *va_arg(*mArgs, short*) = static_cast<short>(mConsumed);
                else *va_arg(*mArgs, int*) = mConsumed;
            }
            break;
        default: {
            // Not a conversion: matched as an ordinary character.
            int c = get();
            if (c != static_cast<unsigned char>(letter)) {
                unget(c);
                f = "";
            }
            break;
        }
        }
    }
    if (mError) return -1;
    if (mEnd && !mMatched) return -1;
    return mStored;
}

bool CScanner::scanInteger(char letter, void* target, char size, int width) {
    skipSpace();
    int budget = width > 0 ? width : INT_MAX;
    bool allowSign = !(letter == 'u' || letter == 'U' || letter == 'p' || letter == 'P');
    bool negative = false;
    int base = 10;
    switch (letter) {
    case 'o': case 'O': base = 8; break;
    case 'x': case 'X': case 'p': case 'P': base = 16; break;
    default: break;
    }

    if (allowSign && budget > 0) {
        int c = get();
        if (c == '-' || c == '+') {
            negative = c == '-';
            --budget;
        } else {
            unget(c);
        }
    }

    uint32_t value = 0;
    int digits = 0;
    // A leading zero is itself a digit; "x" after it is the hex prefix.
    if ((letter == 'x' || letter == 'X' || letter == 'i') && budget > 0) {
        int c = get();
        if (c == '0') {
            --budget;
            digits = 1;
            if (letter == 'i') base = 8;
            if (budget > 0) {
                int x = get();
                if (x == 'x' || x == 'X') {
                    --budget;
                    base = 16;
                } else {
                    unget(x);
                }
            }
        } else {
            unget(c);
        }
    }

    while (budget > 0 && !mError) {
        int c = get();
        int d = digitValue(c);
        if (d < 0 || d >= base) {
            unget(c);
            break;
        }
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
        ++digits;
        --budget;
    }
    if (digits == 0 || mError) return false;
    if (negative) value = 0u - value;
    if (target) {
        if (size == 'h') *static_cast<short*>(target) = static_cast<short>(value);
        else *static_cast<int*>(target) = static_cast<int>(value);
        ++mStored;
    }
    return true;
}

bool CScanner::scanFloat(void* target, char size, int width) {
    skipSpace();
    int budget = (width > 0 && width < kScanFloatChars) ? width : kScanFloatChars;
    double sign = 1.0;
    double integerPart = 0.0;
    double fraction = 0.0;
    double fractionScale = 1.0;
    int digits = 0;
    int c = get();

    if (budget > 0 && (c == '-' || c == '+')) {
        if (c == '-') sign = -1.0;
        --budget;
        c = get();
    }
    while (budget > 0 && c >= '0' && c <= '9') {
        integerPart = integerPart * 10.0 + (c - '0');
        ++digits;
        --budget;
        c = get();
    }
    if (budget > 0 && c == '.') {
        --budget;
        c = get();
        while (budget > 0 && c >= '0' && c <= '9') {
            fraction = fraction * 10.0 + (c - '0');
            fractionScale *= 10.0;
            ++digits;
            --budget;
            c = get();
        }
    }
    int exponent = 0;
    if (digits > 0 && budget > 0 && (c == 'e' || c == 'E')) {
        --budget;
        c = get();
        bool negativeExponent = false;
        if (budget > 0 && (c == '-' || c == '+')) {
            negativeExponent = c == '-';
            --budget;
            c = get();
        }
        while (budget > 0 && c >= '0' && c <= '9') {
            if (exponent < kScanMaxExponent) exponent = exponent * 10 + (c - '0');
            --budget;
            c = get();
        }
        if (exponent > kScanMaxExponent) exponent = kScanMaxExponent;
        if (negativeExponent) exponent = -exponent;
    }
    unget(c);
    if (digits == 0 || mError) return false;

    double value = sign * (integerPart + fraction / fractionScale);
    for (int i = 0; i < exponent; ++i) value *= 10.0;
    for (int i = 0; i > exponent; --i) value /= 10.0;
    if (target) {
        if (size == 'l' || size == 'L') *static_cast<double*>(target) = value;
        else *static_cast<float*>(target) = static_cast<float>(value);
        ++mStored;
    }
    return true;
}

template <class F>
bool CScanner::scanRun(char* out, int width, F isMember) {
    int budget = width > 0 ? width : INT_MAX;
    int n = 0;
    while (n < budget) {
        int c = get();
        if (c < 0) break;
        if (!isMember(c)) {
            unget(c);
            break;
        }
        if (out) out[n] = static_cast<char>(c);
        ++n;
    }
    if (n == 0 || mError) return false;
    if (out) {
        out[n] = 0;
        ++mStored;
    }
    return true;
}

bool CScanner::scanString(char* out, int width) {
    skipSpace();
    return scanRun(out, width, [](int c) { return !isScanSpace(c); });
}

bool CScanner::scanChars(char* out, int width) {
    int want = width > 0 ? width : 1;
    int n = 0;
    while (n < want) {
        int c = get();
        if (c < 0) break;
        if (out) out[n] = static_cast<char>(c);
        ++n;
    }
    if (n == 0 || mError) return false;
    if (out) ++mStored;
    return true;
}

bool CScanner::scanSet(const char*& f, char* out, int width) {
    // Build the 256-bit set from the format, up to the closing bracket.
    uint32_t set[8] = {};
    bool invert = false;
    if (*f == '^') {
        invert = true;
        ++f;
    }
    auto add = [&set](unsigned c) { set[c >> 5] |= 1u << (c & 31); };
    bool first = true;
    while (*f && (*f != ']' || first)) {
        unsigned lo = static_cast<unsigned char>(*f);
        if (f[1] == '-' && f[2] && f[2] != ']') {
            unsigned hi = static_cast<unsigned char>(f[2]);
            if (lo > hi) {
                unsigned t = lo;
                lo = hi;
                hi = t;
            }
            for (unsigned c = lo; c <= hi; ++c) add(c);
            f += 3;
        } else {
            add(lo);
            ++f;
        }
        first = false;
    }
    if (*f == ']') ++f;

    return scanRun(out, width, [&set, invert](int c) { return (((set[c >> 5] >> (c & 31)) & 1u) != 0) != invert; });
}

} // namespace

int CInStream::vscanf(const char* format, va_list args) {
    if (!format) return 0;
    va_list ap;
    va_copy(ap, args);
    CScanner scanner(*this, &ap);
    int result = scanner.run(format);
    va_end(ap);
    return result;
}
