/*
 * Loads dialog databases, text files with one tag, a comma and a text per entry, into a single
 * array searched by tag. The same recursive parser runs twice over a file and its includes: the
 * first pass only counts entries, the second fills an array of that size. Both passes advance
 * count, so it must be zero before each. The filled array is then sorted ignoring case, which the
 * binary search in find depends on, and each entry gets its sound id.
 */
#include "engine/core/textdb.h"

#include "engine/core/newmsg.h"
#include "engine/core/strutil.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/gtfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

DialogSoundIdFcn gDialogSoundIdFcn = nullptr;

namespace {

enum {
    kCountPass = 0,  // counts the entries
    kStorePass = 1,  // stores them
};

constexpr int kLineBufferSize = kMaxDialogLineLength + 1;
constexpr unsigned char kUtf8Bom[3] = {0xEF, 0xBB, 0xBF};
constexpr float kSecondsBase = 1.0f;
constexpr float kSecondsPerCharacter = 0.04f;

// Copies name without its extension into out (kMaxPathLength).
void baseName(const char* name, char* out)
{
    copyPath(out, name);
    removeExtension(out);
}

// Reads the database file, in the language or else in English, into `text`
// (line ends as line feeds). The file is closed before its lines are
// parsed, so nested includes never hold more than one file open.
bool readDatabase(const char* base, CInStreamMemory& text)
{
    ELanguage languages[2] = {getCurrentLanguage(), eLanguage_English};
    for (ELanguage language : languages) {
        char path[kMaxPathLength];
        int n = std::snprintf(path, sizeof(path), kDialogDatabaseFileFormat, getLanguageCode(language), base);
        CInStreamFile in;
        // A path that does not fit is treated like a file that does not open: the next language is
        // tried.
        if (n <= 0 || n >= int(sizeof(path)) || !in.open(path, eFileMode_Text))
            continue;
        COutStreamMemory out;
        for (int c = in.getChar(); c >= 0; c = in.getChar())
            if (out.putChar((unsigned char)c) < 0)
                GTFO("Out of memory");
        return out.detachToInStreamMemory(text);
    }
    return false;
}

// Number of backslashes the text ends with.
int trailingBackslashes(const char* text)
{
    int n = 0;
    for (int i = int(std::strlen(text)) - 1; i >= 0 && text[i] == '\\'; --i)
        ++n;
    return n;
}

}  // namespace

// Frames live on the stack of the running recursiveLoad calls and link outwards, so the chain
// lists the databases being read at that moment.
struct CDialogDatabase::SIncludeFrame {
    const char* name;            // the database's name without extension
    const SIncludeFrame* outer;  // the database that included it
};

float CDialogDatabaseEntry::getDuration() const
{
    // Sound lengths are not known to this program: every sound reports 0.
    return 0.0f;
}

float CDialogDatabaseEntry::estimateDurationBasedOnText() const
{
    int length = int(std::strlen(text));
    if (length == 0)
        return 0.0f;
    // A text of 50 characters gives 1 + 0.04 * 50 = 3 seconds.
    return kSecondsBase + kSecondsPerCharacter * float(length);
}

void CDialogDatabase::freeMemory()
{
    delete[] entries;
    entries = nullptr;
    count = 0;
    capacity = 0;
}

bool CDialogDatabase::load(const char* name, String& error)
{
    freeMemory();
    int result = recursiveLoad(name, kCountPass, nullptr, 0, error);
    // A result of 0 means a file could not be read and leaves an empty database without an error;
    // -1 is a parse error with its message in error.
    if (result <= 0) {
        count = 0;
        return result == 0;
    }
    if (count > 0) {
        entries = new CDialogDatabaseEntry[count];
        if (!entries) {
            count = 0;
            error = "Out of memory";
            return false;
        }
    }
    // The counted total becomes the limit for the store pass, and count restarts as its write
    // index.
    capacity = count;
    count = 0;
    result = recursiveLoad(name, kStorePass, nullptr, 0, error);
    if (result <= 0) {
        freeMemory();
        return result == 0;
    }
    // The order must come from the same comparison that find uses. Tags equal but for case stay as
    // separate entries, and which of them find returns is not fixed.
    std::sort(entries, entries + count, [](const CDialogDatabaseEntry& a, const CDialogDatabaseEntry& b) {
        return __zel_stricmp(a.tag, b.tag) < 0;
    });
    for (int i = 0; i < count; ++i)
        entries[i].sound = gDialogSoundIdFcn ? gDialogSoundIdFcn(entries[i].tag) : 0;
    return true;
}

