// Dialog databases: tagged lines of localised text, loaded whole, sorted by
// tag and searched by binary search.
//
// A database named N is the text file "world\<language>\N.txt" (any
// extension of N dropped), in the current language or, when missing there,
// in English. Each line is "TAG, text"; "//" starts a comment; a line
// beginning with #include "NAME" takes in another database at that point;
// a text ending in an odd number of backslashes continues on the next line.
// An include chain that comes back to a database already being read, or
// nests deeper than kMaxDialogIncludeDepth, is an error.
//
// A database that exists in neither language loads empty, successfully; a
// malformed one fails with the reason in the error string and is left
// empty. Tags compare ignoring case; duplicate tags are kept and find
// returns any one of them. Texts live in the fast string pool, so a found
// text is shared, not copied. Each entry also names the sound event of the
// same tag, resolved through gDialogSoundIdFcn (the sound layer's hook).
// One thread at a time.
#pragma once

#include "engine/core/qmstring.h"

#include <cstdint>

// The dialog database file, formatted with the language code and the name.
constexpr const char* kDialogDatabaseFileFormat = "world\\%s\\%s.txt";
// Longest line of a database file, in characters.
constexpr int kMaxDialogLineLength = 2047;
// Deepest chain of #include lines.
constexpr int kMaxDialogIncludeDepth = 32;

// The identifier of the sound event with the given name (0 for none).
typedef uint32_t (*DialogSoundIdFcn)(const char* name);
// Installed by the sound layer; while null every entry's sound is 0.
extern DialogSoundIdFcn gDialogSoundIdFcn;

class CDialogDatabaseEntry {
public:
    FastString tag;
    FastString text;
    uint32_t sound = 0;  // the sound event named like the tag, 0 for none

    // Length of the entry's sound in seconds; sounds report no length here.
    float getDuration() const;
    // 1.0 + 0.04 s per character of the text; 0 without text.
    float estimateDurationBasedOnText() const;
};

class CDialogDatabase {
public:
    CDialogDatabase() {}
    ~CDialogDatabase() { freeMemory(); }

    // Destroys the entries; the database is empty.
    void freeMemory();

    // Loads the named database (replacing what it held). False with the
    // reason in error when the file, or one it includes, is malformed.
    bool load(const char* name, String& error);

    // The entry with the tag ignoring case, or null.
    const CDialogDatabaseEntry* find(const char* tag) const;

    int getCount() const { return count; }
    const CDialogDatabaseEntry& getEntry(int index) const { return entries[index]; }

private:
    struct SIncludeFrame;
    // 1 done, 0 the file (or one it includes) is missing, -1 error.
    int recursiveLoad(const char* name, int pass, const SIncludeFrame* outer, int depth, String& error);

    int count = 0;
    CDialogDatabaseEntry* entries = nullptr;
    int capacity = 0;  // entries allocated for the storing pass

    CDialogDatabase(const CDialogDatabase&) = delete;
    CDialogDatabase& operator=(const CDialogDatabase&) = delete;
};
