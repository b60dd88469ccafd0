// Blend tree nodes: registration, the node and tree records of skeleton
// files, caching of animation files and the node lifecycle.
#include "engine/anim/skeletal_animation.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/anim/skeletal_cache.h"
#include "engine/anim/skeleton.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream_binary.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_vm.h"

// File versions of the node classes.
int32_t CSkeletalAnimation::fileVersion = 3;
// These are plain constants, so they hold their values before the registry entries, which take
// their addresses, are constructed. Each number appears again as the version argument of the
// class's entry, so both must change together.
int32_t CSkeletalAnimationRaw::fileVersion = 1;
int32_t CSkeletalAnimationCrossfade::fileVersion = 1;
int32_t CSkeletalAnimationLayer::fileVersion = 2;
int32_t CSkeletalAnimationSingleFrame::fileVersion = 1;
int32_t CSkeletalAnimationOutput::fileVersion = 1;
int32_t CSkeletalAnimationLibraryOutput::fileVersion = 1;
int32_t CSkeletalAnimationHierarchyOutput::fileVersion = 1;
int32_t CSkeletalAnimationInstance::fileVersion = 1;
int32_t CSkeletalAnimationHierarchyInstance::fileVersion = 1;

namespace {

// Gives every class a creation function of the same signature, which its registry entry can keep
// as a plain pointer.
template <class T>
void* createNode()
{
    return new T();
}

}  // namespace

// Defines the registry entry and initClass for a node class that adds no properties of its own.
// The base and the layer class write both out by hand because they have properties to add.
#define SKELETAL_NODE_CLASS(Class, Base, Version)                                                                  \
    CEntityClassType Class::registryEntry(#Class, static_cast<CEntityClassType::RawCreateFunction>(createNode<Class>), \
                                          &Class::fileVersion, Version, &Base::registryEntry,                      \
                                          static_cast<int32_t>(sizeof(Class)), nullptr);                           \
    void Class::initClass(CEntityClassTypeRegistry* registry)                                                      \
    {                                                                                                              \
        registerNodeClass(registry, registryEntry, #Base);                                                         \
    }

namespace {

// The steps shared by every node class. A null registry skips only the registration; the
// properties and the script export are still done.
void registerNodeClass(CEntityClassTypeRegistry* registry, CEntityClassType& type, const char* baseName)
{
    if (registry)
        registry->registerEntityClassType(&type);
    type.inheritProperties();
    VeskoVirtualMachine::exportClass(type.name, baseName, -1);
}

}  // namespace

// The null stands where the other classes pass their creation function: no object is ever made of
// this base class itself, and a tree record that names it is refused on loading.
CEntityClassType CSkeletalAnimation::registryEntry("CSkeletalAnimation", nullptr, &CSkeletalAnimation::fileVersion, 3,
                                                   &CEntity::registryEntry,
                                                   static_cast<int32_t>(sizeof(CSkeletalAnimation)), nullptr);

// Each add pairs a label with the member it reaches through its offset. The two can differ:
// "enter-frame" is stored in entryFrame and "Loop" in nextAnimation, so renaming a member must
// leave the label alone.
void CSkeletalAnimation::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    registerNodeClass(registry, registryEntry, "CEntity");
    CEntityClassType& t = registryEntry;
    t.add(P::eDataType_String, "name", "name", ENTITY_MEMBER_OFFSET(CSkeletalAnimation, name), true, 4);
    t.add(P::eDataType_String, "filename", "filename", ENTITY_MEMBER_OFFSET(CSkeletalAnimation, filename), true, 4);
    t.add(P::eDataType_Float, "enter-tween-time", "entryTweenTime",
          ENTITY_MEMBER_OFFSET(CSkeletalAnimation, entryTweenTime), true, 4);
    t.add(P::eDataType_Float, "exit-tween-time", "exitTweenTime",
          ENTITY_MEMBER_OFFSET(CSkeletalAnimation, exitTweenTime), true, 4);
    t.add(P::eDataType_Float, "enter-frame", "entryFrame", ENTITY_MEMBER_OFFSET(CSkeletalAnimation, entryFrame), true,
          4);
    t.add(P::eDataType_Int, "Loop", "nextAnimation", ENTITY_MEMBER_OFFSET(CSkeletalAnimation, nextAnimation), true, 4);
    t.add(P::eDataType_Float, "fps", "fps", ENTITY_MEMBER_OFFSET(CSkeletalAnimation, fps), true, 4);
}

SKELETAL_NODE_CLASS(CSkeletalAnimationHierarchyOutput, CSkeletalAnimation, 1)
SKELETAL_NODE_CLASS(CSkeletalAnimationOutput, CSkeletalAnimation, 1)
SKELETAL_NODE_CLASS(CSkeletalAnimationRaw, CSkeletalAnimation, 1)
SKELETAL_NODE_CLASS(CSkeletalAnimationCrossfade, CSkeletalAnimation, 1)
SKELETAL_NODE_CLASS(CSkeletalAnimationSingleFrame, CSkeletalAnimation, 1)
SKELETAL_NODE_CLASS(CSkeletalAnimationLibraryOutput, CSkeletalAnimationOutput, 1)
SKELETAL_NODE_CLASS(CSkeletalAnimationInstance, CSkeletalAnimation, 1)
SKELETAL_NODE_CLASS(CSkeletalAnimationHierarchyInstance, CSkeletalAnimation, 1)

