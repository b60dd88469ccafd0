// The text depot: the ordered list of dialog databases through which a
// text-depot tag property gets its text.
//
// translate asks the databases in list order and returns the first text
// found, shared; a tag that no database has gives the visible placeholder
// "[[Unknown tag '<tag>']]" instead of an error. The depot owns the
// databases added to it and deletes them, the first first, at kill. One
// instance, theTextDepot; main thread only.
#pragma once

#include "engine/core/qmarray.h"
#include "engine/core/qmstring.h"

class CDialogDatabase;

class CTextDepot {
public:
    // One database of the list (the record's first member is the pointer).
    struct SDatabase {
        CDialogDatabase* database;
    };

    // The list starts empty; returns 1.
    int init();
    // Deletes every database of the list and empties it.
    void kill();

    // Appends a database to the searched list; the depot takes ownership.
    void addDatabase(CDialogDatabase* database);
    int getDatabaseCount() const { return databases.n(); }

    // The text of the first database in list order that has the tag.
    FastString translate(const char* tag) const;

private:
    Array<SDatabase> databases;
};

extern CTextDepot theTextDepot;

// A property value naming a text of the depot: the tag is what is stored,
// the text what is shown.
class CTextDepotTag {
public:
    const FastString& getTag() const { return tag; }
    const DynamicString& getText() const { return text; }

    // Takes the tag and looks its text up (none for an empty tag).
    void importTextForTag(FastString newTag);

private:
    FastString tag;
    DynamicString text;
};
