// The level text item loop: CGameBase::loadLevelFromStream.
//
// Items are taken one at a time with CReader::peek and handled by kind
// (property, block start, block end) and by which of the level's blocks
// are open. Eight flags record the blocks that hold actor, group, section
// and cinematic items; a block of those names opens only when it is not
// open already. The end of the data ends the load successfully whatever is
// still open, so a file cut short loads what it held. Details taken from
// the file or from readers are clipped to 1024 characters in the messages,
// so that a message always fits the string's print buffer.
#include "engine/game/level.h"

#include "engine/core/heap.h"
#include "engine/core/qmstring.h"
#include "engine/core/strutil.h"
#include "engine/entity/actorbase.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/reader.h"
#include "engine/game/actorgroup.h"
#include "engine/game/gamebase.h"
#include "engine/game/level_systems.h"
#include "engine/platform/gtfo.h"

#include <cstdio>
#include <cstring>

namespace {

// The blocks whose items the loop handles differently while they are open.
enum ELevelBlock {
    eLevelBlock_ActorVersionList,
    eLevelBlock_ActorList,
    eLevelBlock_Actors,
    eLevelBlock_ActorGroups,
    eLevelBlock_SelectionSets,
    eLevelBlock_SectionList,
    eLevelBlock_CinematList,
    eLevelBlock_Cinemats,
    eLevelBlock_Count
};

const char* const kLevelBlockNames[eLevelBlock_Count] = {
    "actor-version-list", "actor-list", "actors", "actor-groups", "selection-sets-for-editor-only",
    "section-list", "cinemat-list", "cinemats",
};

const char* const kHeroBlockName = "list-of-heros";
const char* const kCinematVersionBlockName = "cinemat-version-list";

bool equalsIgnoreCase(const char* a, const char* b)
{
    return __zel_stricmp(a, b) == 0;
}

// Bounded copy into a fixed name buffer.
void copyName(char* out, int size, const char* text)
{
    std::__zel_snprintf(out, size_t(size), "%s", text ? text : "");
}

// The index of a "hero_%d" tag; false for any other tag.
bool parseHeroTag(const char* tag, int* index)
{
    if (__zel_strnicmp(tag, "hero_", 5) != 0)
        return false;
    return std::sscanf(tag + 5, "%d", index) == 1;
}

// Reads a whole section file into memory, so that nested sections never
// hold more than one disc file open at a time. False with the open message
// when the file cannot be opened or read.
bool readSectionFile(const char* fileName, CInStreamMemory& out, String& error)
{
    CInStreamFile file;
    if (!file.open(kLvlDirectory, fileName, eFileMode_Text)) {
        error.printf("Can't open section\\%s", fileName);
        return false;
    }
    const int length = file.getLength();
    if (length < 0) {
        error.printf("Can't open section\\%s", fileName);
        return false;
    }
    // One byte more than the file so that an empty file still has a block.
    uint8_t* data = static_cast<uint8_t*>(ourMalloc2(length + 1));
    if (!data) {
        error.printf("Out of memory reading section\\%s", fileName);
        return false;
    }
    int got = 0;
    while (got < length) {
        int n = file.read(data + got, length - got);
        if (n <= 0)
            break;
        got += n;
    }
    file.close();
    out.attach(data, got);
    return true;
}

}  // namespace

// The state of one level or section text being read; a section nests a
// reader of its own through loadLevelFromStream.
class CLevelTextReader {
public:
    CLevelTextReader(CGameBase& game, CReader& reader, String& error) : game(game), reader(reader), error(error)
    {
        for (bool& flag : open)
            flag = false;
    }

    // The loop; false after a failure (the caller unloads).
    bool run();

private:
    bool handleProperty(const char* tag);
    bool handleBlockStart(const char* tag);
    bool handleBlockEnd(const char* tag);

    bool readVersion(const char* tag);
    bool readActorVersion(const char* tag);
    bool readActorListEntry(const char* tag);
    bool readSection(const char* tag);
    bool readHero(const char* tag, int index);
    bool readGroup(const char* tag);
    bool readCinematListEntry();
    bool readActorBlock(const char* tag);
    bool readCinematBlock(const char* tag);

    // beginBlock with the level's failure message.
    bool beginBlock(const char* tag);
    // endBlock of an actor's or cinematic's block, skipping what its reader
    // left unread.
    bool endEntryBlock(const char* tag);
    // Skips the next item; `message` formats the reader's error.
    bool skipItem(const char* message);
    // The open-flag index of a block name; -1 for other names.
    static int blockIndex(const char* tag);

    CGameBase& game;
    CReader& reader;
    String& error;
    bool open[eLevelBlock_Count];
};