CEntityClassType CSkeletalAnimationLayer::registryEntry(
    "CSkeletalAnimationLayer", static_cast<CEntityClassType::RawCreateFunction>(createNode<CSkeletalAnimationLayer>),
    &CSkeletalAnimationLayer::fileVersion, 2, &CSkeletalAnimation::registryEntry,
    static_cast<int32_t>(sizeof(CSkeletalAnimationLayer)), nullptr);

// layerType is added after the shared steps. It decides how many inputs the node reports, so
// changing it changes the shape of the tree.
void CSkeletalAnimationLayer::initClass(CEntityClassTypeRegistry* registry)
{
    registerNodeClass(registry, registryEntry, "CSkeletalAnimation");
    registryEntry.add(CEntityProperty::eDataType_Int, "type", "layerType",
                      ENTITY_MEMBER_OFFSET(CSkeletalAnimationLayer, layerType), true, 4);
}

namespace {
bool animationClassesRegistered = false;
}  // namespace

// Safe to call repeatedly in the sense that only the first call since the last kill does any work.
void initAnimationSystemClasses()
{
    if (animationClassesRegistered)
        return;
    animationClassesRegistered = true;
    CEntityClassTypeRegistry* r = &gSkeletalBlendClassTypeRegistry;
    // Base classes come before the classes derived from them: CSkeletalAnimation is first, and
    // CSkeletalAnimationOutput precedes CSkeletalAnimationLibraryOutput. Keep that order when
    // adding a class, since each one inherits properties from its base.
    CSkeletalAnimation::initClass(r);
    CSkeletalAnimationHierarchyOutput::initClass(r);
    CSkeletalAnimationOutput::initClass(r);
    CSkeletalAnimationRaw::initClass(r);
    CSkeletalAnimationCrossfade::initClass(r);
    CSkeletalAnimationLayer::initClass(r);
    CSkeletalAnimationSingleFrame::initClass(r);
    CSkeletalAnimationLibraryOutput::initClass(r);
    CSkeletalAnimationInstance::initClass(r);
    CSkeletalAnimationHierarchyInstance::initClass(r);
}

void killAnimationSystemClasses()
{
    gSkeletalBlendClassTypeRegistry.unregisterAll();
    // Without this a later initAnimationSystemClasses would return at once and leave the registry
    // empty.
    animationClassesRegistered = false;
}

// ---------------------------------------------------------------------------
// CAnimationVarContext

void CAnimationVarContext::setValue(const SAnimationVarDef* def, float value)
{
    for (int i = 0; i < count; ++i)
        if (entries[i].def == def) {
            entries[i].value = value;
            return;
        }
    if (count < kMaxEntries)
        entries[count++] = {def, value};
}

// The nearest context that holds the variable wins, and the definition's own value is the last
// resort, so the result is not null for a valid def. The pointer leads into the entry itself and
// thus shows later changes made by setValue.
const float* CAnimationVarContext::getValue(const SAnimationVarDef* def) const
{
    for (const CAnimationVarContext* c = this; c; c = c->parent)
        for (int i = 0; i < c->count; ++i)
            if (c->entries[i].def == def)
                return &c->entries[i].value;
    return &def->value;
}

// Maps the minimum to 0 and the maximum to 1 without clamping. With a range of -90 to 90, a value
// of 45 gives 135 / 180 = 0.75. A definition whose limits are equal gives 0 instead of dividing by
// zero.
float CAnimationVarContext::getNormalizedValue(const SAnimationVarDef* def) const
{
    const float range = def->maximum - def->minimum;
    if (range == 0.0f)
        return 0.0f;
    return (*getValue(def) - def->minimum) / range;
}

// ---------------------------------------------------------------------------
// CSkeletalAnimation

CSkeletalAnimation::CSkeletalAnimation() : animationFile(nullptr), owner(nullptr), cachePass(0)
{
    // Nodes are never placed in a level.
    unregisterMe();
    // reset leaves the file, the owner and the pass number alone, which is why the initializer
    // list sets those.
    reset();
}

CSkeletalAnimation::~CSkeletalAnimation()
{
    // Taking itself off the owner's list keeps the tree from holding a dangling pointer. freeNodes
    // clears owner before deleting, so this runs only when a node is deleted on its own.
    if (owner && owner != this)
        owner->removeNode(this);
    freeMemory();
}

// Only sets the plain fields to their defaults and releases nothing; the file reference and the
// lists are left to freeMemory, which calls this last.
void CSkeletalAnimation::reset()
{
    flags = 0;
    frameCount = 0;
    boneCount = 0;
    name = "";
    filename = "";
    entryTweenTime = kDefaultTweenTime;
    entryTweenDefault = false;
    exitTweenTime = 0.0f;
    exitTweenDefault = false;
    entryFrame = 0.0f;
    nextAnimation = -3;
    fps = 30.0f;
}

// Gives back the node's file reference and empties its lists, after which the node can be loaded
// again. Clearing the pointer keeps a second call, such as the one from the destructor, from
// releasing the same reference twice.
void CSkeletalAnimation::freeMemory()
{
    if (animationFile)
        CSkeletalAnimationFileCache::removeReference(animationFile);
    animationFile = nullptr;
    eventLists.empty();
    ranges.n(0);
    inputIndices.n(0);
    reset();
}

