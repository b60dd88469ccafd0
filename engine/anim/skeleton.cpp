// CSkeleton: construction, the skeleton and transition file readers, the
// lookups and the bone matrices of a pose.
#include "engine/anim/skeleton.h"

#include "engine/anim/skeletal_animation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/dosio.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream_binary.h"
#include "engine/file/qmstream_file.h"
#include "engine/game/asset_build_deps.h"
#include "engine/platform/gtfo.h"

// Reads skeleton files into a bone table, ranges, variables and two lists of animation trees,
// answers lookups on them and turns poses into bone matrices. load opens the files;
// loadStreamBinary reads the fields in file order, validates the bones before they are used as
// indices, then has the trees read and linked by postLoadResolveReferences. That step connects
// instance nodes to the trees they name and cuts loops, so evaluation can follow the links without
// end checks. For a pose, getPoseFrame passes the request to one output tree, and
// computeMatricesForPose combines the bones from parent to child.
CEntityClassTypeRegistry gSkeletalBlendClassTypeRegistry(kSkeletalBlendClassCapacity);
const char* CSkeleton::defaultBaseExportPath = "animations";

namespace {

// Bytes of the local matrix borrowed from the scratch stack.
const int kLocalMatrixScratchBytes = 64;

// The next little-endian value of a skeleton or transition file; a file
// that ends early is fatal.
template <class T>
T readField(CInStream& stream, const char* reader, const char* name)
{
    T value = T();
    if (!readBinary(stream, &value))
        GTFO("%s - '%s' ends early", reader, name ? name : "");
    return value;
}

const char* const kSkbReader = "CSkeleton::loadStreamBinary";
const char* const kAtbReader = "CSkeleton::loadStreamBinary_ATB";

void readBytes(CInStream& stream, void* out, int count, const char* reader, const char* name)
{
    // A partial read counts as a failure too, so callers may use the whole buffer afterwards.
    if (stream.read(out, count) != count)
        GTFO("%s - '%s' ends early", reader, name ? name : "");
}

// A name field of `size` bytes whose last byte counts as zero.
void readNameField(CInStream& stream, char* out, int size, const char* name)
{
    readBytes(stream, out, size, kSkbReader, name);
    // A field filled to its last byte loses that character instead of running on into the memory
    // behind it.
    out[size - 1] = 0;
}

void readMatrix(CInStream& stream, CMatrix& m, const char* name)
{
    // Nine floats, row by row; swapping the loops would transpose every orientation.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = readField<float>(stream, kSkbReader, name);
}

void copyName(char* out, const char* name, const char* extension)
{
    // The destination must have 128 bytes, the last of them for the terminator. A null extension
    // keeps the name's own.
    std::strncpy(out, name ? name : "", 127);
    out[127] = 0;
    if (extension)
        changeExtension(out, extension);
}

bool matchupLess(const SBoneMatchup& a, const SBoneMatchup& b)
{
    // Compares the hash alone, so bones with equal hashes count as equal and the stable sort keeps
    // them in bone order.
    return a.nameHash < b.nameHash;
}

}  // namespace

// ---------------------------------------------------------------------------

CAnimTransitionNode& CAnimTransitionNode::operator=(const CAnimTransitionNode& other)
{
    if (this == &other)
        return *this;
    name = other.name;
    values[0] = other.values[0];
    values[1] = other.values[1];
    // The children are assigned through this same operator, so the copy is deep and ends at nodes
    // without children.
    children.n(other.children.n());
    for (int i = 0; i < children.n(); ++i)
        children[i] = other.children[i];
    return *this;
}

// Bone index -1 stands for "no such bone", here and in the file.
CSkeleton::CSkeleton() : boneCount(0), headBone(-1), eyeBone1(-1), eyeBone2(-1)
{
    name[0] = 0;
    std::memset(bones, 0, sizeof bones);
    std::memset(boneMatchup, 0, sizeof boneMatchup);
    std::memset(mirroredBoneMatchup, 0, sizeof mirroredBoneMatchup);
}