// Returns 1 when the file and its includes were read, 0 when one could not be read, and -1 after
// setting error. Entries of includes land in the same array as those of the including file.
int CDialogDatabase::recursiveLoad(const char* name, int pass, const SIncludeFrame* outer, int depth,
                                   String& error)
{
    char base[kMaxPathLength];
    baseName(name ? name : "", base);
    CInStreamMemory in;
    if (!readDatabase(base, in))
        return 0;
    if (!in.ok())  // an empty file
        return 1;
    const SIncludeFrame frame = {base, outer};

    // All recursion levels share this buffer, so a nested load overwrites it. Whatever is needed
    // later, such as the included name or the tag, is copied out first.
    static char line[kLineBufferSize];
    int lineNumber = 0;
    for (;;) {
        int got = in.getLine(line, sizeof(line));
        // Only -1 is the normal end of the text; other negative results are reported as errors.
        if (got == -1)
            break;
        ++lineNumber;
        if (got < 0) {
            error.printf("Error parsing dialog database %s record %d on line %d", base, count, lineNumber);
            return -1;
        }
        // The move takes the terminator along: a mark followed by "abc" is 6 bytes long, and 6 - 3
        // + 1 = 4 bytes move.
        if (lineNumber == 1 && std::memcmp(line, kUtf8Bom, sizeof(kUtf8Bom)) == 0)
            std::memmove(line, line + sizeof(kUtf8Bom), std::strlen(line) - sizeof(kUtf8Bom) + 1);
        // Cutting the comment and then trimming lets a continuation backslash stand before a
        // comment, since it becomes the last character. It also cuts an entry's text at a "//"
        // inside it.
        removeCPlusPlusComments(line);
        trimSpace(line);
        if (!line[0])
            continue;

        if (std::strncmp(line, "#include", 8) == 0) {
            const char* open = line + 8;
            while (*open == ' ' || *open == '\t')
                ++open;
            const char* close = *open == '"' ? std::strchr(open + 1, '"') : nullptr;
            if (!close) {
                error.printf("Error parsing dialog database %s record %d on line %d", base, count, lineNumber);
                return -1;
            }
            char included[kMaxPathLength];
            // A longer name is cut to leave room for the terminator.
            int length = std::min(int(close - open - 1), kMaxPathLength - 1);
            std::memcpy(included, open + 1, size_t(length));
            included[length] = 0;
            char includedBase[kMaxPathLength];
            baseName(included, includedBase);
            // A database already being read would include itself for ever.
            bool circular = depth + 1 >= kMaxDialogIncludeDepth;
            // The walk starts with this file, so direct and indirect cycles are both found: if a
            // includes b and b includes a, the frame of a matches while b is read. Nesting that
            // reaches the depth limit gives the same error.
            for (const SIncludeFrame* f = &frame; f && !circular; f = f->outer)
                circular = __zel_stricmp(f->name, includedBase) == 0;
            if (circular) {
                error.printf("Error parsing dialog database %s. Circular #include of \"%s\" on line %d", base,
                             included, lineNumber);
                return -1;
            }
            int result = recursiveLoad(included, pass, &frame, depth + 1, error);
            // An include that could not be read stops the including file too, and its 0 travels up
            // to load.
            if (result != 1)
                return result;
            continue;
        }

        // An entry: the tag before the first comma, the text after it.
        char* comma = std::strchr(line, ',');
        // A comma in first place would mean an empty tag.
        if (!comma || comma == line) {
            error.printf("Error parsing dialog database %s record %d on line %d", base, count, lineNumber);
            return -1;
        }
        *comma = 0;
        trimSpace(line);
        char tag[kMaxPathLength];
        // Checked here because strcpy below has no limit of its own.
        if (std::strlen(line) >= sizeof(tag)) {
            error.printf("Error parsing dialog database %s record %d on line %d", base, count, lineNumber);
            return -1;
        }
        std::strcpy(tag, line);
        // The extension is dropped before storing, so "intro.wav" is found as "intro".
        removeExtension(tag);
        if (!tag[0]) {
            error.printf("Error parsing dialog database %s record %d on line %d", base, count, lineNumber);
            return -1;
        }

        // The text, with continuation lines appended.
        char* piece = comma + 1;
        // Trimming comes before the backslash is removed, so a space in front of it survives:
        // "Hello \" followed by "world" gives "Hello world".
        trimSpace(piece);
        FastString text;
        for (;;) {
            // Backslashes pair up as escapes, so only an odd run leaves one over to continue the
            // line: one or three continue, two end the entry.
            bool continues = trailingBackslashes(piece) % 2 == 1;
            if (continues)
                piece[std::strlen(piece) - 1] = 0;
            // The continuation backslash is already gone here, so it cannot be read as the start
            // of an escape.
            decodeEscapeSequences(piece);
            text += piece;
            if (!continues)
                break;
            int endingLine = lineNumber;
            got = in.getLine(line, sizeof(line));
            if (got >= 0)
                ++lineNumber;
            // Unlike in the main loop, 0 is an error here too: a continued entry needs a following
            // line with content.
            if (got <= 0) {
                error.printf("Error parsing dialog database %s. Line %d ends in line-continuation escape character, "
                             "but nothing follows",
                             base, endingLine);
                return -1;
            }
            trimSpace(line);
            if (std::strncmp(line, "//", 2) == 0) {
                error.printf("Error parsing dialog database %s. Illegal comment on line %d, previous line uses "
                             "line-continuation escape character",
                             base, lineNumber);
                return -1;
            }
            piece = line;
        }

        // The count pass goes through the same parsing, so syntax errors surface before anything
        // is allocated.
        if (pass == kStorePass) {
            // The file cannot grow between the passes; never store past the
            // entries counted.
            if (count >= capacity)
                continue;
            entries[count].tag = tag;
            entries[count].text = text;
        }
        ++count;
    }
    in.close();
    return 1;
}

const CDialogDatabaseEntry* CDialogDatabase::find(const char* tag) const
{
    if (!tag)
        return nullptr;
    // With no entries high starts at -1, so the loop is skipped and the result is null.
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        int mid = (low + high) / 2;
        int order = __zel_stricmp(tag, entries[mid].tag);
        if (order == 0)
            return &entries[mid];
        if (order < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return nullptr;
}