// The node holds one reference for as long as animationFile points to the file. A null file
// detaches the current one and sets the frame count to 0.
void CSkeletalAnimation::attachFile(const CSkeleton* skeleton, CSkeletalAnimationFile* file)
{
    boneCount = skeleton->getBoneCount();
    // The new reference is taken before the old one is dropped. When both are the same file, the
    // reverse order could release its last reference while it is still needed.
    if (file)
        CSkeletalAnimationFileCache::addReference(file);
    if (animationFile)
        CSkeletalAnimationFileCache::removeReference(animationFile);
    animationFile = file;
    frameCount = file ? file->frameCount : 0;
}

float CSkeletalAnimation::getEndFrame() const
{
    // In floats: a damaged frame count may sit at the end of the int range.
    const float last = float(frameCount) - 1.0f;
    if (flags & eSkeletalAnimFlag_FrozenFrame)
        return last;
    return last - exitTweenTime * fps;
}

bool CSkeletalAnimation::cacheSoundsAndEffects(String& error, CStrList& warnings)
{
    return eventLists.cacheSoundsAndEffects(error, warnings);
}

FastString CSkeletalAnimation::getRawFileName(const CSkeleton*) const
{
    // The name is passed as an argument, not as the format, so a percent sign in it stays plain
    // text.
    return FastString("%s", static_cast<const char*>(filename));
}

// The flag takes effect at the next caching: a raw node that has it uses its file only if the
// cache already holds it.
void CSkeletalAnimation::setManualCacheFlag(bool on)
{
    if (on)
        flags |= eSkeletalAnimFlag_ManualCache;
    else
        flags &= ~uint32_t(eSkeletalAnimFlag_ManualCache);
}

namespace {

// One caching pass lasts from the outermost caching call to its return;
// within it every node is cached once.
uint32_t gCachePass = 0;
// Counts the nested caching calls; a new pass begins only when it leaves 0.
int gCacheDepth = 0;

struct SCachePassScope {
    SCachePassScope()
    {
        // The first scope raises the depth from 0 to 1 and starts a new pass; nested ones see a
        // depth above 0 and share it. The second increment skips 0 when the counter wraps, because
        // 0 is the cachePass of a node that was never cached.
        if (gCacheDepth++ == 0 && ++gCachePass == 0)
            ++gCachePass;
    }
    // Being a destructor, this also runs on the early returns after a failure, so the next outer
    // call starts a fresh pass.
    ~SCachePassScope() { --gCacheDepth; }
};

}  // namespace

// Like cacheAnimations, returns true on failure and false on success. All recursive caching goes
// through here, so a node shared by several others does its work once per pass.
bool CSkeletalAnimation::cacheAnimationsOnce(const CSkeleton* skeleton, String& error, CStrList& warnings)
{
    SCachePassScope scope;
    // A visit that failed ends the whole pass, so a node seen before succeeded.
    if (cachePass == gCachePass)
        return false;
    // The mark is set before the work, so a node reached again while it is still being cached
    // returns at once instead of recursing without end.
    cachePass = gCachePass;
    return cacheAnimations(skeleton, error, warnings);
}

// The default for nodes that combine others: the inputs are cached first, because the node takes
// its length from the first of them. Empty inputs are skipped, and the first failure ends the
// walk.
bool CSkeletalAnimation::cacheAnimations(const CSkeleton* skeleton, String& error, CStrList& warnings)
{
    const int count = getAnimationInputCount();
    for (int i = 0; i < count; ++i) {
        CSkeletalAnimation* input = getAnimationInput(i);
        if (input && input->cacheAnimationsOnce(skeleton, error, warnings))
            return true;
    }
    // Without a first input, the frame count read from the skeleton file stays.
    if (count > 0 && getAnimationInput(0))
        frameCount = getAnimationInput(0)->frameCount;
    return false;
}

// Adds this node's sizes to the caller's totals, so the caller must hand in a cleared record
// before the first node.
void CSkeletalAnimation::getStats(SAnimationStats* stats) const
{
    if (animationFile) {
        SSkeletalAnimationFileStats file = {0, 0, 0};  // the file adds its keys to what it is given
        animationFile->getStats(&file);
        stats->animationFileOverhead += file.overheadBytes;
        stats->keyCount += file.keyCount;
        stats->keyDataBytes += file.keyDataBytes;
    }
    // The length spans the gaps between frames, hence the minus one: 31 frames at 30 fps last 1
    // second. An fps of 0 gives 0 instead of a division by zero.
    stats->lengthSeconds = fps != 0.0f ? float(frameCount - 1) / fps : 0.0f;
    // Counts the object itself, both strings with their terminators and the entries of the range
    // and event lists.
    stats->treeMemoryBytes += getClassType()->objectSize + int(std::strlen(static_cast<const char*>(filename))) + 1 + int(std::strlen(static_cast<const char*>(name))) + 1 +
                              ranges.n() * int(sizeof(SAnimationRange)) +
                              eventLists.events.n() * int(sizeof(SAnimationEvent)) +
                              eventLists.soundData.n() * int(sizeof(SAnimationSoundEventData)) +
                              eventLists.effectData.n() * int(sizeof(SAnimationEffectEventData));
}