CSkeleton::~CSkeleton()
{
    freeMemory();
    // freeMemory does not touch the transitions, which come from a separate file, so they are
    // released here.
    transitions.n(0);
}

// Brings the skeleton back to the empty state, both for destruction and before a new file is read.
// The bone records keep their old bytes, but a boneCount of zero puts them out of reach of the
// loops.
void CSkeleton::freeMemory()
{
    rangeDefs.n(0);
    freeAnimationList();
    boneCount = 0;
    name[0] = 0;
    variableDefs.n(0);
    headBone = eyeBone1 = eyeBone2 = -1;
}

void CSkeleton::freeAnimationList()
{
    // The lists own their trees through plain pointers, so each tree is deleted before the lists
    // are emptied.
    for (int i = 0; i < animationOutputs.n(); ++i)
        delete animationOutputs[i];
    for (int i = 0; i < animationLibrary.n(); ++i)
        delete animationLibrary[i];
    animationOutputs.n(0);
    animationLibrary.n(0);
}

// True means that bone data was read, be it the requested file's or the placeholder's. A missing
// transition file leaves its reason in `error` while the result stays true, so callers must go by
// the result and not by the text.
bool CSkeleton::load(const char* requested, String& error, CStrList& warnings)
{
    char fileName[kMaxPathLength];
    std::strncpy(fileName, requested ? requested : "", sizeof fileName - 1);
    fileName[sizeof fileName - 1] = 0;
    // "hero.skl" opens "hero.skb" here and "hero.atb" further down.
    changeExtension(fileName, ".skb");

    CInStreamFile stream;
    if (!stream.open(kSkeletonDirectory, fileName, eFileMode_Binary)) {
        if (!stream.open(kSkeletonDirectory, kPlaceholderSkeleton, eFileMode_Binary)) {
            error.printf("Can't open '%s\\%s'", kSkeletonDirectory, fileName);
            return false;
        }
        REDTEXT(DEBUG_CHANNEL_SKELETON, "SKELETON: *ERROR* '%s' was NOT FOUND! - using placeholder.\n", fileName);
    }
    // The requested name is passed even for placeholder data, so the skeleton can be found in the
    // cache under the name that was asked for.
    loadStreamBinary(stream, requested);
    stream.close();

    changeExtension(fileName, ".atb");
    CInStreamFile atb;
    if (atb.open(kSkeletonDirectory, fileName, eFileMode_Binary))
        loadStreamBinary_ATB(atb, fileName);
    else
        error.printf("Can't open '%s\\%s'", kSkeletonDirectory, fileName);
    return true;
}

