// Developer files: the automation file, its logs and the memory reports.
//
// They are plain host files in one folder, the developer file folder (the
// program's current directory unless set otherwise), named relative to it
// with backslashes or slashes between directories. Names come partly from
// data (the automation file, level names), so a name that is empty,
// absolute, names a drive or has a ".." component is refused and no file
// outside the folder is ever opened. One thread at a time.
#pragma once

#include "engine/file/file_path_manip.h"

#include <cstdio>

class COutStreamFile;

// Longest path a developer file can have, folder included.
constexpr int kDevFilePathLength = kMaxPathLength;

// "" (or null) is the current directory.
void setDevFileFolder(const char* folder);
const char* getDevFileFolder();

// The host path of a developer file; false when the name is refused or the
// path does not fit.
bool makeDevFilePath(char* out, int size, const char* name);
bool devFileExists(const char* name);
// Opens a developer file with COutStreamFile's modes ("wt", "at", ...).
bool openDevFileForWriting(COutStreamFile& file, const char* name, const char* mode);

// Reads a developer text file line by line.
class CDevFileLineReader {
public:
    CDevFileLineReader() {}
    ~CDevFileLineReader() { close(); }

    bool open(const char* name);
    void close();
    // 1: a line (without its line feed or carriage return) is in out;
    // 0: the end of the file; -1: a read error or a line of size or more
    // characters (the rest of that line is skipped).
    int readLine(char* out, int size);

private:
    CDevFileLineReader(const CDevFileLineReader&) = delete;
    CDevFileLineReader& operator=(const CDevFileLineReader&) = delete;

    FILE* mFile = nullptr;
};