namespace {

// The name given as the reader in the fatal messages below.
const char* const kNodeReader = "CSkeletalAnimation::loadStreamBinary";

template <class T>
T readNodeField(CInStream& stream, const CSkeleton* skeleton)
{
    // The value starts zeroed, and a short read is fatal, so callers use the result without
    // checking it.
    T value = T();
    if (!readBinary(stream, &value))
        GTFO("%s - skeleton %s ends early", kNodeReader, skeleton->getName());
    return value;
}

// A negative time in the file asks for the default: -1 gives kDefaultTweenTime with isDefault set.
// A 0 is a real value, a change without a tween, and leaves isDefault false.
float readTween(CInStream& stream, const CSkeleton* skeleton, bool& isDefault)
{
    const float v = readNodeField<float>(stream, skeleton);
    isDefault = v < 0.0f;
    return isDefault ? CSkeletalAnimation::kDefaultTweenTime : v;
}

}  // namespace

// The order of the reads is the file format, so a field added here shifts everything after it and
// needs a new file version. A derived class calls this first and then reads its own fields from
// where it stops.
void CSkeletalAnimation::loadStreamBinary(CInStream& stream, CSkeleton* skeleton)
{
    freeMemory();
    const CEntityClassType* type = getClassType();
    // The record starts with its class hash, which catches a stream that is out of step before any
    // field is taken from it.
    if (readNodeField<int32_t>(stream, skeleton) != type->nameHash)
        GTFO("Hash code mismatch in skeleton %s", skeleton->getName());
    // The version must match exactly; a record of an older version is refused, not converted.
    if (readNodeField<int32_t>(stream, skeleton) != type->latestFileVersion)
        GTFO("File version mismatch in skeleton %s", skeleton->getName());
    name.readBinary(stream, kSkeletalAnimationNameSize);
    filename.readBinary(stream, kSkeletalAnimationFileNameSize);
    fps = readNodeField<float>(stream, skeleton);
    // A provisional count: caching replaces it with the length of the file or of the first input.
    frameCount = readNodeField<int32_t>(stream, skeleton);
    entryTweenTime = readTween(stream, skeleton, entryTweenDefault);
    exitTweenTime = readTween(stream, skeleton, exitTweenDefault);
    entryFrame = readNodeField<float>(stream, skeleton);
    nextAnimation = readNodeField<int32_t>(stream, skeleton);
    flags = readNodeField<uint32_t>(stream, skeleton);
    // The bone count comes from the skeleton, not from the record.
    boneCount = skeleton->getBoneCount();

    // The name is handed on, so it has to be read before the events.
    eventLists.loadBinary(stream, static_cast<const char*>(name), skeleton);

    // The list grows one entry at a time, and every entry reads from the stream, so an exaggerated
    // count ends in the fatal short read and not in one huge allocation. A count of 0 or less adds
    // no ranges.
    const int rangeCount = readNodeField<int32_t>(stream, skeleton);
    for (int i = 0; i < rangeCount; ++i) {
        const int value = readNodeField<int32_t>(stream, skeleton);
        ranges.n(ranges.n() + 1);
        SAnimationRange& range = ranges[ranges.n() - 1];
        // The file stores a value, not an index; the skeleton turns it into the definition the
        // range points to.
        range.def = skeleton->getRangeDefByValue(value);
        range.startFrame = readNodeField<float>(stream, skeleton);
        range.endFrame = readNodeField<float>(stream, skeleton);
        range.userData.loadBinary(stream);
    }

    // Indices are kept until the whole tree is read; growing one entry at a
    // time means a count larger than the file ends in the short-read report.
    const int inputCount = readNodeField<int32_t>(stream, skeleton);
    for (int i = 0; i < inputCount; ++i)
        *inputIndices.add() = readNodeField<int32_t>(stream, skeleton);
    readVariables(stream, skeleton);
}

// Every index is read and checked although only the first variable is kept: the reads have to
// bring the stream to the next field. With indices 4, 7 and 2 the node gets variable 4.
void CSkeletalAnimation::readVariables(CInStream& stream, CSkeleton* skeleton)
{
    const int count = readNodeField<int32_t>(stream, skeleton);
    const SAnimationVarDef* first = nullptr;
    for (int i = 0; i < count; ++i) {
        const int index = readNodeField<int32_t>(stream, skeleton);
        if (index < 0 || index >= skeleton->getVariableDefinitionCount())
            GTFO("%s - node '%s' of skeleton %s names variable %d, outside the skeleton's %d variables", kNodeReader,
                 static_cast<const char*>(name), skeleton->getName(), index, skeleton->getVariableDefinitionCount());
        if (i == 0)
            first = skeleton->getVariableDefByIndex(index);
    }
    // A count of 0 leaves the node's variable as it was.
    if (count > 0)
        initVariableInputList(1, &first);
}

void CSkeletalAnimationLayer::loadStreamBinary(CInStream& stream, CSkeleton* skeleton)
{
    // The layer type follows the whole base record. The tree links its inputs only after reading
    // every node, so the type is known by the time the number of inputs depends on it.
    CSkeletalAnimation::loadStreamBinary(stream, skeleton);
    layerType = readNodeField<int32_t>(stream, skeleton);
}