int CLevelTextReader::blockIndex(const char* tag)
{
    for (int i = 0; i < eLevelBlock_Count; ++i)
        if (equalsIgnoreCase(tag, kLevelBlockNames[i]))
            return i;
    return -1;
}

bool CLevelTextReader::run()
{
    for (;;) {
        FastString tag;
        FastString peekError;
        const int kind = reader.peek(tag, peekError);
        bool ok;
        switch (kind) {
        case CReader::eTagKind_End:
            error = "";
            return true;
        case CReader::eTagKind_Property:
            ok = handleProperty(tag);
            break;
        case CReader::eTagKind_BlockStart:
            ok = handleBlockStart(tag);
            break;
        case CReader::eTagKind_BlockEnd:
            ok = handleBlockEnd(tag);
            break;
        default:
            error = peekError;
            return false;
        }
        if (!ok)
            return false;
    }
}

// ---- Properties ----------------------------------------------------------------

bool CLevelTextReader::handleProperty(const char* tag)
{
    if (equalsIgnoreCase(tag, "version"))
        return readVersion(tag);

    if (equalsIgnoreCase(tag, "set-filename")) {
        FastString readError;
        if (!reader.read_cstring(tag, game.setFileName, kLevelNameLength - 1, readError)) {
            error.printf("Failed to read set-filename. %.1024s", (const char*)readError);
            return false;
        }
        return true;
    }
    if (equalsIgnoreCase(tag, "Dependencies"))
        return skipItem("Failed to skip dependencies block. %.1024s");
    if (equalsIgnoreCase(tag, "Vesko-Includes"))
        return skipItem("Failed to skip vesko-includes block. %.1024s");
    if (open[eLevelBlock_ActorVersionList])
        return readActorVersion(tag);
    if (open[eLevelBlock_ActorList])
        return readActorListEntry(tag);
    if (open[eLevelBlock_SectionList])
        return readSection(tag);

    int heroIndex;
    if (parseHeroTag(tag, &heroIndex))
        return readHero(tag, heroIndex);

    if (open[eLevelBlock_ActorGroups])
        return readGroup(tag);
    if (open[eLevelBlock_SelectionSets])
        return skipItem("Failed to skip selection sets block. %.1024s");
    if (open[eLevelBlock_CinematList])
        return readCinematListEntry();
    if (open[eLevelBlock_Cinemats])
        return skipItem("Failed to skip cinemats block. %.1024s");
    error.printf("Unrecognized property-tag (%s)", tag);
    return false;
}

bool CLevelTextReader::readVersion(const char* tag)
{
    int version = 0;
    FastString readError;
    if (!reader.read_int(tag, &version, readError)) {
        error.printf("Failed to read level version number. %.1024s", (const char*)readError);
        return false;
    }
    // Versions outside the range are refused: their layout is not the one
    // this program reads.
    if (version > kLevelVersionCurrent) {
        error.printf("Invalid level version number: %d, current version is %d.(You probably have an old .exe)",
                     version, kLevelVersionCurrent);
        return false;
    }
    if (version < kLevelVersionOldest) {
        error.printf("This level uses level version %d, which we don't support anymore!.", version);
        return false;
    }
    // Scripts may change the description later.
    copyName(game.levelDescription, kLevelDescriptionLength, game.levelName);
    return true;
}

bool CLevelTextReader::readActorVersion(const char* tag)
{
    int version = 0;
    FastString readError;
    if (!reader.read_int(tag, &version, readError)) {
        error.printf("Failed to read actor version for actor (%s). %.1024s", tag, (const char*)readError);
        return false;
    }
    CEntityClassType* type = gActorClassRegistry ? gActorClassRegistry->findByClassName(tag) : nullptr;
    if (!type || !type->fileVersion)
        return true;  // a class this program does not have
    // A newer text than the class can read is refused: the class would
    // misread it.
    if (version > type->latestFileVersion) {
        error.printf("Actor type %s is saved in level in format version %d, but the latest version this .EXE "
                     "supports is %d!",
                     tag, version, type->latestFileVersion);
        return false;
    }
    *type->fileVersion = version;
    return true;
}