// The sequence of reads is the file layout: leaving out or moving one shifts every field after it.
// Errors in the data are fatal, so there is no result to test.
void CSkeleton::loadStreamBinary(CInStream& stream, const char* fileName)
{
    freeMemory();

    const int version = readField<int32_t>(stream, kSkbReader, fileName);
    if (version != kSkeletonFileVersion)
        GTFO("CSkeleton::loadStreamBinary - Bad version %d must be %d", version, kSkeletonFileVersion);

    gSkeletalBlendClassTypeRegistry.goLatestFileVersions();
    const int classCount = readField<int32_t>(stream, kSkbReader, fileName);
    const int registered = gSkeletalBlendClassTypeRegistry.getCount();
    if (classCount != registered)
        GTFO("CSkeleton::loadStreamBinary - class registry count mismatch.  %d must be %d", classCount, registered);
    // Record i is compared with registered class i, so the classes must agree in order as well as
    // in hash and version. The trees further on are read by these classes and would be misread
    // otherwise.
    for (int i = 0; i < classCount; ++i) {
        const int hash = readField<int32_t>(stream, kSkbReader, fileName);
        const int fileVersion = readField<int32_t>(stream, kSkbReader, fileName);
        const CEntityClassType* type = gSkeletalBlendClassTypeRegistry.findByIndex(i);
        if (!type || type->nameHash != hash || type->latestFileVersion != fileVersion)
            GTFO("CSkeleton::loadStreamBinary - class registry data mismatch.");
    }
    // The list is not used here but lies between the class table and the bones; the stream has to
    // be moved past it.
    skipAssetBuildDependencyList(stream);

    // The bone table holds MAX_BONES; a larger count cannot be held.
    const int count = readField<int32_t>(stream, kSkbReader, fileName);
    if (count < 0 || count > MAX_BONES)
        GTFO("CSkeleton::loadStreamBinary - '%s' has %d bones, the limit is %d", fileName ? fileName : "", count,
             MAX_BONES);
    for (int i = 0; i < count; ++i) {
        SSkeletonBone& bone = bones[i];
        readNameField(stream, bone.name, kBoneNameSize, fileName);
        bone.nameHash = readField<int32_t>(stream, kSkbReader, fileName);
        bone.parent = readField<int32_t>(stream, kSkbReader, fileName);
        bone.mirrorBone = readField<int32_t>(stream, kSkbReader, fileName);
        readMatrix(stream, bone.orientation, fileName);
        bone.lastDescendant = readField<int32_t>(stream, kSkbReader, fileName);
    }
    // Set before the calls below, which loop up to boneCount. The check must stay ahead of the
    // matchup lists, because those index the bone table by mirrorBone without a test.
    boneCount = count;
    checkBoneRecords(fileName);
    computeBoneMatchupLists();
    allBones.reset(this, -1, 1.0f);

    const int ranges = readField<int32_t>(stream, kSkbReader, fileName);
    // A count of zero or less reads no ranges and leaves the stream where it is.
    for (int i = 0; i < ranges; ++i) {
        char rangeName[kRangeNameSize];
        readNameField(stream, rangeName, kRangeNameSize, fileName);
        RangeDef* range = rangeDefs.add();
        range->name = rangeName;
        range->value = readField<int32_t>(stream, kSkbReader, fileName);
    }

    const int variables = readField<int32_t>(stream, kSkbReader, fileName);
    for (int i = 0; i < variables; ++i) {
        char varName[kVariableNameSize];
        readNameField(stream, varName, kVariableNameSize, fileName);
        const float value = readField<float>(stream, kSkbReader, fileName);
        const float minimum = readField<float>(stream, kSkbReader, fileName);
        const float maximum = readField<float>(stream, kSkbReader, fileName);
        variableDefs.n(variableDefs.n() + 1);
        SAnimationVarDef& def = variableDefs[variableDefs.n() - 1];
        // Copies the field with its terminator, so kVariableNameSize must not be smaller than
        // def.name.
        std::memcpy(def.name, varName, sizeof def.name);
        def.value = value;
        def.setRange(minimum, maximum);
    }

    headBone = readField<int32_t>(stream, kSkbReader, fileName);
    eyeBone1 = readField<int32_t>(stream, kSkbReader, fileName);
    eyeBone2 = readField<int32_t>(stream, kSkbReader, fileName);
    const int32_t special[3] = {headBone, eyeBone1, eyeBone2};
    // In a skeleton of 40 bones, -1 (none) and 0 to 39 pass, while 40 is fatal.
    for (int k = 0; k < 3; ++k)
        if (special[k] < -1 || special[k] >= boneCount)
            GTFO("CSkeleton::loadStreamBinary - '%s' head or eye bone %d outside the skeleton's %d bones (limit %d)",
                 fileName ? fileName : "", special[k], boneCount, MAX_BONES);

    // Names in messages while reading are the file's.
    copyName(name, fileName, nullptr);
    // The library comes before the outputs in the file. References between the two are resolved
    // only after both lists are complete, so a tree may name one that is read later.
    readTrees(stream, animationLibrary, "Out of Memory allocating animation library for skeleton %s");
    readTrees(stream, animationOutputs, "Out of Memory allocating animation outputs for skeleton %s");
    FastString error;
    CStrList warnings;
    postLoadResolveReferences(error, warnings);

    // The cache compares names with the extension ".skl", so the final name must carry it whatever
    // the file was called.
    copyName(name, fileName, ".skl");
}