// ---------------------------------------------------------------------------
// Input lists

namespace {

// Nodes use only the first variable of their list.
const SAnimationVarDef* firstVariable(int count, const SAnimationVarDef** vars)
{
    // An empty or missing list gives null, which clears the node's variable.
    return count > 0 && vars ? vars[0] : nullptr;
}

}  // namespace

CSkeletalAnimationCrossfade::~CSkeletalAnimationCrossfade()
{
    // Only the array of pointers belongs to this node; the input nodes themselves are deleted by
    // their tree.
    delete[] inputs;
}

// Makes the slots and fills them from the list. The tree loader passes a null list, which gives
// empty slots that it then fills through setAnimationInput. A negative count is treated as 0.
void CSkeletalAnimationCrossfade::initAnimationInputList(int count, CSkeletalAnimation** list)
{
    delete[] inputs;
    inputs = nullptr;
    inputCount = count > 0 ? count : 0;
    if (inputCount > 0) {
        inputs = new CSkeletalAnimation*[inputCount];
        for (int i = 0; i < inputCount; ++i)
            inputs[i] = list ? list[i] : nullptr;
    }
}

// An index outside the slots gives null, which callers treat like an empty input.
CSkeletalAnimation* CSkeletalAnimationCrossfade::getAnimationInput(int i) const
{
    return i >= 0 && i < inputCount ? inputs[i] : nullptr;
}

// Never adds slots: an index beyond the count given to initAnimationInputList is ignored.
void CSkeletalAnimationCrossfade::setAnimationInput(int i, CSkeletalAnimation* node)
{
    if (i >= 0 && i < inputCount)
        inputs[i] = node;
}

void CSkeletalAnimationCrossfade::initVariableInputList(int count, const SAnimationVarDef** vars)
{
    variable = firstVariable(count, vars);
}

// Type 0 uses only the base and the layer; every other type also has a reference as its third
// input.
int CSkeletalAnimationLayer::getAnimationInputCount() const
{
    return layerType == 0 ? 2 : 3;
}

CSkeletalAnimation* CSkeletalAnimationLayer::getAnimationInput(int i) const
{
    switch (i) {
    case 0: return base;
    case 1: return layer;
    // A reference may be stored even for type 0, but it is hidden here so that the answer agrees
    // with the input count.
    case 2: return layerType == 0 ? nullptr : reference;
    default: return nullptr;
    }
}

void CSkeletalAnimationLayer::initAnimationInputList(int count, CSkeletalAnimation** list)
{
    // All three slots are written each time, so those beyond count are cleared and no input of an
    // earlier list remains.
    for (int i = 0; i < 3; ++i)
        setAnimationInput(i, list && i < count ? list[i] : nullptr);
}

// The reference is stored whatever the layer type; other indices are ignored.
void CSkeletalAnimationLayer::setAnimationInput(int i, CSkeletalAnimation* node)
{
    if (i == 0)
        base = node;
    else if (i == 1)
        layer = node;
    else if (i == 2)
        reference = node;
}

void CSkeletalAnimationLayer::initVariableInputList(int count, const SAnimationVarDef** vars)
{
    variable = firstVariable(count, vars);
}

// Nodes of one input keep the first entry of the list.
#define SINGLE_INPUT_LIST(Class)                                                  \
    void Class::initAnimationInputList(int count, CSkeletalAnimation** list)      \
    {                                                                             \
        inputCount = count > 0 ? 1 : 0;                                           \
        input = list && count > 0 ? list[0] : nullptr;                            \
    }                                                                             \
    void Class::setAnimationInput(int i, CSkeletalAnimation* node)                \
    {                                                                             \
        if (i == 0)                                                               \
            input = node;                                                         \
    }

// With a null list and a count above 0, the node reports one input that stays empty until
// setAnimationInput fills it, just as the crossfade does.
SINGLE_INPUT_LIST(CSkeletalAnimationSingleFrame)
SINGLE_INPUT_LIST(CSkeletalAnimationOutput)

void CSkeletalAnimationSingleFrame::initVariableInputList(int count, const SAnimationVarDef** vars)
{
    variable = firstVariable(count, vars);
}

// ---------------------------------------------------------------------------
// Trees

CSkeletalAnimationHierarchyOutput::CSkeletalAnimationHierarchyOutput()
{
    name = "Unnamed State";
}

CSkeletalAnimationHierarchyOutput::~CSkeletalAnimationHierarchyOutput()
{
    // The nodes have to go while the list still exists; the list's own destructor would not delete
    // what its pointers lead to.
    freeNodes();
}

void CSkeletalAnimationHierarchyOutput::freeNodes()
{
    // Each node's destructor takes it off the list, so delete from the end.
    while (nodes.n() > 0) {
        CSkeletalAnimation* node = nodes[nodes.n() - 1];
        nodes.n(nodes.n() - 1);
        // The slot is already gone and owner is cleared here, so the node's destructor does not
        // call removeNode while the list is being taken down.
        node->owner = nullptr;
        delete node;
    }
    outputNode = nullptr;
}

