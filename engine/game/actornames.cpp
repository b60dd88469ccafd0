// Unique actor names, the sorted name index, lookups by name and by
// wildcard, and the lookup of actor groups by name.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/strutil.h"
#include "engine/entity/actorbase.h"
#include "engine/file/file_path_manip.h"
#include "engine/game/gamebase.h"
#include "engine/platform/gtfo.h"

namespace {

// Longest stem kept in front of the number of a unique name.
const int kMaxNameStem = 30;

const char* nameOf(const CActor* actor)
{
    return asActorBase(actor)->getName();
}

// The number that follows a name's stem, as "%d" reads it; false when the
// rest does not start with one.
bool readNameNumber(const char* rest, long long* number)
{
    long long value;
    if (std::sscanf(rest, "%lld", &value) != 1) return false;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    *number = value;
    return true;
}

}  // namespace

int CGameBase::actorNameListCmpFunc(const void* a, const void* b)
{
    const CActor* left = *static_cast<CActor* const*>(a);
    const CActor* right = *static_cast<CActor* const*>(b);
    if (left == right) return 0;
    return __zel_stricmp(nameOf(left), nameOf(right));
}

void CGameBase::makeUniqueActorName(char* out, const char* base)
{
    if (!base) base = "";
    int stem = static_cast<int>(std::strlen(base));
    if (stem > kMaxNameStem) stem = kMaxNameStem;

    long long highest = -1;
    for (CActor* a = actorList.head; a; a = asActorBase(a)->getNextActor()) {
        const char* name = nameOf(a);
        if (__zel_strnicmp(name, base, stem) != 0 || static_cast<int>(std::strlen(name)) < stem) continue;
        long long number;
        if (readNameNumber(name + stem, &number) && number > highest) highest = number;
    }
    nameIndexCount = -1;

    char unique[CActorBase::kNameSize];
    for (long long k = highest + 1;; ++k) {
        char digits[24];
        const int length = std::snprintf(digits, sizeof digits, "%lld", k);
        while (stem > 0 && stem + length >= CActorBase::kNameSize) --stem;
        std::memcpy(unique, base, static_cast<size_t>(stem));
        std::memcpy(unique + stem, digits, static_cast<size_t>(length) + 1);
        if (!findActorByName(unique)) break;
    }
    std::memcpy(out, unique, std::strlen(unique) + 1);
    nameIndexCount = -1;
}

namespace {

// Fills the index with the level's actors in list order and sorts it by name.
int buildNameIndex(CActor* first, CActor** index)
{
    int count = 0;
    for (CActor* a = first; a; a = asActorBase(a)->getNextActor()) {
        if (count >= CGameBase::kMaxNameIndexActors)
            GTFO("Too many actors in situation (max is %d)", CGameBase::kMaxNameIndexActors);
        index[count++] = a;
    }
    std::qsort(index, static_cast<size_t>(count), sizeof(CActor*), CGameBase::actorNameListCmpFunc);
    return count;
}

}  // namespace

CActor* CGameBase::findActorByName(const char* name)
{
    if (!name) return nullptr;
    if (nameIndexCount < 0) nameIndexCount = buildNameIndex(actorList.head, nameIndex);
    int low = 0;
    int high = nameIndexCount - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = __zel_stricmp(name, nameOf(nameIndex[middle]));
        if (order < 0) high = middle - 1;
        else if (order > 0) low = middle + 1;
        else return nameIndex[middle];
    }
    return nullptr;
}

int CGameBase::findActorsByWildcard(CActorGroup* group, const char* pattern)
{
    if (!group || !pattern) return 0;
    // Only the file-name part of the pattern counts.
    char name[kMaxPathLength];
    splitFilename(pattern, nullptr, nullptr, name, nullptr);

    const int prefixLength = static_cast<int>(std::strcspn(name, "?*"));
    if (prefixLength == 0) return 0;

    if (nameIndexCount < 0) nameIndexCount = buildNameIndex(actorList.head, nameIndex);
    // The first name not below the prefix.
    int low = 0;
    int high = nameIndexCount;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (__zel_strnicmp(nameOf(nameIndex[middle]), name, prefixLength) < 0) low = middle + 1;
        else high = middle;
    }

    int matches = 0;
    for (int i = low; i < nameIndexCount; ++i) {
        CActor* actor = nameIndex[i];
        if (__zel_strnicmp(nameOf(actor), name, prefixLength) != 0) break;
        if (simplePatternMatch(name, nameOf(actor), false)) {
            group->add(actor);
            ++matches;
        }
    }
    return matches;
}

CActorGroup* CGameBase::findActorGroupByName(const char* groupName)
{
    if (!groupName) return nullptr;
    for (int i = 0; i < actorGroups.n(); ++i)
        if (__zel_stricmp(actorGroups[i].getName(), groupName) == 0) return &actorGroups[i];
    return nullptr;
}