// Parents precede children, subtrees are consecutive ranges, and every
// other bone reference names a bone of the table; later code indexes
// poses and matrices by these values unchecked.
void CSkeleton::checkBoneRecords(const char* fileName) const
{
    const char* file = fileName ? fileName : "";
    for (int i = 0; i < boneCount; ++i) {
        const SSkeletonBone& b = bones[i];
        // For bone 0 this leaves only -1, so the first bone is a root. computeMatricesForPose
        // depends on the rule, as it needs the parent's matrix finished before the child's.
        if (b.parent < -1 || b.parent >= i)
            GTFO("CSkeleton::loadStreamBinary - '%s' bone %d has parent %d, outside -1..%d", file, i, b.parent, i - 1);
        // -1 means that the bone has no counterpart; computeBoneMatchupLists then uses the bone
        // itself.
        if (b.mirrorBone < -1 || b.mirrorBone >= boneCount)
            GTFO("CSkeleton::loadStreamBinary - '%s' bone %d has mirror bone %d, outside the skeleton's %d bones "
                 "(limit %d)",
                 file, i, b.mirrorBone, boneCount, MAX_BONES);
        // A bone without children names itself. Bone 2 with the children 3 and 4 would have 4
        // here.
        if (b.lastDescendant < i || b.lastDescendant >= boneCount)
            GTFO("CSkeleton::loadStreamBinary - '%s' bone %d has last descendant %d, outside %d..%d", file, i,
                 b.lastDescendant, i, boneCount - 1);
    }
}

// Builds two tables ordered by name hash that lead from a hash to a bone of this skeleton. In the
// mirrored one, bone i is filed under the hash and orientation of its counterpart: if bones 4 and
// 7 mirror each other, looking up the hash of 7 gives bone 4. Must run again whenever hashes,
// mirrors or orientations change.
void CSkeleton::computeBoneMatchupLists()
{
    for (int i = 0; i < boneCount; ++i) {
        boneMatchup[i].nameHash = bones[i].nameHash;
        boneMatchup[i].bone = i;
        boneMatchup[i].orientation = bones[i].orientation;
        const int mirror = bones[i].mirrorBone >= 0 ? bones[i].mirrorBone : i;
        mirroredBoneMatchup[i].nameHash = bones[mirror].nameHash;
        mirroredBoneMatchup[i].bone = i;
        mirroredBoneMatchup[i].orientation = bones[mirror].orientation;
    }
    // Only the first boneCount entries are sorted; the zeroed rest would otherwise move to the
    // front.
    std::stable_sort(boneMatchup, boneMatchup + boneCount, matchupLess);
    std::stable_sort(mirroredBoneMatchup, mirroredBoneMatchup + boneCount, matchupLess);
}

void CSkeleton::loadStreamBinary_ATB(CInStream& stream, const char* fileName)
{
    const uint32_t version = readField<uint32_t>(stream, kAtbReader, fileName);
    if (version != static_cast<uint32_t>(kTransitionFileVersion))
        GTFO("CSkeleton::loadStreamBinary_ATB - Bad version %d must be %d", static_cast<int>(version),
             kTransitionFileVersion);
    // The table is square: one count serves rows and columns, so 3 rows bring 3 row records and 9
    // child records, each a name and two floats.
    const uint32_t rows = readField<uint32_t>(stream, kAtbReader, fileName);
    // Rows and children are added one entry at a time, so a count larger
    // than the file ends in the short-read report, not a huge allocation.
    for (uint32_t r = 0; r < rows; ++r) {
        // The pointer is used through the whole inner loop, which must therefore add only to
        // row->children and never to transitions.
        CAnimTransitionNode* row = transitions.add();
        row->name.readBinary(stream, kTransitionNameSize);
        row->values[0] = readField<float>(stream, kAtbReader, fileName);
        row->values[1] = readField<float>(stream, kAtbReader, fileName);
        for (uint32_t c = 0; c < rows; ++c) {
            CAnimTransitionNode* child = row->children.add();
            child->name.readBinary(stream, kTransitionNameSize);
            child->values[0] = readField<float>(stream, kAtbReader, fileName);
            child->values[1] = readField<float>(stream, kAtbReader, fileName);
        }
    }
}

