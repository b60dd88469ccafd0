/*
 * Loads a quoted key/text file into static tables and serves lookups from them, along with the
 * code tables for languages and platforms. initMessage drops the old table, parses the header,
 * then runs readRecord over the records twice: once to measure them, once to copy them into a
 * single block. It then sorts the two pointer arrays in step, which messageLookup relies on. The
 * substitution and code functions do not touch the message table.
 */
#include "engine/core/newmsg.h"

#include "engine/file/dosio.h"
#include "engine/file/qmstream_file.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/rezuv.h"

#include <cstdlib>
#include <cstring>

namespace {

// Header lines before the first record; records are numbered from the line
// after them.
constexpr int kHeaderLines = 6;
constexpr int kFirstRecordLine = kHeaderLines + 1;
// Only this message file version exists.
constexpr int kMessageFileVersion = 0;
// Buffer of one key or text, terminator included.
constexpr int kMessageBufferSize = kMaxMessageLength + 1;
// Buffer of one header line.
constexpr int kHeaderLineSize = 1024;

// tagList[i] and textList[i] form one record and both point into memBlock. Only the first
// messageCount entries are valid; freeMessages resets the count but leaves the old pointers in
// place.
const char* tagList[kMaxMessages];
const char* textList[kMaxMessages];
int messageCount = 0;
char* memBlock = nullptr;
int doubleByteFlag = 0;
char doubleByteFont[kMaxDoubleByteFontLength + 1];

// -1 until first asked for: then the console's start-up language.
int currentLanguage = -1;

// Indexed directly by the ELanguage value, so the order must follow the enum: 4 gives "de".
const char* const kLanguageCodes[] = {"en", "fr", "it", "es", "de", "ja", "pt",
                                      "nl", "ko", "cs", "hu", "pl", "ru"};

struct SPlatformNames {
    const char* code;
    const char* name;
};
// Indexed by the EPlatform value minus one, so the order must follow the enum: ePlatform_Wii is 10
// and picks entry 9, "WII".
const SPlatformNames kPlatformNames[] = {
    {"W32", "Microsoft Windows PC"},   {"MAC", "Apple Mac OS"},
    {"PS2", "Sony PlayStation 2"},     {"XBX", "Microsoft Xbox"},
    {"GCB", "Nintendo GameCube"},      {"XB2", "Microsoft Xbox 360"},
    {"PSP", "Sony PlayStation Portable"}, {"EDT", "Brimvale Engine Editor"},
    {"PS3", "Sony PlayStation 3"},     {"WII", "Nintendo Wii"},
    {"UNX", "Unix"},
};

// Ends the life of every text pointer messageLookup has returned from the table, since those texts
// lie inside the block.
void freeMessages()
{
    delete[] memBlock;
    memBlock = nullptr;
    messageCount = 0;
    doubleByteFlag = 0;
    doubleByteFont[0] = 0;
}

bool isWhite(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips white space; returns the next character (not consumed).
int skipWhite(CInStream& in)
{
    int c = in.peek();
    while (c >= 0 && isWhite(c)) {
        in.getChar();
        c = in.peek();
    }
    return c;
}

// One quoted key or text into buffer (kMessageBufferSize); returns its
// length. Anything malformed is fatal, naming the record's line.
int readString(CInStream& in, char* buffer, int line)
{
    skipWhite(in);
    if (in.getChar() != '"')
        GTFO("Error reading message file on line %d", line);
    int length = 0;
    for (;;) {
        int c = in.getChar();
        // A raw line break also lands here, so a key or text cannot span lines and has to spell a
        // break as \n.
        if (c < 32)  // end of file, read error or a control character
            GTFO("Error reading message file on line %d", line);
        // Tested before escapes are decoded, so an escaped quote is stored instead of ending the
        // string.
        if (c == '"')
            break;
        if (c == '\\') {
            int e = in.getChar();
            switch (e) {
            case 't': c = '\t'; break;
            case 'n': c = '\n'; break;
            case '\'': c = '\''; break;
            case '\\': c = '\\'; break;
            case '"': c = '"'; break;
            default:
                // Keeps a control character or a failed read out of the %c in the report below.
                if (e < 32)
                    GTFO("Error reading message file on line %d", line);
                GTFO("Unknown character excape sequence \\%c in message file on line %d", e, line);
            }
        }
        // Counts decoded characters: the 1023rd still fits, the 1024th is fatal, and the last byte
        // stays free for the terminator.
        if (length == kMessageBufferSize - 1)
            GTFO("Message too long on line %d", line);
        buffer[length++] = char(c);
    }
    buffer[length] = 0;
    return length;
}

// Reads one record (key, comma, text); false at the end of the file.
bool readRecord(CInStream& in, int record, char* key, int* keyLength, char* text, int* textLength)
{
    // The end of the file is accepted only here, between records; inside a record it is fatal.
    if (skipWhite(in) < 0)
        return false;
    int line = kFirstRecordLine + record;
    *keyLength = readString(in, key, line);
    // The comma must directly follow the key's closing quote, whereas white space after the comma
    // is skipped by readString.
    if (in.getChar() != ',')
        GTFO("Error reading message file on line %d", line);
    *textLength = readString(in, text, line);
    return true;
}

// Text between the first two double quotes of a line, cut to fit.
void copyQuoted(const char* line, char* out, int size)
{
    out[0] = 0;
    const char* open = std::strchr(line, '"');
    if (!open)
        return;
    const char* close = std::strchr(open + 1, '"');
    // With quotes at offsets 0 and 4 the length is 3. Without a closing quote, the rest of the
    // line is taken.
    int length = close ? int(close - open - 1) : int(std::strlen(open + 1));
    if (length > size - 1)
        length = size - 1;
    std::memcpy(out, open + 1, size_t(length));
    out[length] = 0;
}

// Reads the six header lines; a version other than 0 (or none) is fatal.
void readHeader(CInStream& in)
{
    char line[kHeaderLineSize];
    int version = -1;
    for (int number = 1; number <= kHeaderLines; ++number) {
        line[0] = 0;
        int got = in.getLine(line, sizeof(line));
        if (got < 0)
            line[0] = 0;
        if (number == 2) {
            char* end = nullptr;
            long value = std::strtol(line, &end, 10);
            // strtol gives 0 for a line without digits too, so the end pointer is what tells a
            // real version 0 from garbage.
            if (got >= 0 && end != line)
                version = int(value);
            if (version != kMessageFileVersion)
                GTFO("Unknown message file version");
        } else if (number == 4) {
            doubleByteFlag = int(std::strtol(line, nullptr, 10));
        } else if (number == 6) {
            copyQuoted(line, doubleByteFont, sizeof(doubleByteFont));
        }
    }
}

}  // namespace

int initMessage(const char* fileName)
{
    // Done before any check, so a failed load leaves an empty table and not the previous
    // language's texts.
    freeMessages();
    if (!fileName || dosFileLength(nullptr, fileName) <= 0)
        return 0;
    CInStreamFile in;
    if (!in.open(fileName, eFileMode_Text))
        return 0;

    readHeader(in);
    // Pass 1 reads to the end of the file; pass 2 seeks back to this position to read the same
    // records again.
    const int recordsStart = in.tell();

    // Static, which keeps both buffers off the stack but means two calls must not overlap.
    static char key[kMessageBufferSize];
    static char text[kMessageBufferSize];
    int keyLength = 0;
    int textLength = 0;

    // Pass 1: count the records and measure the block.
    int records = 0;
    int total = 0;
    while (readRecord(in, records, key, &keyLength, text, &textLength)) {
        if (records == kMaxMessages)
            GTFO("Too many messages in %s", fileName);
        // The 2 covers both terminators: a 2-character key with a 3-character text takes 7 bytes.
        total += keyLength + textLength + 2;
        ++records;
    }
    if (records > 0) {
        memBlock = new char[total];
        if (!memBlock)
            GTFO("Out of memory");
    }

    // Pass 2: copy each key and text into the block.
    if (records > 0 && in.seek(recordsStart, 0) != 1)
        GTFO("Error reading message file on line %d", kFirstRecordLine);
    int used = 0;
    while (messageCount < records && readRecord(in, messageCount, key, &keyLength, text, &textLength)) {
        // Stops the copy from overrunning the block should the second pass yield more bytes than
        // the first one measured.
        if (used + keyLength + textLength + 2 > total)
            GTFO("Error reading message file on line %d", kFirstRecordLine + messageCount);
        char* storedKey = memBlock + used;
        std::memcpy(storedKey, key, size_t(keyLength) + 1);
        used += keyLength + 1;
        char* storedText = memBlock + used;
        std::memcpy(storedText, text, size_t(textLength) + 1);
        used += textLength + 1;
        tagList[messageCount] = storedKey;
        textList[messageCount] = storedText;
        ++messageCount;
    }
    in.close();

    // Exchange sort of keys and texts together, byte-wise.
    for (int i = 0; i < messageCount - 1; ++i) {
        for (int j = i + 1; j < messageCount; ++j) {
            // Only pointers are swapped; the strings stay where they were copied. Lookup has to
            // compare with strcmp as well, or its search order would not match this one.
            if (std::strcmp(tagList[i], tagList[j]) > 0) {
                const char* t = tagList[i];
                tagList[i] = tagList[j];
                tagList[j] = t;
                t = textList[i];
                textList[i] = textList[j];
                textList[j] = t;
            }
        }
    }
    return 1;
}

// A miss returns the caller's own pointer, so that result lives only as long as the key does.
// Duplicate keys are all kept in the table, and the search returns whichever it hits first.
const char* messageLookup(const char* key)
{
    if (!key)
        return key;
    int low = 0;
    int high = messageCount - 1;
    while (low <= high) {
        int mid = (low + high) / 2;
        int order = std::strcmp(key, tagList[mid]);
        if (order == 0)
            return textList[mid];
        if (order < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return key;
}

int getMessageCount()
{
    return messageCount;
}

int getDoubleByteFlag()
{
    return doubleByteFlag;
}

const char* getDoubleByteFont()
{
    return doubleByteFont;
}

ELanguage getCurrentLanguage()
{
    if (currentLanguage < 0)
        currentLanguage = getInitialLanguage();
    return ELanguage(currentLanguage);
}

// Does not reload the messages; that takes another initMessage call. A negative value makes the
// next getCurrentLanguage ask for the initial language again.
void setCurrentLanguage(ELanguage language)
{
    currentLanguage = int(language);
}

const char* getLanguageCode(ELanguage language)
{
    int index = int(language);
    if (index < 0 || index >= int(sizeof(kLanguageCodes) / sizeof(kLanguageCodes[0])))
        return "??";
    return kLanguageCodes[index];
}

namespace {
const SPlatformNames& platformNames(EPlatform platform)
{
    int index = int(platform) - 1;
    if (index < 0 || index >= int(sizeof(kPlatformNames) / sizeof(kPlatformNames[0])))
        GTFO("Unknown platform");
    return kPlatformNames[index];
}
}  // namespace

const char* getPlatformCode(EPlatform platform)
{
    return platformNames(platform).code;
}

const char* getPlatformName(EPlatform platform)
{
    return platformNames(platform).name;
}

// With 'd' and "3", "%d of 5%%" becomes "3 of 5%"; with a size of 4 it is cut to "3 o".
void substituteMessage(char* out, int size, const char* format, char conversion, const char* value)
{
    if (!out || size <= 0)
        return;
    int n = 0;
    bool used = false;
    auto put = [&](char c) {
        if (n < size - 1)
            out[n++] = c;
    };
    for (const char* p = format ? format : ""; *p; ++p) {
        // Tested before the conversion, so "%%s" comes out as a literal "%s".
        if (p[0] == '%' && p[1] == '%') {
            put('%');
            ++p;
        } else if (!used && conversion && p[0] == '%' && p[1] == conversion) {
            // Needs a nonzero conversion: 0 would match the terminator after a trailing '%', and
            // the extra step would carry the scan past the end. The value is copied without being
            // scanned for '%'.
            for (const char* v = value ? value : ""; *v; ++v)
                put(*v);
            used = true;
            ++p;
        } else {
            put(*p);
        }
    }
    out[n] = 0;
}
