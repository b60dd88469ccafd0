// Character infos: the looks (variants) one skinned character can take, read
// from compiled ".cib" files in "data" or from "_cib" package chunks, and
// kept by CCharacterInfoManager (at most 64).
//
// A variant names its skinned model, which parts are shown, which model
// materials are swapped for others, the decal materials it needs and part
// rules that pick further parts at random or by condition. Actors use an
// info in this order: getCharacterInfo; getVariant (by name, "Random" or
// empty for a random one); the variant's cache; setModelName on their
// instance with the variant's model name; the instance's cache;
// setupVariantModelInstance.
//
// Infos live until the manager's reset (which keeps those still held
// through addReference) or kill. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmarray.h"
#include "engine/core/qmstring.h"

class CDeformableModelInstance;
class CInStream;
class CMaterial;
class CStrList;

constexpr int kCharacterInfoFileVersion = 16;
constexpr int kCharacterInfoVariantVersionBinary = 13;
constexpr int kCharacterInfoManagerSize = 64;
constexpr int kCharacterInfoNameSize = 80;
extern const char* const kCharacterInfoDirectory;  // "data"
extern const char* const kRandomVariantName;       // "Random"

// Bit of SPartInfo::flags that shows the part.
constexpr int kPartInfoShown = 2;

struct SPartInfo {
    int32_t flags = kPartInfoShown;
    int32_t unused[4] = {-1, -1, 0, 0};  // read from the file, not used
    DynamicString name;                   // read from the file, not used
};

struct SMaterial {
    DynamicString name;        // replacement material (empty in a decal)
    CMaterial* material = nullptr;  // held reference, null until loaded
    DynamicString targetName;  // model material replaced (unused in a decal)
};

class CCharacterInfoRule {
public:
    CCharacterInfoRule() = default;
    ~CCharacterInfoRule();

    // Reads type, targets and conditions; a count beyond the data is fatal.
    void loadBinary(CInStream& stream);
    void apply(CDeformableModelInstance* instance) const;
    // True when the condition list starts with a part and every part up to
    // its first negative index is shown.
    bool conditionHolds(const CDeformableModelInstance* instance) const;

    int32_t type = 0;
    int32_t targetCount = 0;
    int16_t* targets = nullptr;
    int16_t* conditions = nullptr;
    int32_t conditionCapacity = 0;

private:
    CCharacterInfoRule(const CCharacterInfoRule&) = delete;
    CCharacterInfoRule& operator=(const CCharacterInfoRule&) = delete;
};

class CCharacterInfoVariant {
public:
    CCharacterInfoVariant() = default;
    ~CCharacterInfoVariant() { freeMemory(); }

    // One variant record; a bad record version, a count beyond the data or
    // a decal that cannot be loaded is fatal.
    void loadBinary(CInStream& stream);
    // Loads the swap and decal materials; false on the first failure.
    bool cache(String& error, CStrList& warnings) const;
    bool setupModelInstance(CDeformableModelInstance* instance, String& error) const;
    const char* getVoiceName() const { return voiceName; }
    const char* getVoiceBone() const { return voiceBone; }
    bool hasLipsync() const { return !lipsyncName.isEmpty(); }
    void allocMemory(int partCount, int materialCount, int decalCount, int ruleCount);
    void freeMemory();

    Array<SPartInfo> parts;
    DynamicString modelName;
    DynamicString variantName;
    int32_t clothFlag = 0;
    DynamicString voiceName;
    DynamicString fifthString;  // read from the file, not used
    DynamicString voiceBone;
    DynamicString lipsyncName;
    // Reloaded by cache, which keeps one reference per record.
    mutable Array<SMaterial> materials;
    mutable Array<SMaterial> decals;
    Array<CCharacterInfoRule> rules;

private:
    CCharacterInfoVariant(const CCharacterInfoVariant&) = delete;
    CCharacterInfoVariant& operator=(const CCharacterInfoVariant&) = delete;
};

class CCharacterInfo {
public:
    CCharacterInfo() = default;
    ~CCharacterInfo() { freeMemory(); }

    // Reads a ".cib" body; false with the version message on a bad file or
    // variant version (or a variant count beyond the data).
    bool loadBinary(CInStream& stream, String& error);
    // Null past the end; a negative index picks a variant at random.
    CCharacterInfoVariant* getVariant(int index) const;
    // "random" (any case) picks at random, else the first variant of that
    // name ignoring case.
    CCharacterInfoVariant* getVariant(const char* name) const;
    bool setupVariantModelInstance(const CCharacterInfoVariant* variant, CDeformableModelInstance* instance,
                                   String& error) const;
    bool setupAnimations(const char** names, int count, String& error);
    const char* getName() const { return name; }
    int getVariantCount() const { return variantCount; }
    int getAnimationCount() const { return animationCount; }
    const int16_t* getAnimations() const { return animations; }
    void freeMemory();

    char name[kCharacterInfoNameSize] = {};
    int32_t variantCount = 0;
    CCharacterInfoVariant* variants = nullptr;
    int32_t animationCount = 0;
    int16_t* animations = nullptr;
    // Holders that keep the info through the manager's reset.
    int refCount = 0;

private:
    CCharacterInfo(const CCharacterInfo&) = delete;
    CCharacterInfo& operator=(const CCharacterInfo&) = delete;
};

class CCharacterInfoManager {
public:
    ~CCharacterInfoManager() { kill(); }

    static CCharacterInfo* getCharacterInfo(const char* name, const char** animationNames, int animationCount,
                                            String& error, CStrList& warnings);
    static void packageHandler__cib(int chunkIndex, const char* chunkName, CInStream& data);
    // Holders (actors) keep an info through reset while they hold it.
    static void addReference(CCharacterInfo* info);
    static void removeReference(CCharacterInfo* info);
    // Deletes every info no one holds, keeping the others in order.
    static void reset();
    // Deletes every info.
    static void kill();

    static CCharacterInfo* infoList[kCharacterInfoManagerSize];
    static int infoCount;
};

extern CCharacterInfoManager theCharacterInfoManager;

// The variant an actor asks for: gets the info of `file` (held through the
// manager's reset in heldInfo, which gives up an earlier info it held),
// takes a random variant when variantName is empty or "Random" (any case),
// else the named one, and caches it. False with the error appended:
// the manager's, "Error finding valid variant in cit file '%s'" or
// "Error finding variant '%s' in cit file '%s'", or the variant's cache.
bool selectCharacterVariant(const char* file, const char* variantName, CCharacterInfo*& heldInfo,
                            CCharacterInfoVariant*& variant, String& error, CStrList& warnings);

// Fills the framework's seams of the manager (chunk handler, reset, kill).
void installCharacterInfoServices();
void uninstallCharacterInfoServices();
