// Character infos and their manager: the ".cib" reader, variant lookups,
// animation set-up, the table of 64 infos and its framework seams.
#include "engine/anim/character_info.h"

#include <cstring>
#include <new>

#include "engine/anim/character_info_read.h"
#include "engine/anim/deformable_model.h"
#include "engine/anim/skeletal_cache.h"
#include "engine/anim/skeleton.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream_file.h"
#include "engine/game/asset_build_deps.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/math/random.h"
#include "engine/platform/gtfo.h"

// Loads character infos on demand from files, or ahead of time from package chunks, and hands out
// their variants. Both routes go through CCharacterInfo::loadBinary and append to one table, which
// is searched by the name stored in the data. selectCharacterVariant joins the steps for an actor:
// find or load the info, move the actor's reference to it, pick a variant and cache it. Dropping a
// reference deletes nothing by itself; the counts decide what reset keeps, while kill ignores
// them. The framework reaches the chunk handler, reset and kill through hooks that must be
// installed first.
const char* const kCharacterInfoDirectory = "data";
const char* const kRandomVariantName = "Random";

// Smallest variant record: five counts, seven empty strings and the cloth flag.
constexpr int kVariantRecordMinBytes = 31;

CCharacterInfo* CCharacterInfoManager::infoList[kCharacterInfoManagerSize] = {};
int CCharacterInfoManager::infoCount = 0;
CCharacterInfoManager theCharacterInfoManager;

// ---------------------------------------------------------------------------
// Infos

void CCharacterInfo::freeMemory()
{
    // Pointers and counts are cleared together, so a second call, or the destructor after an
    // explicit call, finds nothing left to free.
    delete[] variants;
    variants = nullptr;
    variantCount = 0;
    delete[] animations;
    animations = nullptr;
    animationCount = 0;
}

bool CCharacterInfo::loadBinary(CInStream& stream, String& error)
{
    int32_t version = 0;
    readCibInt(stream, &version);
    if (version != kCharacterInfoFileVersion) {
        error.printf("CCharacterInfo::loadBinary - Bad version %d must be %d", version, kCharacterInfoFileVersion);
        return false;
    }
    int32_t variantVersion = 0;
    readCibInt(stream, &variantVersion);
    if (variantVersion != kCharacterInfoVariantVersionBinary) {
        error.printf("CCharacterInfo::loadBinary - Bad variant version %d must be %d", variantVersion,
                     kCharacterInfoVariantVersionBinary);
        return false;
    }
    skipAssetBuildDependencyList(stream);
    char stored[kCharacterInfoNameSize] = {};
    stream.read(stored, kCharacterInfoNameSize);
    // Forcing the last of the 80 bytes to zero limits the name to 79 characters and guarantees an
    // end for the string comparisons in findInfo.
    stored[kCharacterInfoNameSize - 1] = 0;
    std::memcpy(name, stored, sizeof name);
    int32_t count = 0;
    readCibInt(stream, &count);
    // Bounds the count before anything is allocated: with 310 bytes left, at most 310 / 31 = 10
    // variants are accepted. Dividing the bytes, rather than multiplying the count, cannot
    // overflow.
    if (count < 0 || count > cibBytesLeft(stream) / kVariantRecordMinBytes) {
        error.printf("CCharacterInfo::loadBinary - Bad variant count %d", count);
        return false;
    }
    // Earlier variants and animations go only after the versions and the count have passed, so a
    // rejected stream leaves them in place.
    freeMemory();
    // A count of zero still allocates one element, so a null pointer here means only that memory
    // ran out. variantCount stays 0, and getVariant never hands out the spare element.
    variants = new (std::nothrow) CCharacterInfoVariant[count > 0 ? count : 1];
    if (!variants)
        GTFO("CCharacterInfo::allocMemory - Out of memory");
    variantCount = count;
    for (int i = 0; i < count; ++i)
        variants[i].loadBinary(stream);
    return true;
}

CCharacterInfoVariant* CCharacterInfo::getVariant(int index) const
{
    if (index >= variantCount)
        return nullptr;
    if (index < 0) {
        // An empty info has nothing to draw from; without this test the random range would be 0 to
        // -1.
        if (variantCount <= 0)
            return nullptr;
        index = iRand(0, variantCount - 1);
    }
    return &variants[index];
}