// Takes the node off the list without deleting it; the nodes behind it move up and keep their
// order.
void CSkeletalAnimationHierarchyOutput::removeNode(CSkeletalAnimation* node)
{
    for (int i = 0; i < nodes.n(); ++i)
        if (nodes[i] == node) {
            for (int j = i + 1; j < nodes.n(); ++j)
                nodes[j - 1] = nodes[j];
            nodes.n(nodes.n() - 1);
            break;
        }
    // The output must not go on pointing to a node that has left the tree.
    if (outputNode == node)
        outputNode = nullptr;
}

// Works in four steps: read all node records, turn their input indices into pointers, refuse loops
// and oversized trees, then pick the output node. The links have to wait for the last record
// because a node may name one that comes later in the file.
void CSkeletalAnimationHierarchyOutput::loadStreamBinary(CInStream& stream, CSkeleton* skeleton)
{
    // The old nodes are deleted first, so loading into a used tree neither leaks them nor mixes
    // them with the new ones.
    freeNodes();
    CSkeletalAnimation::loadStreamBinary(stream, skeleton);
    const int count = readNodeField<int32_t>(stream, skeleton);
    for (int i = 0; i < count; ++i) {
        const int32_t hash = readNodeField<int32_t>(stream, skeleton);
        // The hash selects the class to create, so a node class must be registered by
        // initAnimationSystemClasses before any skeleton is loaded.
        const CEntityClassType* type = gSkeletalBlendClassTypeRegistry.findByHash(hash);
        // The abstract base class has no objects, so its hash is no node.
        if (!type || type->isAbstract())
            GTFO("Error loading skeleton %s, Unknown class hash %x", skeleton->getName(), hash);
        CEntity* entity = type->createObject();
        if (!entity)
            GTFO("Out of memory allocating animation %s for skeleton %s", type->name, skeleton->getName());
        // The cast relies on this registry holding only classes derived from CSkeletalAnimation,
        // as initAnimationSystemClasses fills it.
        CSkeletalAnimation* node = static_cast<CSkeletalAnimation*>(entity);
        // From here on the tree owns the node, and freeNodes deletes it.
        node->owner = this;
        *nodes.add() = node;
        // The node record repeats the class hash, which the node checks.
        node->loadStreamBinary(stream, skeleton);
    }
    for (int i = 0; i < nodes.n(); ++i) {
        CSkeletalAnimation* node = nodes[i];
        const int inputs = node->inputIndices.n();
        // Makes room for the inputs first; a crossfade ignores setAnimationInput for slots it does
        // not have.
        node->initAnimationInputList(inputs, nullptr);
        for (int k = 0; k < inputs; ++k) {
            const int index = node->inputIndices[k];
            // Indices count the nodes of this tree, so with 5 nodes 0 to 4 are valid.
            if (index < 0 || index >= nodes.n())
                GTFO("%s - node '%s' of tree '%s' in skeleton %s names input node %d, outside the tree's %d nodes",
                     kNodeReader, static_cast<const char*>(node->name), static_cast<const char*>(name), skeleton->getName(), index, nodes.n());
            node->setAnimationInput(k, nodes[index]);
        }
        // The indices only served to build the links and are dropped now.
        node->inputIndices.n(0);
    }
    // Needs the finished links, and must pass before anything caches or evaluates the tree, since
    // both follow the inputs recursively.
    refuseInputCycles(skeleton);
    const int output = readNodeField<int32_t>(stream, skeleton);
    // An index of -1 means the tree has no output node; anything lower is refused like an index
    // that is too high.
    if (output < -1 || output >= nodes.n())
        GTFO("%s - tree '%s' in skeleton %s names output node %d, outside the tree's %d nodes", kNodeReader,
             static_cast<const char*>(name), skeleton->getName(), output, nodes.n());
    outputNode = output >= 0 ? nodes[output] : nullptr;
}