// Expects `name` to be set already, as it goes into the messages, and the bones to be loaded, as
// the trees are read against this skeleton.
void CSkeleton::readTrees(CInStream& stream, Array<CSkeletalAnimationHierarchyOutput*>& list,
                          const char* outOfMemory)
{
    const int count = readField<int32_t>(stream, kSkbReader, name);
    // Trees are created one at a time as they are read, so a count larger
    // than the file ends in the short-read report, not a huge allocation.
    for (int i = 0; i < count; ++i) {
        // The new tree enters the list before its contents are read, so from then on
        // freeAnimationList is responsible for it.
        CSkeletalAnimationHierarchyOutput* tree = new CSkeletalAnimationHierarchyOutput();
        if (!tree)
            GTFO(outOfMemory, name);
        *list.add() = tree;
        tree->owner = tree;
        tree->loadStreamBinary(stream, this);
    }
}

namespace {

CSkeletalAnimationHierarchyOutput* findTree(const Array<CSkeletalAnimationHierarchyOutput*>& list, const char* name)
{
    // Of several trees with the same name, the first in the list wins.
    for (int i = 0; i < list.n(); ++i)
        if (!__zel_stricmp(list[i]->name, name))
            return list[i];
    return nullptr;
}

// The tree an instance node plays, or null.
CSkeletalAnimationHierarchyOutput* instanceTarget(const CSkeletalAnimation* node)
{
    // The class is recognised by the address of its registry entry, and the casts below rest on
    // that test. Every node that is not one of the two instance classes gives null.
    const CEntityClassType* type = node->getClassType();
    if (type == &CSkeletalAnimationHierarchyInstance::registryEntry)
        return static_cast<const CSkeletalAnimationHierarchyInstance*>(node)->targetTree;
    if (type == &CSkeletalAnimationInstance::registryEntry) {
        // A library instance points to an output node, not to a tree. The way back is libraryTree,
        // which postLoadResolveReferences must have set before this is called.
        const CSkeletalAnimationLibraryOutput* target = static_cast<const CSkeletalAnimationInstance*>(node)->target;
        return target ? target->libraryTree : nullptr;
    }
    return nullptr;
}

// True when evaluating `tree` can come back to `goal` through instance
// nodes; each tree is walked once.
bool treeReaches(const CSkeletalAnimationHierarchyOutput* tree, const CSkeletalAnimationHierarchyOutput* goal,
                 Array<const CSkeletalAnimationHierarchyOutput*>& seen)
{
    if (!tree)
        return false;
    // The goal is tested before the list of seen trees, so a return to it is always noticed. The
    // list ends loops that bypass the goal: with goal A and the links B to C to B, the second
    // visit to B returns false.
    if (tree == goal)
        return true;
    for (int i = 0; i < seen.n(); ++i)
        if (seen[i] == tree)
            return false;
    *seen.add() = tree;
    for (int i = 0; i < tree->nodes.n(); ++i)
        if (treeReaches(instanceTarget(tree->nodes[i]), goal, seen))
            return true;
    return false;
}

}  // namespace

