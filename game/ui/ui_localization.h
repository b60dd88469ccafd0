// UILocalization: the menus' words. One text database, "ui.txt" (a dialog
// database: "TAG, text" lines), holds the text of every "$" key a movie
// shows; the translator installed in the Flash kit's loader replaces each
// shown text that begins with "$" by the entry of the key after it.
//
// A key the database lacks is asked of the script system (the loaded
// programs' dialog databases); a key known nowhere shows as itself. The
// one object is made on first use (getInstance and every lookup) and
// destroyed by the menu facade's shut-down (destroyInstance), which also
// drops the reference to the translator; the kit's loader keeps its own.
// Main thread only; the translator runs inside the kit while a movie loads
// or advances.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/core/textdb.h"

class FlashTranslatorImpl;
class GFxLoader;

class UILocalization {
public:
    // The UTF-8 conversion's buffer: 400 bytes, terminator included.
    static constexpr int kUTF8BufferSize = 400;

    static UILocalization* getInstance();
    // Frees the database and drops the translator reference; nothing when
    // there is no object.
    static void destroyInstance();

    // Loads the named database once; true when it is loaded (at once when
    // it was already). A database that cannot be read leaves it unloaded,
    // and a later call tries again.
    static bool bLoadDB(const char* name);
    // Makes the translator and installs it in the kit's loader, once;
    // nothing without a started kit.
    static void vInitializeTranslator();
    // Drops the translator before the kit stops (its memory goes with the
    // kit); a later start installs a new one. Nothing without an object.
    static void vReleaseKitObjects();
    // The entry text of key: the database's, else the script system's,
    // else the key itself; empty for no key.
    static FastString szGetLocalizedString(const char* key);
    // The database entry of tag while the database is loaded, else null.
    static const CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag);
    // Latin-1 text as UTF-8 in a static buffer the next call overwrites.
    // Cut at a character boundary so that it never passes the buffer's
    // 400 bytes: at most 199 characters of any kind fit. Null gives "".
    static char* convertAsciiToUTF8(const char* text);

    bool isLoaded() const { return m_bLoaded; }
    FlashTranslatorImpl* getTranslator() const { return m_poTranslator; }

private:
    UILocalization() {}
    ~UILocalization();

    static UILocalization* m_poInstance;
    CDialogDatabase m_oDatabase;
    FlashTranslatorImpl* m_poTranslator = nullptr;
    GFxLoader* m_poTranslatorLoader = nullptr;  // the loader it was made for
    bool m_bLoaded = false;
};

// szGetLocalizedString as a plain pointer, valid until the next lookup of
// either function: callers copy it at once. szDBFind is the translator's
// lookup.
const char* szDBFind(const char* key);
const char* getLocalizedString(const char* key);
// UILocalization::poFindUIDatabaseEntry.
const CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag);
