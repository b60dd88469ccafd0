// Developer files in the developer file folder.
#include "engine/game/devfiles.h"

#include "engine/file/qmstream_outfile.h"

#include <cstring>

namespace {

// Turns developer file names into host paths and opens the files. devFileExists,
// openDevFileForWriting and CDevFileLineReader::open each build their path with makeDevFilePath,
// so the name check there applies to all three. The folder in sFolder is read when a path is
// built; changing it later does not affect files already open.
char sFolder[kDevFilePathLength];

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// A relative name whose components are never "..".
bool isContainedName(const char* name)
{
    if (!name || !name[0] || isSeparator(name[0]) || std::strchr(name, ':'))
        return false;
    const char* p = name;
    while (*p) {
        const char* end = p;
        while (*end && !isSeparator(*end))
            ++end;
        // Only a component of exactly two dots is refused: "logs/../a.txt" fails, while "a..b"
        // passes.
        if (end - p == 2 && p[0] == '.' && p[1] == '.')
            return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

}  // namespace

void setDevFileFolder(const char* folder)
{
    std::snprintf(sFolder, sizeof sFolder, "%s", folder ? folder : "");
}

const char* getDevFileFolder()
{
    return sFolder;
}

bool makeDevFilePath(char* out, int size, const char* name)
{
    if (!out || size <= 0)
        return false;
    out[0] = 0;
    if (!isContainedName(name))
        return false;
    int n = 0;
    if (sFolder[0]) {
        const size_t folderLength = std::strlen(sFolder);
        n = std::snprintf(out, size_t(size), "%s%s%s", sFolder, isSeparator(sFolder[folderLength - 1]) ? "" : "/",
                          name);
    } else {
        n = std::snprintf(out, size_t(size), "%s", name);
    }
    // snprintf returns the length it needed, so n equal to size means the terminator did not fit;
    // the cut path is emptied rather than returned.
    if (n < 0 || n >= size) {
        out[0] = 0;
        return false;
    }
    // The folder part is converted too: folder "dev" and name "logs\a.txt" give "dev/logs/a.txt".
    for (char* p = out; *p; ++p)
        if (*p == '\\')
            *p = '/';
    return true;
}

bool devFileExists(const char* name)
{
    char path[kDevFilePathLength];
    if (!makeDevFilePath(path, sizeof path, name))
        return false;
    // A file that exists but cannot be opened for reading counts as missing.
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

bool openDevFileForWriting(COutStreamFile& file, const char* name, const char* mode)
{
    char path[kDevFilePathLength];
    if (!makeDevFilePath(path, sizeof path, name))
        return false;
    return file.open(path, mode);
}

bool CDevFileLineReader::open(const char* name)
{
    // Closing first lets one reader be reused without leaking its handle, and leaves readLine
    // returning -1 if this open fails.
    close();
    char path[kDevFilePathLength];
    if (!makeDevFilePath(path, sizeof path, name))
        return false;
    mFile = std::fopen(path, "rb");
    return mFile != nullptr;
}

void CDevFileLineReader::close()
{
    if (mFile)
        std::fclose(mFile);
    mFile = nullptr;
}

int CDevFileLineReader::readLine(char* out, int size)
{
    if (!mFile || !out || size <= 0)
        return -1;
    int n = 0;
    bool tooLong = false;
    int c = std::fgetc(mFile);
    // Only an end of file before the first character returns 0; an empty line returns 1, as does a
    // last line without a line feed.
    if (c == EOF)
        return std::ferror(mFile) ? -1 : 0;
    for (; c != EOF && c != '\n'; c = std::fgetc(mFile)) {
        if (n < size - 1) {
            out[n++] = char(c);
            continue;
        }
        // A full line may still end in a carriage return, which is not part
        // of it.
        if (c == '\r') {
            const int next = std::fgetc(mFile);
            if (next == '\n' || next == EOF) {
                c = next;
                break;
            }
            std::ungetc(next, mFile);
        }
        // Reading goes on to the line feed so the next call starts on a new line. With size 4,
        // "abc" fits, but "abcd" returns -1.
        tooLong = true;
    }
    if (c == EOF && std::ferror(mFile))
        return -1;
    if (n > 0 && out[n - 1] == '\r')
        --n;
    out[n] = 0;
    return tooLong ? -1 : 1;
}