void CSkeleton::resolveTreeReferences(CSkeletalAnimationHierarchyOutput* tree, CStrList& warnings)
{
    // Links by the node's own name: hierarchy instances look among the outputs, library instances
    // in the library. A name without a match gives a null target, which treeReaches and
    // instanceTarget accept.
    for (int i = 0; i < tree->nodes.n(); ++i) {
        CSkeletalAnimation* node = tree->nodes[i];
        node->owner = tree;
        const CEntityClassType* type = node->getClassType();
        if (type == &CSkeletalAnimationHierarchyInstance::registryEntry) {
            static_cast<CSkeletalAnimationHierarchyInstance*>(node)->setHierarchy(
                findTree(animationOutputs, node->name));
        } else if (type == &CSkeletalAnimationInstance::registryEntry) {
            CSkeletalAnimationHierarchyOutput* library = findTree(animationLibrary, node->name);
            CSkeletalAnimation* out = library ? library->outputNode : nullptr;
            // The target is taken only when the library tree's output node has the expected class;
            // the cast would be invalid for another one.
            static_cast<CSkeletalAnimationInstance*>(node)->target =
                out && out->getClassType() == &CSkeletalAnimationLibraryOutput::registryEntry
                    ? static_cast<CSkeletalAnimationLibraryOutput*>(out)
                    : nullptr;
        }
    }
}

// An instance that would play its own tree again (directly or through other
// trees) would never finish; such a node is left without target.
void CSkeleton::breakInstanceCycles(CSkeletalAnimationHierarchyOutput* tree, CStrList& warnings)
{
    // Only the link that closes the loop is cut. If A plays B and B plays A, handling A first
    // clears the node in A; B then no longer reaches itself and keeps its link, so the order of
    // the trees decides which one loses it.
    for (int i = 0; i < tree->nodes.n(); ++i) {
        CSkeletalAnimation* node = tree->nodes[i];
        // Starts empty for every node, since trees seen from one node say nothing about the search
        // from the next.
        Array<const CSkeletalAnimationHierarchyOutput*> seen;
        if (!treeReaches(instanceTarget(node), tree, seen))
            continue;
        warnings.add(FastString("Instance node '%s' in skeleton %s plays its own tree; it is left unresolved",
                                static_cast<const char*>(node->name), name));
        // Only the two instance classes yield a target, so the else branch can rely on the other
        // one.
        if (node->getClassType() == &CSkeletalAnimationHierarchyInstance::registryEntry)
            static_cast<CSkeletalAnimationHierarchyInstance*>(node)->targetTree = nullptr;
        else
            static_cast<CSkeletalAnimationInstance*>(node)->target = nullptr;
    }
}

// The passes must not be merged. The cycle search walks from tree to tree, so the links of all
// trees have to exist before the first one is examined, and the animations are cached only once
// the loops are gone.
bool CSkeleton::postLoadResolveReferences(String& error, CStrList& warnings)
{
    for (int i = 0; i < animationLibrary.n(); ++i) {
        CSkeletalAnimationHierarchyOutput* tree = animationLibrary[i];
        CSkeletalAnimation* out = tree->outputNode;
        // Gives the output node its way back to the tree, which instanceTarget follows.
        if (out && out->getClassType() == &CSkeletalAnimationLibraryOutput::registryEntry)
            static_cast<CSkeletalAnimationLibraryOutput*>(out)->libraryTree = tree;
        resolveTreeReferences(tree, warnings);
    }
    for (int i = 0; i < animationOutputs.n(); ++i)
        resolveTreeReferences(animationOutputs[i], warnings);
    for (int i = 0; i < animationLibrary.n(); ++i)
        breakInstanceCycles(animationLibrary[i], warnings);
    for (int i = 0; i < animationOutputs.n(); ++i)
        breakInstanceCycles(animationOutputs[i], warnings);

    // A true from cacheAnimations ends the work at once and becomes the result, leaving the later
    // trees unvisited; false means that every tree was handled.
    for (int i = 0; i < animationOutputs.n(); ++i) {
        animationOutputs[i]->markManualCacheAnimations(this);
        if (animationOutputs[i]->cacheAnimations(this, error, warnings))
            return true;
    }
    for (int i = 0; i < animationLibrary.n(); ++i) {
        animationLibrary[i]->markManualCacheAnimations(this);
        if (animationLibrary[i]->cacheAnimations(this, error, warnings))
            return true;
    }
    return false;
}

bool CSkeleton::cache(String& error, CStrList& warnings)
{
    // Visits the output trees only and stops at the first failure. Here false is the failure,
    // unlike the true that stops the function above.
    for (int i = 0; i < animationOutputs.n(); ++i)
        if (!animationOutputs[i]->cacheSoundsAndEffects(error, warnings))
            return false;
    return true;
}

