/*
 * Resolves tags by asking each database in turn until one has the tag, and lets a tag property
 * keep the text that the shared depot returned.
 */
#include "engine/core/text_depot.h"

#include "engine/core/textdb.h"

CTextDepot theTextDepot;

int CTextDepot::init()
{
    kill();
    return 1;
}

void CTextDepot::kill()
{
    for (int i = 0; i < databases.n(); ++i)
        delete databases[i].database;
    databases.n(0);
}

void CTextDepot::addDatabase(CDialogDatabase* database)
{
    if (!database)
        return;
    databases.add()->database = database;
}

FastString CTextDepot::translate(const char* tag) const
{
    for (int i = 0; i < databases.n(); ++i) {
        const CDialogDatabaseEntry* entry = databases[i].database->find(tag);
        if (entry)
            return entry->text;
    }
    return FastString("[[Unknown tag '%s']]", tag ? tag : "");
}

void CTextDepotTag::importTextForTag(FastString newTag)
{
    // Cleared first, so an empty tag does not keep the previous tag's text.
    text.empty();
    tag = newTag;
    if (!tag.isEmpty())
        text = theTextDepot.translate(tag);
}