bool CLevelTextReader::readActorListEntry(const char* tag)
{
    const int length = int(std::strlen(tag));
    if (length > kLevelActorNameLength) {
        error.printf("Actor name-length (%s) too long expected %d found %d characters. %s", tag,
                     kLevelActorNameLength, length, "");
        return false;
    }
    FastString className;
    FastString readError;
    if (!reader.read_String(tag, &className, readError)) {
        error.printf("Failed to read actor-list type for actor %s. %.1024s", tag, (const char*)readError);
        return false;
    }
    char createError[kEntityErrorBufferSize];
    createError[0] = 0;
    CActor* actor = createActorOfType(className, createError);
    if (!actor) {
        error.printf("Can't create actor of (%.1024s) class type. %s", (const char*)className, createError);
        return false;
    }
    CActorBase* base = asActorBase(actor);
    // The local role stays 0: without a network layer no game runs as a
    // network client.
    copyName(base->name, CActorBase::kNameSize, tag);
    base->levelSection = game.levelSectionCount;
    // Appends at the tail; an actor without a name is given one there.
    game.addActorToList(actor);
    return true;
}

bool CLevelTextReader::readSection(const char* tag)
{
    FastString sectionName;
    FastString readError;
    if (!reader.read_String(tag, &sectionName, readError)) {
        error.printf("Failed to read section-list for section %s.", tag);
        return false;
    }
    // The section table has kMaxLevelSections entries; a fifth section
    // would write past it.
    if (game.levelSectionCount >= kMaxLevelSections) {
        error.printf("Too many level sections (max is %d)", kMaxLevelSections);
        return false;
    }
    copyName(CGameBase::levelSections[game.levelSectionCount], kLevelNameLength, sectionName);
    ++game.levelSectionCount;

    char fileName[kMaxPathLength];
    std::__zel_snprintf(fileName, sizeof fileName, "%s.%s", (const char*)sectionName, kLevelSectionExtension);
    CInStreamMemory section;
    if (!readSectionFile(fileName, section, error))
        return false;
    return game.loadLevelFromStream(section, error);
}

bool CLevelTextReader::readHero(const char* tag, int index)
{
    // The value names an actor of the level being read (empty: no actor);
    // it is resolved through this game object, as actor handles in
    // property text are.
    FastString actorName;
    FastString readError;
    CActor* actor = nullptr;
    bool ok = reader.read_String(tag, &actorName, readError);
    if (ok && !actorName.isEmpty()) {
        actor = game.findActorByName(actorName);
        if (!actor) {
            readError.printf("Failed to find actor (%s)", (const char*)actorName);
            ok = false;
        }
    }
    if (!ok) {
        error.printf("Failed to read hero's tag (%s). %.1024s", tag, (const char*)readError);
        return false;
    }
    if (index == 0 || index == 1)
        game.setHero(actor, index);
    return true;
}

bool CLevelTextReader::readGroup(const char* tag)
{
    if (int(std::strlen(tag)) > kLevelActorNameLength) {
        error.printf("Actor group name length is too long. %d characters allowed.", kLevelActorNameLength);
        return false;
    }
    CActorGroup* group = game.actorGroups.add();
    group->setName(tag);
    group->section = game.levelSectionCount;

    FastString readError;
    CInStream* value = reader.beginProperty(readError);
    if (!value) {
        error.printf("Failed to read actor group (%s). %.1024s", tag, (const char*)readError);
        return false;
    }
    char line[kLevelActorNameLength];
    while (value->getLine(line, sizeof line) >= 0) {
        CActor* actor = game.findActorByName(line);
        if (!actor) {
            // The group keeps the members read so far; the level still loads.
            REDTEXT(DEBUG_CHANNEL_GENERAL, "Error in group '%s'. No such actor '%s'", tag, line);
            break;
        }
        group->add(actor);
    }
    return reader.endProperty(error);
}

bool CLevelTextReader::readCinematListEntry()
{
    char name[kLevelCinematNameSize];
    FastString readError;
    if (!reader.read_cstring("cinemat", name, kLevelCinematNameSize - 1, readError)) {
        error.printf("Failed reading cinemats list. %.1024s", (const char*)readError);
        return false;
    }
    // Without a cinematic system the entry is only checked.
    if (!haveCinematSystem())
        return true;
    if (game.cinematCount >= kMaxLevelCinemats) {
        error = "Too many cinemats";
        return false;
    }
    CCinemat* cinemat = gLevelSystems.createCinemat(name);
    if (!cinemat) {
        error = "Out of Memory creating cinemats";
        return false;
    }
    game.cinemats[game.cinematCount++] = cinemat;
    return true;
}

// ---- Blocks --------------------------------------------------------------------

bool CLevelTextReader::beginBlock(const char* tag)
{
    FastString readError;
    if (!reader.beginBlock(tag, readError)) {
        error.printf("Failed to start block (%s). %.1024s", tag, (const char*)readError);
        return false;
    }
    return true;
}