const RangeDef* CSkeleton::getRangeDefByValue(int value) const
{
    // Values are not required to be unique; the first range with this value is returned, null when
    // there is none.
    for (int i = 0; i < rangeDefs.n(); ++i)
        if (rangeDefs[i].value == value)
            return &rangeDefs[i];
    return nullptr;
}

void CSkeleton::getPoseFrame(const SGetPoseInfo& info) const
{
    // An index out of range is fatal, so the -1 of a failed findAnimationByName has to be caught
    // before it gets here.
    if (info.animation < 0 || info.animation >= animationOutputs.n())
        GTFO("CSkeleton::getPoseFrame - bogus animation %d requested from skeleton '%s'", info.animation, name);
    animationOutputs[info.animation]->getPose(info, this);
}

// ---------------------------------------------------------------------------
// Lookups

int CSkeleton::findBoneByName(const char* boneName, char* error) const
{
    // A null name is searched as an empty one. The message is written only on a miss, so `error`
    // keeps its old content on success.
    for (int i = 0; i < boneCount; ++i)
        if (!__zel_stricmp(bones[i].name, boneName ? boneName : ""))
            return i;
    if (error)
        std::sprintf(error, "Can't find bone %s in skeleton %s!", boneName ? boneName : "", name);
    return -1;
}

int CSkeleton::findBoneByNameHash(int hash, char* error) const
{
    // Compares the hashes stored in the file in bone order, so of two bones with equal hashes the
    // lower index is found.
    for (int i = 0; i < boneCount; ++i)
        if (bones[i].nameHash == hash)
            return i;
    if (error)
        std::sprintf(error, "Can't find bone with hash %x in skeleton %s!", hash, name);
    return -1;
}

int CSkeleton::findAnimationByName(const char* animation, char* error) const
{
    // The index returned is the one getPoseFrame and getAnimationRawFileName take.
    for (int i = 0; i < animationOutputs.n(); ++i)
        if (!__zel_stricmp(animationOutputs[i]->name, animation ? animation : ""))
            return i;
    if (error)
        std::sprintf(error, "Can't find animation \"%s\" in skeleton \"%s\"", animation ? animation : "", name);
    return -1;
}

const char* CSkeleton::getAnimationRawFileName(int index) const
{
    if (index < 0 || index >= animationOutputs.n())
        return "";
    // The file of the first raw node of the output's tree.
    const CSkeletalAnimationHierarchyOutput* tree = animationOutputs[index];
    // The text belongs to the node, so the pointer is good only until the trees are freed. A tree
    // without a raw node gives an empty string, like a bad index.
    for (int i = 0; i < tree->nodes.n(); ++i)
        if (tree->nodes[i]->getClassType() == &CSkeletalAnimationRaw::registryEntry)
            return tree->nodes[i]->filename;
    return "";
}

int CSkeleton::findRangeByName(const char* range, char* error) const
{
    // Returns the range's value, not its index. A miss returns 0, which may also be a real value,
    // so a caller who must tell them apart has to look at `error`.
    for (int i = 0; i < rangeDefs.n(); ++i)
        if (!__zel_stricmp(rangeDefs[i].name, range ? range : ""))
            return rangeDefs[i].value;
    if (error)
        std::sprintf(error, "Can't find range \"%s\" in skeleton '%s'", range ? range : "", name);
    return 0;
}

SAnimationVarDef* CSkeleton::getVariableDefByName(const char* variable) const
{
    // An entry fresh from addVariableDef has an empty name; without this test an empty request
    // would match it.
    if (!variable || !variable[0])
        return nullptr;
    for (int i = 0; i < variableDefs.n(); ++i)
        if (!__zel_stricmp(variableDefs.buffer[i]->name, variable))
            return variableDefs.buffer[i];
    return nullptr;
}