CCharacterInfoVariant* CCharacterInfo::getVariant(const char* variantName) const
{
    if (!variantName)
        return nullptr;
    // The word is tested before the list is searched, so a variant that is itself called "random"
    // cannot be picked by name.
    if (__zel_stricmp(variantName, "random") == 0)
        return getVariant(-1);
    for (int i = 0; i < variantCount; ++i)
        if (__zel_stricmp(variants[i].variantName, variantName) == 0)
            return &variants[i];
    return nullptr;
}

bool CCharacterInfo::setupVariantModelInstance(const CCharacterInfoVariant* variant,
                                               CDeformableModelInstance* instance, String& error) const
{
    if (!variant || !instance)
        return false;
    return variant->setupModelInstance(instance, error);
}

bool selectCharacterVariant(const char* file, const char* variantName, CCharacterInfo*& heldInfo,
                            CCharacterInfoVariant*& variant, String& error, CStrList& warnings)
{
    variant = nullptr;
    // Passing no animation names skips setupAnimations, so an info already in the table keeps its
    // current animation list.
    CCharacterInfo* info = CCharacterInfoManager::getCharacterInfo(file, nullptr, 0, error, warnings);
    if (!info)
        return false;
    // heldInfo stands for exactly one reference, so choosing again from the same info must not add
    // another. The switch happens before the variant is looked up and stays in force if that
    // lookup fails.
    if (info != heldInfo) {
        if (heldInfo)
            CCharacterInfoManager::removeReference(heldInfo);
        CCharacterInfoManager::addReference(info);
        heldInfo = info;
    }
    if (!variantName || !variantName[0] || __zel_stricmp(variantName, kRandomVariantName) == 0) {
        variant = info->getVariant(-1);
        if (!variant) {
            error += FastString("Error finding valid variant in cit file '%s'", file);
            return false;
        }
    } else {
        variant = info->getVariant(variantName);
        if (!variant) {
            error += FastString("Error finding variant '%s' in cit file '%s'", variantName, file);
            return false;
        }
    }
    // variant stays set even when caching fails, so callers must go by the return value.
    return variant->cache(error, warnings);
}

bool CCharacterInfo::setupAnimations(const char** names, int count, String& error)
{
    // The list belongs to the info, not to a caller: each call replaces what an earlier one set
    // up, and a failing call leaves the count at 0.
    delete[] animations;
    animations = nullptr;
    animationCount = 0;
    if (variantCount <= 0) {
        error = "No variations present";
        return false;
    }
    if (count <= 0 || !names)
        return true;
    animations = new (std::nothrow) int16_t[count];
    if (!animations)
        GTFO("Out of memory");
    CStrList warnings;
    // Indices are looked up in the first variant's skeleton only, and the one resulting list
    // serves the whole info.
    CDeformableModel* model = CDeformableModelCache::load(variants[0].modelName, false, error, warnings);
    if (!model)
        return false;
    const CSkeleton* skeleton = model->getSkeletonPtr();
    if (!skeleton) {
        CDeformableModelCache::removeReference(model, false);
        return false;
    }
    for (int i = 0; i < count; ++i)
        animations[i] = int16_t(skeleton->findAnimationByName(names[i] ? names[i] : "", nullptr));
    // The count is published once every entry is filled. The model can then be released, because
    // only index numbers were kept from it.
    animationCount = count;
    CDeformableModelCache::removeReference(model, false);
    return true;
}

// ---------------------------------------------------------------------------
// Manager

namespace {

CCharacterInfo* findInfo(const char* name)
{
    // Matches the name read from inside the data, ignoring case, rather than the file or chunk
    // name it was loaded under.
    for (int i = 0; i < CCharacterInfoManager::infoCount; ++i)
        if (__zel_stricmp(CCharacterInfoManager::infoList[i]->name, name) == 0)
            return CCharacterInfoManager::infoList[i];
    return nullptr;
}

CCharacterInfo* newInfo()
{
    CCharacterInfo* info = new (std::nothrow) CCharacterInfo;
    if (!info)
        GTFO("Character info manager - out of memory");
    return info;
}

}  // namespace