bool CLevelTextReader::endEntryBlock(const char* tag)
{
    FastString readError;
    if (!reader.endBlock(readError)) {
        error.printf("Failed at end block (%s). %.1024s", tag, (const char*)readError);
        return false;
    }
    return true;
}

bool CLevelTextReader::skipItem(const char* message)
{
    FastString readError;
    if (!reader.skip(readError)) {
        error.printf(message, (const char*)readError);
        return false;
    }
    return true;
}

bool CLevelTextReader::handleBlockStart(const char* tag)
{
    const int index = blockIndex(tag);

    if (index == eLevelBlock_ActorVersionList && !open[index]) {
        // Every class reads in its registered version until listed.
        if (gActorClassRegistry)
            gActorClassRegistry->goOriginalFileVersions();
        if (!beginBlock(tag))
            return false;
        open[index] = true;
        return true;
    }
    if ((index == eLevelBlock_ActorList || index == eLevelBlock_Actors) && !open[index]) {
        if (!beginBlock(tag))
            return false;
        open[index] = true;
        return true;
    }
    if (open[eLevelBlock_Actors])
        return readActorBlock(tag);
    if (equalsIgnoreCase(tag, kHeroBlockName))
        return beginBlock(tag);
    if ((index == eLevelBlock_ActorGroups || index == eLevelBlock_SelectionSets ||
         index == eLevelBlock_SectionList) &&
        !open[index]) {
        if (!beginBlock(tag))
            return false;
        open[index] = true;
        return true;
    }
    if (equalsIgnoreCase(tag, kCinematVersionBlockName)) {
        FastString readError;
        const bool ok = gLevelSystems.readCinematEventVersions
                            ? gLevelSystems.readCinematEventVersions(reader, readError)
                            : reader.skip(readError);
        if (!ok) {
            error = "Error Reading cinemat version list";
            return false;
        }
        return true;
    }
    if ((index == eLevelBlock_CinematList || index == eLevelBlock_Cinemats) && !open[index]) {
        if (!beginBlock(tag))
            return false;
        open[index] = true;
        return true;
    }
    if (open[eLevelBlock_Cinemats])
        return readCinematBlock(tag);
    error.printf("Unrecognized block-start tag (%s)", tag);
    return false;
}

bool CLevelTextReader::readActorBlock(const char* tag)
{
    if (!beginBlock(tag))
        return false;
    CActor* actor = game.findActorByName(tag);
    if (!actor) {
        error.printf("Failed to find actor by name (%s)", tag);
        return false;
    }
    CActorBase* base = asActorBase(actor);
    char nameBefore[CActorBase::kNameSize];
    copyName(nameBefore, CActorBase::kNameSize, base->name);
    FastString readError;
    const bool ok = base->readText(reader, readError);
    // The text may rename the actor; the sorted name index no longer
    // matches it then.
    if (std::strcmp(nameBefore, base->name) != 0)
        game.nameIndexCount = -1;
    if (!ok) {
        error.printf("Failed to read actor (%s). %.1024s", tag, (const char*)readError);
        return false;
    }
    return endEntryBlock(tag);
}

bool CLevelTextReader::readCinematBlock(const char* tag)
{
    if (!beginBlock(tag))
        return false;
    FastString readError;
    // Without a cinematic system the cinematic's text is left unread.
    if (!haveCinematSystem())
        return endEntryBlock(tag);
    CCinemat* cinemat = game.findCinematByName(tag);
    if (!cinemat) {
        error.printf("Failed to find cinemat by name (%s)", tag);
        return false;
    }
    if (!gLevelSystems.readCinematText(cinemat, reader, readError)) {
        error.printf("Failed to read cinemat (%s). %.1024s", tag, (const char*)readError);
        return false;
    }
    return endEntryBlock(tag);
}

bool CLevelTextReader::handleBlockEnd(const char* tag)
{
    const int index = blockIndex(tag);
    const bool heroes = equalsIgnoreCase(tag, kHeroBlockName);
    if ((index >= 0 && open[index]) || heroes) {
        FastString readError;
        if (!reader.endBlock(readError)) {
            error.printf("Failed to end block (%s). %.1024s", tag, (const char*)readError);
            return false;
        }
        if (index >= 0)
            open[index] = false;
        return true;
    }
    error.printf("Unrecognized block-end tag (%s)", tag);
    return false;
}

// ---- CGameBase -----------------------------------------------------------------

bool CGameBase::loadLevelFromStream(CInStream& stream, String& error)
{
    actorListChanged = 1;
    nameIndexCount = -1;
    CReader reader(stream);
    CLevelTextReader text(*this, reader, error);
    if (!text.run()) {
        unloadLevel();
        return false;
    }
    return true;
}
