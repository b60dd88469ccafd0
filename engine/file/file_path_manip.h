// Path string helpers: split, merge and rewrite file names.
//
// Every function works on 8-bit text in caller buffers of kMaxPathLength
// (256) characters or more; outputs are always zero-terminated and cut to
// kMaxPathLength - 1 characters. A null output pointer skips that output.
// Backslash and slash are both directory separators; names keep the
// separators they were given unless a function says otherwise.
#pragma once

// Size of every path buffer of the file layer.
constexpr int kMaxPathLength = 256;

// Work buffer of the path normaliser (handleRelativePathTokens), one per
// thread.
extern thread_local char tempPathExpansion[kMaxPathLength];

inline bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

// drive "C:" when the second character is a colon; directory up to and
// including the last separator; extension from the last full stop of the
// remaining name (included); name in between. Missing parts are empty.
void splitFilename(const char* path, char* drive, char* directory, char* name, char* extension);

// The reverse of splitFilename: drive (a colon added unless present),
// directory (a backslash added unless it ends with one), name, extension
// (a full stop added unless present). Empty or null parts are skipped.
void mergeFilename(char* out, const char* drive, const char* directory, const char* name,
                   const char* extension);

// Splits as splitFilename, then makes the name relative to baseDirectory
// when that is found inside the directory part.
void splitRelFilename(const char* path, const char* baseDirectory, char* drive, char* directory,
                      char* name, char* extension);

// Removes a leading directory (case-insensitive, separators equal) and the
// separator after it; true when it did.
bool removeLeadingDirectory(char* path, const char* directory);

void removeExtension(char* path);
void changeExtension(char* path, const char* extension);

// Joins path to base unless path is absolute (a drive or two leading
// separators); a path with one leading separator keeps only base's drive.
void appendPath(const char* base, const char* path, char* out);

// One item of a wildcard list: returns the text after its separator (stored
// in *separator: ',', ';' or 0), or null after the last item.
const char* parseNextWildcard(const char* list, char* out, char* separator);

// The index-th non-empty item of a wildcard list with its group directory
// resolved; false and an empty out when there is none.
bool getFileWildcardList(const char* list, int index, char* out);

// Removes "." and ".." components in place. A ".." with nothing before it
// is dropped, so the result never climbs above its start.
void handleRelativePathTokens(char* path);

// Bounded copy into a path buffer of kMaxPathLength characters.
void copyPath(char* out, const char* text);