namespace {

// Pairs a node with its place in the tree, so that an input pointer can be turned back into an
// index.
struct SNodeAddress {
    const CSkeletalAnimation* node;
    int index;
};

bool addressLess(const SNodeAddress& a, const SNodeAddress& b)
{
    // std::less gives a total order over pointers to separate objects, which the plain < operator
    // does not promise.
    return std::less<const CSkeletalAnimation*>()(a.node, b.node);
}

// Index of a node of the tree by its address, -1 when it is not in the tree.
int nodeIndex(const Array<SNodeAddress>& byAddress, const CSkeletalAnimation* node)
{
    // A binary search, so the array must be sorted with addressLess. A null input is not found and
    // gives -1, like a node from elsewhere.
    int lo = 0;
    int hi = byAddress.n() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (byAddress[mid].node == node)
            return byAddress[mid].index;
        if (std::less<const CSkeletalAnimation*>()(byAddress[mid].node, node))
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// One level of the walk: the node and the input to look at next, which is where the walk resumes
// once a deeper node is done.
struct SWalkStep {
    int index;
    int nextInput;
};

// Longest chain of inputs a tree may hold: evaluating and caching a tree
// recurse once per link, so a longer chain (only a damaged file has one)
// would overflow the stack.
const int kMaxInputChain = 1000;
// Most node visits one evaluation of a node may take, counting an input
// shared by several nodes once per node that uses it: a damaged file that
// shares inputs level after level would take exponential time per pose.
const int kMaxInputVisits = 10000;

enum EInputWalk { eInputWalk_Ok, eInputWalk_Loop, eInputWalk_TooDeep, eInputWalk_TooWide };

// Depth-first walk over input links from one node; state 1 on the current
// path, 2 done; `chain` of a done node is the longest chain of inputs from
// it and `visits` the nodes one evaluation of it visits (both counting
// itself). The path is kept in an array rather than on the
// call stack, so a long chain of nodes costs memory, not stack.
EInputWalk inputsLoop(int start, const Array<CSkeletalAnimation*>& nodes, const Array<SNodeAddress>& byAddress,
                      Array<uint8_t>& state, Array<int>& chain, Array<int>& visits, Array<SWalkStep>& path)
{
    // A walk from an earlier start has already finished this node, so its chain and visits are
    // final.
    if (state[start] != 0)
        return eInputWalk_Ok;
    path.n(0);
    state[start] = 1;
    *path.add() = {start, 0};
    while (path.n() > 0) {
        // This reference is valid only until path grows, because adding a step may move the array;
        // nothing uses it after the add at the end of the loop.
        SWalkStep& top = path[path.n() - 1];
        const CSkeletalAnimation* node = nodes[top.index];
        // All inputs are done at this point, so their totals can be added up. If A uses B for both
        // its inputs and B has none, B gets chain 1 and 1 visit, and A gets chain 2 and 1 + 1 + 1
        // = 3 visits.
        if (top.nextInput >= node->getAnimationInputCount()) {
            int longest = 0;
            int visited = 1;
            for (int k = 0; k < node->getAnimationInputCount(); ++k) {
                const int input = nodeIndex(byAddress, node->getAnimationInput(k));
                if (input < 0)
                    continue;
                if (chain[input] > longest)
                    longest = chain[input];
                // Each term is at most kMaxInputVisits: no overflow.
                visited += visits[input];
                // Testing after every addition keeps the sum below twice the limit. When each node
                // uses the next one for both inputs, the visits go 1, 3, 7 and so on; the
                // thirteenth node has 8191 and passes, the fourteenth has 16383 and is refused.
                if (visited > kMaxInputVisits)
                    return eInputWalk_TooWide;
            }
            chain[top.index] = longest + 1;
            visits[top.index] = visited;
            // A chain of exactly 1000 nodes is still accepted.
            if (chain[top.index] > kMaxInputChain)
                return eInputWalk_TooDeep;
            state[top.index] = 2;
            path.n(path.n() - 1);
            continue;
        }
        // The position moves on before the input is entered, so on return the walk continues with
        // the following one. Empty inputs and finished nodes need no visit.
        const int input = nodeIndex(byAddress, node->getAnimationInput(top.nextInput++));
        if (input < 0 || state[input] == 2)
            continue;
        // State 1 means the input is still on the current path, so following it would lead back to
        // this node.
        if (state[input] == 1)
            return eInputWalk_Loop;
        state[input] = 1;
        *path.add() = {input, 0};
    }
    return eInputWalk_Ok;
}

}  // namespace

// A node that is its own input, directly or through others, would never
// finish a pose; such a tree is refused.
void CSkeletalAnimationHierarchyOutput::refuseInputCycles(const CSkeleton* skeleton) const
{
    Array<uint8_t> state;
    Array<SNodeAddress> byAddress;
    Array<int> chain;
    Array<int> visits;
    Array<SWalkStep> path;
    state.n(nodes.n());
    chain.n(nodes.n());
    visits.n(nodes.n());
    byAddress.n(nodes.n());
    for (int i = 0; i < nodes.n(); ++i) {
        state[i] = 0;
        chain[i] = 0;
        visits[i] = 0;
        byAddress[i] = {nodes[i], i};
    }
    // Sorted once by address, the array lets every input be looked up without scanning all nodes.
    std::sort(byAddress.buffer, byAddress.buffer + byAddress.n(), addressLess);
    // Every node serves as a start because caching visits all of them, including those the output
    // does not reach. The state is shared between the walks, so each node is expanded only once in
    // total.
    for (int i = 0; i < nodes.n(); ++i) {
        const EInputWalk walk = inputsLoop(i, nodes, byAddress, state, chain, visits, path);
        if (walk == eInputWalk_Loop)
            GTFO("%s - tree '%s' in skeleton %s links node '%s' into a loop of inputs", kNodeReader,
                 static_cast<const char*>(name), skeleton->getName(), static_cast<const char*>(nodes[i]->name));
        if (walk == eInputWalk_TooDeep)
            GTFO("%s - tree '%s' in skeleton %s chains more than %d nodes of inputs from node '%s'", kNodeReader,
                 static_cast<const char*>(name), skeleton->getName(), kMaxInputChain,
                 static_cast<const char*>(nodes[i]->name));
        if (walk == eInputWalk_TooWide)
            GTFO("%s - tree '%s' in skeleton %s shares inputs so that node '%s' would visit more than %d nodes",
                 kNodeReader, static_cast<const char*>(name), skeleton->getName(),
                 static_cast<const char*>(nodes[i]->name), kMaxInputVisits);
    }
}

// Caches every node of the list, not just those that feed the output, and stops at the first
// failure. The scope opens a pass of its own when this is called directly and joins the running
// one otherwise.
bool CSkeletalAnimationHierarchyOutput::cacheAnimations(const CSkeleton* skeleton, String& error,
                                                        CStrList& warnings)
{
    SCachePassScope scope;
    for (int i = 0; i < nodes.n(); ++i)
        if (nodes[i]->cacheAnimationsOnce(skeleton, error, warnings))
            return true;
    // Read only after the loop, when the output node has its final length. A tree without an
    // output has 0 frames.
    frameCount = outputNode ? outputNode->frameCount : 0;
    return false;
}

void CSkeletalAnimationHierarchyOutput::getStats(SAnimationStats* stats) const
{
    // Only the nodes are counted; the tree adds nothing for itself.
    for (int i = 0; i < nodes.n(); ++i)
        nodes[i]->getStats(stats);
}

void CSkeletalAnimationHierarchyOutput::notifyAnimationFileCached(const CSkeleton* skeleton,
                                                                  CSkeletalAnimationFile* file)
{
    bool attached = false;
    for (int i = 0; i < nodes.n(); ++i)
        if (!nodes[i]->animationFile && !__zel_stricmp(static_cast<const char*>(nodes[i]->filename), file->getName())) {
            // Only nodes still without a file get here, so an attached file is never replaced. The
            // names are compared without regard to case.
            nodes[i]->attachFile(skeleton, file);
            attached = true;
        }
    if (!attached)
        return;
    // The nodes above a new file take its frame count as caching gives it
    // them (each from its first input), so the tree plays the file's length.
    for (int pass = 0; pass < nodes.n(); ++pass) {
        // Each pass carries the new length at least one link further. With the nodes stored as
        // output, layer, raw, the first pass updates the layer, the second the output, and the
        // third finds nothing to change. As inputs form no loop, as many passes as there are nodes
        // are enough.
        bool changed = false;
        for (int i = 0; i < nodes.n(); ++i) {
            CSkeletalAnimation* node = nodes[i];
            CSkeletalAnimation* first = node->getAnimationInputCount() > 0 ? node->getAnimationInput(0) : nullptr;
            if (first && node->frameCount != first->frameCount) {
                node->frameCount = first->frameCount;
                changed = true;
            }
        }
        if (!changed)
            break;
    }
    // The tree's own length follows last, once its output node has settled.
    frameCount = outputNode ? outputNode->frameCount : 0;
}

bool CSkeletalAnimationRaw::cacheAnimations(const CSkeleton* skeleton, String& error, CStrList& warnings)
{
    // A manually cached node never loads its file. When the cache does not hold it yet, the node
    // stays without one and no warning is given; notifyAnimationFileCached can attach it later.
    if (flags & eSkeletalAnimFlag_ManualCache) {
        CSkeletalAnimationFile* file = CSkeletalAnimationFileCache::findByName(static_cast<const char*>(filename));
        if (file)
            attachFile(skeleton, file);
        return false;
    }
    FastString why;
    CSkeletalAnimationFile* file = CSkeletalAnimationFileCache::load(static_cast<const char*>(filename), why, warnings);
    // Also called with a null file after a failed load, which detaches the old file and sets the
    // frame count to 0. On success the node takes its own reference before the one from load is
    // given back, so the file stays in use throughout.
    attachFile(skeleton, file);
    if (file)
        CSkeletalAnimationFileCache::removeReference(file);  // the load's own reference
    else
        warnings.add(FastString("**WARNING** Unable to cache animation file %s in skeleton %s.  %s\n",
                                static_cast<const char*>(filename), skeleton->getName(), static_cast<const char*>(why)));
    // A file that cannot be loaded is only a warning; returning true would stop the caching of the
    // whole tree.
    return false;
}

bool CSkeletalAnimationInstance::cacheAnimations(const CSkeleton* skeleton, String& error, CStrList& warnings)
{
    // An instance without a target counts as a failure and ends the pass.
    if (!target)
        return true;
    CSkeletalAnimationHierarchyOutput* tree = target->libraryTree;
    // Going through cacheAnimationsOnce means that a library tree used by many instances is cached
    // once per pass, and that one reached again from inside itself does not recurse.
    if (tree && tree->cacheAnimationsOnce(skeleton, error, warnings))
        return true;
    // Copied after the library tree has been cached, since caching can change frame counts.
    frameCount = target->frameCount;
    return false;
}

void CSkeletalAnimationInstance::getStats(SAnimationStats* stats) const
{
    // Reports the figures of the library tree in place of the instance's own; without a target or
    // a tree it adds nothing.
    if (target && target->libraryTree)
        target->libraryTree->getStats(stats);
}

// Passes the flag on to the named nodes of the target tree and leaves the instance's own flags
// alone. Nodes without a name are skipped.
void CSkeletalAnimationHierarchyInstance::setManualCacheFlag(bool on)
{
    if (!targetTree)
        return;
    for (int i = 0; i < targetTree->nodes.n(); ++i)
        if (!targetTree->nodes[i]->name.isEmpty())
            targetTree->nodes[i]->setManualCacheFlag(on);
}

// The instance takes the name of its tree; a null tree clears both the link and the name.
void CSkeletalAnimationHierarchyInstance::setHierarchy(CSkeletalAnimationHierarchyOutput* tree)
{
    targetTree = tree;
    name = "";
    if (tree)
        name = tree->name;
}
