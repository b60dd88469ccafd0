// Character info variants and their part rules: the record reader, material
// caching and how a variant is applied to a skinned model instance.
#include "engine/anim/character_info.h"

#include <new>

#include "engine/anim/character_info_read.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/math/random.h"
#include "engine/platform/gtfo.h"
#include "engine/render/material.h"

namespace {

// Geometry type the skinned model's materials are loaded for.
constexpr int kSkinnedGeometryTypes = 2;

// Smallest bytes a record of each list takes in the file.
constexpr int kPartRecordMinBytes = 21;
// Two strings, each taking at least its ending zero byte.
constexpr int kMaterialRecordMinBytes = 2;
// The type and the two counts at 4 bytes each; both lists may be empty.
constexpr int kRuleRecordMinBytes = 12;

void releaseMaterial(SMaterial& record)
{
    CMaterialCache::removeReference(record.material);
    record.material = nullptr;
}

// Loads the record's material from `name` (releasing the one held) and
// caches its textures; false with the message on failure.
bool loadMaterial(SMaterial& record, const char* name, String& error, CStrList& warnings)
{
    releaseMaterial(record);
    record.material = CMaterialCache::loadByName(name, kSkinnedGeometryTypes, error);
    if (!record.material)
        return false;
    // A failed cache still leaves the loaded material in the record; its reference goes back with
    // the next load or with freeMemory.
    return record.material->cache(error, warnings);
}

}  // namespace

// ---------------------------------------------------------------------------
// Rules

CCharacterInfoRule::~CCharacterInfoRule()
{
    delete[] targets;
    delete[] conditions;
}

void CCharacterInfoRule::loadBinary(CInStream& stream)
{
    readCibInt(stream, &type);
    int32_t count = 0;
    readCibInt(stream, &count);
    checkCibCount(stream, count, 2, "rule target");
    delete[] targets;
    // An empty list still gets one element, so targets is not null after a load; targetCount
    // bounds its use.
    targets = new (std::nothrow) int16_t[count > 0 ? count : 1];
    if (!targets)
        GTFO("CCharacterInfoRule::allocMemory - out of it.");
    targetCount = count;
    for (int i = 0; i < count; ++i) {
        // readCibShort leaves the value alone once the data has run out, so the element needs a
        // known value first.
        targets[i] = 0;
        readCibShort(stream, &targets[i]);
    }
    int32_t conditionCount = 0;
    readCibInt(stream, &conditionCount);
    checkCibCount(stream, conditionCount, 2, "rule condition");
    if (conditionCount > conditionCapacity) {
        delete[] conditions;
        conditions = new (std::nothrow) int16_t[conditionCount];
        if (!conditions)
            GTFO("CCharacterInfoRule::vReallocateMasterParts: out of memory");
        conditionCapacity = conditionCount;
        // A negative entry ends the list for conditionHolds, so a slot the data does not fill
        // reads as the end, not as a part index.
        for (int i = 0; i < conditionCapacity; ++i)
            conditions[i] = -1;
    }
    for (int i = 0; i < conditionCount; ++i)
        readCibShort(stream, &conditions[i]);
}

// True when every listed part of the instance is on. The list ends at the first negative entry or
// at the capacity: {2, 5, -1} asks for parts 2 and 5. An empty list gives false, and so does an
// index beyond the model's parts.
bool CCharacterInfoRule::conditionHolds(const CDeformableModelInstance* instance) const
{
    if (!instance || !conditions || conditionCapacity <= 0 || conditions[0] < 0)
        return false;
    const int parts = instance->getPartCount();
    for (int i = 0; i < conditionCapacity && conditions[i] >= 0; ++i)
        if (conditions[i] >= parts || !instance->getPartStatus(conditions[i]))
            return false;
    return true;
}