SAnimationVarDef* CSkeleton::addVariableDef(String&)
{
    // The caller has to fill in the name, since getVariableDefByName cannot find the entry before
    // that. It starts at 0 with the range 0 to 1.
    variableDefs.n(variableDefs.n() + 1);
    SAnimationVarDef& def = variableDefs[variableDefs.n() - 1];
    def.name[0] = 0;
    def.value = 0.0f;
    def.setRange(0.0f, 1.0f);
    return &def;
}

// Counts the steps up from `bone` to `ancestor`. With the parents 5 to 3 to 0, (5, 0) gives 2, (5,
// 5) gives 0 and (5, -1) gives 3, the depth counted from outside the root. (3, 5) leaves the
// skeleton without meeting 5 and gives -1. The loop ends because a parent's index is always below
// its child's.
int CSkeleton::boneBranchLevel(int bone, int ancestor) const
{
    int steps = 0;
    while (bone != ancestor) {
        if (bone < 0 || bone >= boneCount)
            return ancestor < 0 ? steps : -1;
        bone = bones[bone].parent;
        ++steps;
    }
    return steps;
}

// ---------------------------------------------------------------------------
// Poses

void CSkeleton::computeBoneMatrix(CXForm* out, const SPoseBone& bone, const CXForm* parent, CXForm* local)
{
    // `local` is working space from the caller and is overwritten. `out` must be a different
    // matrix from `local` and `parent`, as both are still read while it is written.
    bone.computeBoneToParentMatrix(local);
    if (!parent) {
        // A root has nothing to be combined with, so its local matrix is already the result.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                out->m[r][c] = local->m[r][c];
        return;
    }
    const CXForm& p = *parent;
    // Rows 0 to 2 hold the axes and row 3 the position, so the child's matrix stands on the left
    // of the product and the parent's on the right.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out->m[r][c] = local->m[r][0] * p.m[0][c] + local->m[r][1] * p.m[1][c] + local->m[r][2] * p.m[2][c];
    // The offset is turned by the parent's axes and then added to its position: an offset of (0,
    // 2, 0) under an unrotated parent at (10, 0, 0) ends at (10, 2, 0).
    for (int c = 0; c < 3; ++c)
        out->m[3][c] = p.m[3][c] + local->m[3][0] * p.m[0][c] + local->m[3][1] * p.m[1][c] +
                       local->m[3][2] * p.m[2][c];
}

void CSkeleton::computeMatricesForPose(CXForm* out, const SPoseBone* pose) const
{
    // One local matrix serves all bones in turn. The borrowed size must cover a CXForm, and the
    // pop below must give back exactly the same number of bytes.
    CXForm* local = static_cast<CXForm*>(pushScratchMemory(kLocalMatrixScratchBytes));
    // One pass in index order is enough, because checkBoneRecords has made sure that out[parent]
    // is finished before a child needs it. `out` and `pose` must both hold boneCount elements.
    for (int i = 0; i < boneCount; ++i) {
        const int parent = bones[i].parent;
        computeBoneMatrix(&out[i], pose[i], parent < 0 ? nullptr : &out[parent], local);
    }
    popScratchMemory(kLocalMatrixScratchBytes);
}

void CSkeleton::getStats(SStats* stats) const
{
    std::memset(stats, 0, sizeof *stats);
    stats->ownMemorySize = kSkeletonOwnMemorySize;
    // Sums the output trees only; the library list is not visited here. The per-tree record is
    // cleared on every turn, so no figure of one tree carries over into the next.
    for (int i = 0; i < animationOutputs.n(); ++i) {
        SAnimationStats tree;
        std::memset(&tree, 0, sizeof tree);
        animationOutputs[i]->getStats(&tree);
        stats->animationFileOverhead += tree.animationFileOverhead;
        stats->keyCount += tree.keyCount;
        stats->keyDataBytes += tree.keyDataBytes;
        stats->treeMemoryBytes += tree.treeMemoryBytes;
        stats->totalAnimationSeconds += tree.lengthSeconds;
    }
}
