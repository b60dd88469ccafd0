// Path string helpers.
#include "engine/file/file_path_manip.h"

#include <cctype>
#include <cstring>

// One per thread: the audio thread's stream opens normalise their paths
// while the main thread loads.
thread_local char tempPathExpansion[kMaxPathLength];

namespace {

// Appends text to a path buffer, keeping it terminated and within bounds.
void appendBounded(char* out, const char* text, int count = -1)
{
    // The buffer must already hold a terminated string, since the text goes after its current end;
    // callers empty it first.
    int length = (int)std::strlen(out);
    int room = kMaxPathLength - 1 - length;
    // A negative count means the whole text. A count that is given must not run past the text's
    // end, because that many bytes are copied.
    int n = count < 0 ? (int)std::strlen(text) : count;
    // Text that does not fit is cut silently; callers that cannot accept a shortened path must
    // check the length beforehand.
    if (n > room)
        n = room;
    if (n > 0) {
        std::memcpy(out + length, text, n);
        out[length + n] = 0;
    }
}

void setPart(char* out, const char* text, int count)
{
    // A null output is allowed, which lets callers of splitFilename pass null for the parts they
    // do not want.
    if (!out)
        return;
    out[0] = 0;
    appendBounded(out, text, count);
}

bool isEmpty(const char* text) { return !text || !text[0]; }

char lowerSeparator(char c)
{
    // Folding '\\' to '/' and upper case to lower makes "Data\\A" and "data/a" compare equal.
    if (c == '\\')
        return '/';
    return (char)std::tolower((unsigned char)c);
}

// Case-insensitive search with both separators equal; -1 when absent.
int findPathText(const char* text, const char* pattern)
{
    int textLength = (int)std::strlen(text);
    int patternLength = (int)std::strlen(pattern);
    for (int start = 0; start + patternLength <= textLength; ++start) {
        int i = 0;
        while (i < patternLength && lowerSeparator(text[start + i]) == lowerSeparator(pattern[i]))
            ++i;
        if (i == patternLength)
            return start;
    }
    return -1;
}

bool isWildcardSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

void copyPath(char* out, const char* text)
{
    if (!out)
        return;
    // The output is emptied before the text is read, so the two must not be the same buffer.
    out[0] = 0;
    if (text)
        appendBounded(out, text);
}

void splitFilename(const char* path, char* drive, char* directory, char* name, char* extension)
{
    if (!path)
        path = "";
    const char* rest = path;
    // Each part keeps its punctuation: the drive its colon, the directory its last separator, the
    // extension its dot. "c:\data\a.b.txt" gives "c:", "\data\", "a.b" and ".txt", which joined
    // together are the path again.
    if (rest[0] && rest[1] == ':') {
        setPart(drive, rest, 2);
        rest += 2;
    } else {
        setPart(drive, "", 0);
    }
    const char* lastSeparator = nullptr;
    for (const char* p = rest; *p; ++p)
        if (isPathSeparator(*p))
            lastSeparator = p;
    const char* file = rest;
    if (lastSeparator) {
        setPart(directory, rest, (int)(lastSeparator + 1 - rest));
        file = lastSeparator + 1;
    } else {
        setPart(directory, "", 0);
    }
    // The search starts after the last separator, so a dot in a directory name is not taken for an
    // extension. The last dot counts, and a name such as ".cfg" is all extension.
    const char* dot = std::strrchr(file, '.');
    if (dot) {
        setPart(name, file, (int)(dot - file));
        setPart(extension, dot, -1);
    } else {
        setPart(name, file, -1);
        setPart(extension, "", 0);
    }
}

void mergeFilename(char* out, const char* drive, const char* directory, const char* name,
                   const char* extension)
{
    if (!out)
        return;
    // Built in a local buffer and copied at the end, so out may be one of the inputs. It must have
    // room for kMaxPathLength characters.
    char result[kMaxPathLength];
    result[0] = 0;
    if (!isEmpty(drive)) {
        appendBounded(result, drive);
        if (drive[std::strlen(drive) - 1] != ':')
            appendBounded(result, ":");
    }
    if (!isEmpty(directory)) {
        appendBounded(result, directory);
        if (directory[std::strlen(directory) - 1] != '\\')
            appendBounded(result, "\\");
    }
    if (!isEmpty(name))
        appendBounded(result, name);
    if (!isEmpty(extension)) {
        if (extension[0] != '.')
            appendBounded(result, ".");
        appendBounded(result, extension);
    }
    std::memcpy(out, result, std::strlen(result) + 1);
}

void splitRelFilename(const char* path, const char* baseDirectory, char* drive, char* directory,
                      char* name, char* extension)
{
    char dir[kMaxPathLength];
    char file[kMaxPathLength];
    splitFilename(path, drive, dir, file, extension);

    int found = -1;
    char base[kMaxPathLength];
    if (!isEmpty(baseDirectory)) {
        copyPath(base, baseDirectory);
        // With a closing separator the base ends on a whole component: "art" cannot match the
        // start of "artwork\".
        if (!isPathSeparator(base[std::strlen(base) - 1]))
            appendBounded(base, "\\");
        // Found anywhere in the directory, not just at its start. For "c:\proj\art\tex\a.tga" and
        // base "art\tex", dir is "\proj\art\tex\" and the match is at 6.
        found = findPathText(dir, base);
    }
    char relative[kMaxPathLength];
    relative[0] = 0;
    if (found >= 0) {
        // Keep the directory up to the end of the base's first component.
        int cut = found;
        // From the match on, dir and base agree, so one index serves both. In the example cut
        // stops at 9, the separator after "art": directory becomes "\proj\art\" and name "tex\a".
        while (base[cut - found] && !isPathSeparator(base[cut - found]))
            ++cut;
        setPart(directory, dir, cut + 1);
        appendBounded(relative, dir + cut + 1);
    } else {
        // Without a match the directory is left empty and the whole path after the drive, less its
        // extension, goes into name.
        setPart(directory, "", 0);
        appendBounded(relative, dir);
    }
    appendBounded(relative, file);
    setPart(name, relative, -1);
}

bool removeLeadingDirectory(char* path, const char* directory)
{
    if (isEmpty(path) || isEmpty(directory))
        return false;
    int length = (int)std::strlen(directory);
    // Trailing separators do not count, so "data" and "data\" mean the same; a directory made only
    // of separators matches nothing.
    while (length > 0 && isPathSeparator(directory[length - 1]))
        --length;
    if (length == 0)
        return false;
    // A path shorter than the directory fails here at its terminator, so the loop does not read
    // past its end.
    for (int i = 0; i < length; ++i)
        if (lowerSeparator(path[i]) != lowerSeparator(directory[i]))
            return false;
    if (path[length] == 0) {
        path[0] = 0;
        return true;
    }
    // The match must end at a component boundary: "data" is not a leading directory of
    // "data2\a.bin".
    if (!isPathSeparator(path[length]))
        return false;
    // Source and target overlap, hence memmove; the extra byte carries the terminator along.
    std::memmove(path, path + length + 1, std::strlen(path + length + 1) + 1);
    return true;
}

void removeExtension(char* path)
{
    // A null extension merges as none, so the dot goes too.
    changeExtension(path, nullptr);
}

void changeExtension(char* path, const char* extension)
{
    if (!path)
        return;
    char drive[kMaxPathLength], dir[kMaxPathLength], name[kMaxPathLength];
    // The parts are copies, so path can be overwritten while merging. Only the last extension is
    // replaced: "a.b.txt" with "bin" gives "a.b.bin". The buffer must hold kMaxPathLength
    // characters, as the result may be longer.
    splitFilename(path, drive, dir, name, nullptr);
    mergeFilename(path, drive, dir, name, extension);
}

void appendPath(const char* base, const char* path, char* out)
{
    if (!out)
        return;
    if (!base)
        base = "";
    if (!path)
        path = "";
    char result[kMaxPathLength];
    result[0] = 0;
    bool hasDrive = path[0] && path[1] == ':';
    // A path with its own drive or a double leading separator is complete and replaces the base.
    if (hasDrive || (isPathSeparator(path[0]) && isPathSeparator(path[1]))) {
        appendBounded(result, path);
    } else {
        const char* baseDir = base;
        if (base[0] && base[1] == ':') {
            appendBounded(result, base, 2);
            baseDir = base + 2;
        }
        // A single leading separator restarts at the root and keeps only the base's drive:
        // "c:\data" with "\x" gives "c:\x", while with "x" it gives "c:\data\x".
        if (!isPathSeparator(path[0]) && baseDir[0]) {
            appendBounded(result, baseDir);
            if (!isPathSeparator(baseDir[std::strlen(baseDir) - 1]))
                appendBounded(result, "\\");
        }
        appendBounded(result, path);
    }
    std::memcpy(out, result, std::strlen(result) + 1);
}

const char* parseNextWildcard(const char* list, char* out, char* separator)
{
    if (out)
        out[0] = 0;
    if (separator)
        *separator = 0;
    if (!list)
        return nullptr;
    while (isWildcardSpace(*list))
        ++list;
    const char* end = list;
    while (*end && *end != ',' && *end != ';')
        ++end;
    const char* itemEnd = end;
    while (itemEnd > list && isWildcardSpace(itemEnd[-1]))
        --itemEnd;
    setPart(out, list, (int)(itemEnd - list));
    if (separator)
        *separator = *end;
    // Null means the list is used up. An empty item between separators leaves out empty but still
    // returns a position, so callers have to test both.
    return *end ? end + 1 : nullptr;
}

bool getFileWildcardList(const char* list, int index, char* out)
{
    if (out)
        out[0] = 0;
    char item[kMaxPathLength];
    char groupDir[kMaxPathLength];
    groupDir[0] = 0;
    // Starting as if after a semicolon makes the first item open a group.
    char before = ';';
    int count = 0;
    const char* p = list;
    while (p) {
        char separator = 0;
        p = parseNextWildcard(p, item, &separator);
        if (item[0]) {
            char resolved[kMaxPathLength];
            // An item after a semicolon sets the group's directory, and items after a comma are
            // resolved against it. "data\*.txt, *.bin; snd\*.wav" yields "data\*.txt",
            // "data\*.bin" and "snd\*.wav" for indexes 0 to 2.
            if (before == ';') {
                char drive[kMaxPathLength], dir[kMaxPathLength];
                splitFilename(item, drive, dir, nullptr, nullptr);
                copyPath(groupDir, drive);
                appendBounded(groupDir, dir);
                copyPath(resolved, item);
            } else {
                appendPath(groupDir, item, resolved);
            }
            if (count == index) {
                copyPath(out, resolved);
                return true;
            }
            ++count;
        }
        before = separator;
    }
    return false;
}

void handleRelativePathTokens(char* path)
{
    if (!path)
        return;
    char* out = tempPathExpansion;
    int outLength = 0;
    // Starts of the components kept in out, so ".." can drop the last one.
    int starts[kMaxPathLength];
    int kept = 0;
    const char* p = path;
    bool leadingDropped = false;
    // A leading separator is written outside the kept components, so no ".." can remove it.
    if (isPathSeparator(*p))
        out[outLength++] = *p++;
    while (*p) {
        const char* end = p;
        while (*end && !isPathSeparator(*end))
            ++end;
        int length = (int)(end - p);
        char separator = *end;
        bool isDot = length == 1 && p[0] == '.';
        bool isDotDot = length == 2 && p[0] == '.' && p[1] == '.';
        if (isDot || isDotDot) {
            if (isDotDot && kept > 0) {
                // Rewinds to where the last kept component began, dropping its separator as well:
                // "a\b\..\c" goes back to length 2 and ends as "a\c". With nothing kept, ".." is
                // just skipped, so the path cannot climb above its start.
                outLength = starts[--kept];
            } else if (kept == 0 && outLength == 0) {
                leadingDropped = true;
            }
        } else if (outLength + length + (separator ? 1 : 0) < kMaxPathLength) {
            starts[kept++] = outLength;
            std::memcpy(out + outLength, p, length);
            outLength += length;
            if (separator)
                out[outLength++] = separator;
        }
        p = separator ? end + 1 : end;
    }
    out[outLength] = 0;
    if (leadingDropped && (outLength == 0 || !isPathSeparator(out[0]))) {
        // A leading "." or ".." component leaves its separator behind.
        char separator = std::strchr(path, '\\') ? '\\' : '/';
        // Shifts the text and its terminator right by one. When the buffer is full the last
        // character is given up, and the terminator is written again below.
        std::memmove(out + 1, out, outLength + 1 < kMaxPathLength ? outLength + 1 : kMaxPathLength - 1);
        out[0] = separator;
        out[kMaxPathLength - 1] = 0;
    }
    // Fits in place: the result is never longer than the input, since a separator is only added
    // where at least one dot was dropped.
    std::memcpy(path, out, std::strlen(out) + 1);
}