// Types 1 and 2 pick a target at random, type 3 copies the condition's result to the targets, and
// types 4 and 5 change them only while the condition holds. Conditions read the instance as it
// stands now, so the outcome depends on what was applied before.
void CCharacterInfoRule::apply(CDeformableModelInstance* instance) const
{
    if (!instance)
        return;
    const int parts = instance->getPartCount();
    // Parts outside the model are skipped: a rule may outlive a model edit.
    auto setAll = [&](bool on) {
        for (int i = 0; i < targetCount; ++i)
            if (targets[i] >= 0 && targets[i] < parts)
                instance->setPartStatus(targets[i], on);
    };
    auto setOne = [&](int i) {
        if (targets[i] >= 0 && targets[i] < parts)
            instance->setPartStatus(targets[i], true);
    };
    switch (type) {
    case 1: {
        // Without targets the range below would be 0 to -1 and r no valid index.
        if (targetCount <= 0)
            return;
        const int r = iRand(0, targetCount - 1);
        setAll(false);
        setOne(r);
        break;
    }
    case 2: {
        // The range is one wider than the targets: with 3 of them, 0 to 2 turns one on and 3
        // leaves them all off.
        const int r = iRand(0, targetCount);
        setAll(false);
        if (r < targetCount)
            setOne(r);
        break;
    }
    case 3:
        setAll(conditionHolds(instance));
        break;
    case 4:
        if (conditionHolds(instance))
            setAll(false);
        break;
    case 5:
        if (conditionHolds(instance))
            setAll(true);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Variants

void CCharacterInfoVariant::allocMemory(int partCount, int materialCount, int decalCount, int ruleCount)
{
    // Has to come first, while the arrays still hold the materials to release. It also empties the
    // two names, so loadBinary reads those after this call.
    freeMemory();
    parts.n(partCount);
    materials.n(materialCount);
    decals.n(decalCount);
    rules.n(ruleCount);
}

void CCharacterInfoVariant::freeMemory()
{
    modelName.empty();
    variantName.empty();
    parts.n(0);
    for (int i = 0; i < materials.n(); ++i)
        releaseMaterial(materials[i]);
    for (int i = 0; i < decals.n(); ++i)
        releaseMaterial(decals[i]);
    materials.n(0);
    decals.n(0);
    rules.n(0);
}

// The fields carry no tags, so the order of the reads is the file format. A wrong version, an
// impossible count or a decal that does not load is fatal here, not reported to the caller.
void CCharacterInfoVariant::loadBinary(CInStream& stream)
{
    int32_t version = 0;
    readCibInt(stream, &version);
    if (version != kCharacterInfoVariantVersionBinary)
        GTFO("CCharacterInfoVariant::loadBinary - Bad version %d should be %d", version,
             kCharacterInfoVariantVersionBinary);
    int32_t partCount = 0, materialCount = 0, decalCount = 0, ruleCount = 0;
    readCibInt(stream, &partCount);
    readCibInt(stream, &materialCount);
    readCibInt(stream, &decalCount);
    readCibInt(stream, &ruleCount);
    // The four counts are checked before any array is sized, so a corrupt one stops the load here.
    // With 210 bytes left, 10 parts pass and 11 do not.
    checkCibCount(stream, partCount, kPartRecordMinBytes, "part");
    checkCibCount(stream, materialCount, kMaterialRecordMinBytes, "material");
    checkCibCount(stream, decalCount, kMaterialRecordMinBytes, "decal");
    checkCibCount(stream, ruleCount, kRuleRecordMinBytes, "rule");
    allocMemory(partCount, materialCount, decalCount, ruleCount);

    for (int i = 0; i < partCount; ++i) {
        SPartInfo& part = parts[i];
        readCibInt(stream, &part.flags);
        for (int32_t& field : part.unused)
            readCibInt(stream, &field);
        readCibString(stream, part.name);
    }
    readCibString(stream, modelName);
    readCibString(stream, variantName);
    readCibInt(stream, &clothFlag);
    readCibString(stream, voiceName);
    readCibString(stream, fifthString);
    readCibString(stream, voiceBone);
    readCibString(stream, lipsyncName);
    // Materials get just their names here and are loaded by cache; decals are loaded at once
    // below.
    for (int i = 0; i < materialCount; ++i) {
        readCibString(stream, materials[i].name);
        readCibString(stream, materials[i].targetName);
    }
    for (int i = 0; i < decalCount; ++i) {
        SMaterial& decal = decals[i];
        // The decal's name serves to load the material and is not kept in the record. An empty
        // name leaves the decal without a material, which cache passes over.
        DynamicString decalName;
        readCibString(stream, decalName);
        if (!decalName.isEmpty()) {
            releaseMaterial(decal);
            FastString error;
            decal.material = CMaterialCache::loadByName(decalName, kSkinnedGeometryTypes, error);
            if (!decal.material)
                GTFO("Can't load decal %s.  %s", static_cast<const char*>(decalName),
                     static_cast<const char*>(error));
        }
        readCibString(stream, decal.targetName);
    }
    for (int i = 0; i < ruleCount; ++i)
        rules[i].loadBinary(stream);
}

// Loads and caches the materials, then caches the decals that loadBinary has loaded. The first
// failure ends it with the reason in error; what was loaded by then stays held until freeMemory.
bool CCharacterInfoVariant::cache(String& error, CStrList& warnings) const
{
    for (int i = 0; i < materials.n(); ++i)
        if (!loadMaterial(materials[i], materials[i].name, error, warnings))
            return false;
    for (int i = 0; i < decals.n(); ++i) {
        SMaterial& decal = decals[i];
        if (!decal.material)
            continue;
        if (!decal.material->cache(error, warnings))
            return false;
    }
    return true;
}

// Applies the part flags first, then the material swaps, then the rules. A missing instance, an
// empty part list or another model's name is refused before anything on the instance changes.
bool CCharacterInfoVariant::setupModelInstance(CDeformableModelInstance* instance, String& error) const
{
    if (!instance || parts.n() == 0) {
        error = "No model or parts";
        return false;
    }
    const char* instanceModel = instance->getModelName() ? instance->getModelName() : "";
    if (__zel_stricmp(instanceModel, modelName) != 0) {
        error.printf("Model name mismatch %s - %s", instanceModel, static_cast<const char*>(modelName));
        return false;
    }
    const int partCount = instance->getPartCount();
    // Bounded by both counts: model parts beyond the variant's list keep the state they had.
    for (int i = 0; i < partCount && i < parts.n(); ++i)
        instance->setPartStatus(i, (parts[i].flags & kPartInfoShown) != 0);
    instance->resetMaterialPalette();
    for (int i = 0; i < materials.n(); ++i)
        if (!materials[i].targetName.isEmpty())
            instance->swapMaterial(materials[i].targetName, materials[i].name);
    // Rules run last and in file order because they test and overwrite the part states. If one
    // rule turns part 3 on, a later type 4 rule with condition 3 turns its targets off.
    for (int i = 0; i < rules.n(); ++i)
        rules[i].apply(instance);
    return true;
}