CCharacterInfo* CCharacterInfoManager::getCharacterInfo(const char* name, const char** animationNames,
                                                        int animationCount, String& error, CStrList&)
{
    if (!name)
        name = "";
    CCharacterInfo* info = findInfo(name);
    if (!info) {
        if (infoCount >= kCharacterInfoManagerSize) {
            error.printf("Character info manager is full.  (Size is %d)", kCharacterInfoManagerSize);
            return nullptr;
        }
        info = newInfo();
        char fileName[kMaxPathLength];
        std::strncpy(fileName, name, sizeof fileName - 1);
        fileName[sizeof fileName - 1] = 0;
        changeExtension(fileName, ".cib");
        CInStreamFile stream;
        if (!stream.open(kCharacterInfoDirectory, fileName, eFileMode_Binary)) {
            error.printf("Can't open %s", fileName);
            delete info;
            return nullptr;
        }
        // The info enters the table only after a successful load, so a failed one can be deleted
        // here without leaving a slot behind.
        if (!info->loadBinary(stream, error)) {
            delete info;
            return nullptr;
        }
        infoList[infoCount++] = info;
    }
    // A failure here returns null, yet the info remains in the table and a later request finds it
    // without reading the file again.
    if (animationCount > 0 && !info->setupAnimations(animationNames, animationCount, error))
        return nullptr;
    return info;
}

void CCharacterInfoManager::packageHandler__cib(int, const char* chunkName, CInStream& data)
{
    // An info already in the table wins: the chunk is left unread and existing pointers to the
    // info remain valid.
    if (findInfo(chunkName))
        return;
    // A full table or a bad chunk is fatal on this route, whereas getCharacterInfo reports both
    // through its error string.
    if (infoCount >= kCharacterInfoManagerSize)
        GTFO("Character info manager is full.  (Size is %d)", kCharacterInfoManagerSize);
    CCharacterInfo* info = newInfo();
    FastString error;
    if (!info->loadBinary(data, error))
        GTFO("Character info manager - can't load %s: %s", chunkName, static_cast<const char*>(error));
    infoList[infoCount++] = info;
}

void CCharacterInfoManager::addReference(CCharacterInfo* info)
{
    if (info)
        ++info->refCount;
}

void CCharacterInfoManager::removeReference(CCharacterInfo* info)
{
    if (info && info->refCount > 0)
        --info->refCount;
}

void CCharacterInfoManager::reset()
{
    // Compacts the table in place. With reference counts 1, 0, 2 the middle info is deleted, the
    // third moves to slot 1 and slot 2 is cleared. Infos themselves do not move, so held pointers
    // stay good.
    int kept = 0;
    for (int i = 0; i < infoCount; ++i) {
        if (infoList[i]->refCount > 0)
            infoList[kept++] = infoList[i];
        else
            delete infoList[i];
    }
    for (int i = kept; i < infoCount; ++i)
        infoList[i] = nullptr;
    infoCount = kept;
}

void CCharacterInfoManager::kill()
{
    // Reference counts are not consulted, so no holder may use its pointer afterwards. Zeroing the
    // count makes a repeated call harmless, as happens when the manager's destructor follows an
    // explicit kill.
    for (int i = 0; i < infoCount; ++i) {
        delete infoList[i];
        infoList[i] = nullptr;
    }
    infoCount = 0;
}

namespace {

void resetCharacterInfoManager()
{
    CCharacterInfoManager::reset();
}

void killCharacterInfoManager()
{
    CCharacterInfoManager::kill();
}

}  // namespace

void installCharacterInfoServices()
{
    // Reset is hooked into level preparation and kill into the base systems, so held infos can
    // outlast a level change.
    gGameBaseSystems.packageHandlers[eGamePackageHandler_cib] = CCharacterInfoManager::packageHandler__cib;
    gGameBaseSystems.killCharacterInfoManager = killCharacterInfoManager;
    gLevelPrepSystems.resetCharacterInfoManager = resetCharacterInfoManager;
}

void uninstallCharacterInfoServices()
{
    gLevelPrepSystems.resetCharacterInfoManager = nullptr;
    gGameBaseSystems.killCharacterInfoManager = nullptr;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_cib] = nullptr;
}
