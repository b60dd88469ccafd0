// CDeformableModel: the ".bfm" reader, skeleton binding and the posed
// bounds, ray and distance queries.
#include "engine/anim/deformable_model.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/anim/pose.h"
#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeletal_cache.h"
#include "engine/anim/skeleton.h"
#include "engine/core/newmsg.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/file/dosio.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream_binary.h"
#include "engine/file/qmstream_file.h"
#include "engine/game/asset_build_deps.h"
#include "engine/platform/gtfo.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/render_context.h"

// Loads a skinned model from a binary stream, ties it to a skeleton, and answers bounds, ray,
// distance and draw requests for a pose given as one transform per bone. Loading has a fixed
// order: loadHeader sizes and fills the tables through allocMemory, loadData reads packet data
// from the same stream, and cache or setSkeletonPtr then attaches the skeleton. Posed queries and
// packet drawing need that skeleton; getSkeletonPtr is fatal without it. The ray and distance
// queries report the part they chose through static fields shared by all model instances, so a
// caller must read them before another query overwrites them.
int CDeformableModel::intersectedPart = -1;
CVector CDeformableModel::intersectionNormal(0, 0, 0);

namespace {

const char* const kHeaderReader = "CDeformableModel::loadHeader";
// Render context kinds: one that draws no skinned packets, and the pass that
// also wants the previous frame's bone matrices.
const int kRenderModeNoSkinning = 13;
const int kRenderModeWithLastPalette = 18;

// A short read is fatal here, so callers use the result without a check of their own.
int32_t readInt(CInStream& stream, const char* name)
{
    int32_t value = 0;
    if (!readBinary(stream, &value))
        GTFO("%s - '%s' ends early", kHeaderReader, name ? name : "");
    return value;
}

float readFloat(CInStream& stream, const char* name)
{
    float value = 0;
    if (!readBinary(stream, &value))
        GTFO("%s - '%s' ends early", kHeaderReader, name ? name : "");
    return value;
}

void readBytes(CInStream& stream, void* out, int count, const char* name)
{
    if (stream.read(out, count) != count)
        GTFO("%s - '%s' ends early", kHeaderReader, name ? name : "");
}

void readName(CInStream& stream, char* out, int size, const char* name)
{
    readBytes(stream, out, size, name);
    // The file may fill the whole field, so the last byte is forced to 0; a name of exactly `size`
    // characters loses its last one.
    out[size - 1] = 0;
}

CVector readVector(CInStream& stream, const char* name)
{
    // Three separate statements fix the read order as x, y, z. As arguments of one constructor
    // call, the reads could run in another order.
    CVector v;
    v.x = readFloat(stream, name);
    v.y = readFloat(stream, name);
    v.z = readFloat(stream, name);
    return v;
}

CBoundingBox3D readBox(CInStream& stream, const char* name)
{
    CBoundingBox3D b;
    b.min = readVector(stream, name);
    b.max = readVector(stream, name);
    return b;
}

// A count from the file: fatal when negative or above its limit.
int checkedCount(int value, int limit, const char* what, const char* name)
{
    // The limit itself is allowed: a count equal to MAX_BONES passes, one more is fatal.
    if (value < 0 || value > limit)
        GTFO("%s - '%s' has %d %s (limit %d)", kHeaderReader, name ? name : "", value, what, limit);
    return value;
}

// Fatal when `count` records of `recordSize` bytes cannot follow in a
// stream of known length: nothing is allocated for data the file lacks.
void checkRecordsFit(CInStream& stream, int count, int recordSize, const char* what, const char* name)
{
    // When the stream cannot tell its length or position the test is skipped, and a short file is
    // caught later by the read helpers.
    const int length = stream.getLength(), at = stream.tell();
    if (length < 0 || at < 0)
        return;
    // The product is taken in 64 bits. 2,000,000,000 records of 4 bytes make 8,000,000,000, which
    // would overflow an int and could slip past the comparison.
    if (int64_t(count) * recordSize > int64_t(length) - at)
        GTFO("%s - '%s' ends early (%d %s)", kHeaderReader, name ? name : "", count, what);
}

void emptyBox(CBoundingBox3D& box)
{
    // The box is inside out, min far above max, so the first box added replaces both corners.
    // calcBoundingBox also relies on this to notice that nothing was added.
    box.min = CVector(1e37f, 1e37f, 1e37f);
    box.max = CVector(-1e37f, -1e37f, -1e37f);
}

bool isTranslucent(const CMaterial* m)
{
    // Either test is enough: a blendMode of 2 or more, or a blendFunction from 1 to 3. render uses
    // the answer to pick between drawOpaque and drawTranslucent.
    return m->blendMode >= 2 || (m->blendFunction >= 1 && m->blendFunction <= 3);
}

}  // namespace

// Needs at least one show part switched on and no hide part switched on; an empty show list
// therefore hides the packet. With show parts 2 and 5 and hide part 7, part 5 alone shows it,
// while parts 5 and 7 together do not. `partOn` must cover the listed indices.
bool CBonePacket::isShown(const bool* partOn) const
{
    bool shown = false;
    for (int i = 0; i < showPartCount; ++i)
        shown = shown || partOn[showParts[i]];
    for (int i = 0; i < hidePartCount && shown; ++i)
        shown = !partOn[hideParts[i]];
    return shown;
}

void SDeformableModelRenderOptions::setDefaults()
{
    drawOpaque = true;
    drawTranslucent = true;
    level = -1;
    // With null here, render takes the model's own materials. An override array is indexed by the
    // same materialIndex, so it needs as many entries as the model has materials.
    materialOverride = nullptr;
    packetData = nullptr;
    modelOverride = nullptr;
}

CDeformableModel::CDeformableModel()
    : headerOnly(false), levelCount(0), materialCount(0), materials(nullptr), partCount(0), paletteCount(0),
      palettes(nullptr), morphNameCount(0), morphNames(nullptr), tagCount(0), tags(nullptr), skeleton(nullptr),
      headerSize(0), fileBoneCount(0)
{
    level.packetCount = 0;
    level.packets = nullptr;
    skeletonName[0] = name[0] = 0;
    std::memset(parts, 0, sizeof parts);
    // Bit 0 set makes partCounts accept the part, so parts count until a header supplies its own
    // flags.
    for (int i = 0; i < kMaxModelParts; ++i)
        partFlags[i] = 1;
    // Reuses the release path to give the per-bone tables their empty values. This works because
    // the pointers and counts it walks were set to null and 0 above.
    freeMemory();
}

CDeformableModel::~CDeformableModel()
{
    freeMemory();
}

// Returns the model to its empty state. It can run repeatedly, since each released pointer is
// nulled and its count zeroed. partFlags, parts and headerSize keep their old contents; with
// partCount at 0 the queries do not look at parts.
void CDeformableModel::freeMemory()
{
    delete[] level.packets;
    level.packets = nullptr;
    level.packetCount = 0;
    level.parameters[0] = 100;
    level.parameters[1] = 0;
    delete[] palettes;
    palettes = nullptr;
    paletteCount = 0;
    // The material references are dropped while the array and its count still exist, so this loop
    // has to come before the delete below.
    for (int i = 0; i < materialCount; ++i)
        CMaterialCache::removeReference(materials[i]);
    delete[] materials;
    materials = nullptr;
    materialCount = 0;
    // The names share one block that starts at morphNames[0], so a single delete frees them all.
    // The pointer array exists only for a positive count, so entry 0 is present when it is not
    // null.
    if (morphNames)
        delete[] morphNames[0];
    delete[] morphNames;
    morphNames = nullptr;
    morphNameCount = 0;
    partCount = levelCount = 0;
    name[0] = skeletonName[0] = 0;
    // The model holds one counted reference on its skeleton, taken in setSkeletonPtr, and gives it
    // back here.
    if (skeleton)
        skeleton->removeRef();
    skeleton = nullptr;
    delete[] tags;
    tags = nullptr;
    tagCount = 0;
    fileBoneCount = 0;
    for (int i = 0; i < MAX_BONES; ++i) {
        boneOrigins[i] = boneBodyOrigins[i] = CVector(0, 0, 0);
        emptyBox(boneBoxes[i]);
        boneValues[i] = 0;
        orientingChild[i] = -1;
    }
}

// Sizes the variable tables for a new model. It empties the old one first, names and skeleton
// reference included, so loadHeader must fill those fields after this call. Counts out of range
// are fatal.
void CDeformableModel::allocMemory(int levels, int materialTotal, int partTotal, int tagTotal, int morphTotal)
{
    freeMemory();
    // A model with no levels may have no materials; with one level or more at least one is
    // required.
    if (levels > 0 && materialTotal <= 0)
        GTFO("CDeformableModel::allocMemory - must have one texture");
    if (partTotal > kMaxModelParts || partTotal < 0)
        GTFO("Too many parts in CDeformableModel::allocMemory.  Max is %d, requested %d.", kMaxModelParts, partTotal);
    if (levels > kMaxModelLevels || levels < 0)
        GTFO("Too many LODs in CDeformableModel::allocMemory.  Max is %d, requested %d.", kMaxModelLevels, levels);
    if (materialTotal < 0 || tagTotal < 0 || morphTotal < 0)
        GTFO("CDeformableModel::allocMemory - negative counts (%d materials, %d tags, %d morph names)",
             materialTotal, tagTotal, morphTotal);
    levelCount = levels;
    partCount = partTotal;
    level.parameters[0] = 100;
    level.parameters[1] = 0;
    if (materialTotal > 0) {
        materials = new CMaterial*[materialTotal];
        if (!materials)
            GTFO("Out of memory");
        // Entries are null until loadHeader fills them, and cache skips a null entry.
        std::memset(materials, 0, sizeof(CMaterial*) * size_t(materialTotal));
    }
    materialCount = materialTotal;
    if (tagTotal > 0) {
        tags = new SModelTag[tagTotal];
        if (!tags)
            GTFO("CDeformableModel::allocMemory - Out of memory for %d tags", tagTotal);
    }
    tagCount = tagTotal;
    if (morphTotal > 0) {
        morphNames = new char*[morphTotal];
        if (!morphNames)
            GTFO("CDeformableModel::allocMemory - Out of memory for %d morph names", morphTotal);
        // One block holds the names at a fixed stride: with three names, name 2 starts 2 *
        // kMorphNameSize bytes in. freeMemory depends on entry 0 pointing at the start of this
        // block.
        char* block = new char[size_t(morphTotal) * kMorphNameSize];
        if (!block)
            GTFO("CDeformableModel::allocMemory - Out of memory for morph names");
        for (int i = 0; i < morphTotal; ++i)
            morphNames[i] = block + size_t(i) * kMorphNameSize;
    }
    morphNameCount = morphTotal;
}

// Compares four leading version words in file order and stops at the first mismatch. It returns
// false with a message and leaves the decision to the caller; loadHeader treats it as fatal.
bool CDeformableModel::loadBinaryHeaderVersion(CInStream& stream, String& error, int platform)
{
    static const char* const kMessages[4] = {
        "Incorrect .bfm version %d - current version is %d",
        "Incorrect .mtb version %d - current version is %d",
        "Incorrect render packet version %d - current version is %d",
        "Incorrect bone packet version %d - current version is %d",
    };
    // The order must match both the file and kMessages, since index i picks the expected value and
    // the text. `platform` affects only the material version.
    const int expected[4] = {kDeformableModelVersion, getCurrentCMaterialVersionBinary(EPlatform(platform)),
                             kRenderPacketVersion, kBonePacketVersion};
    for (int i = 0; i < 4; ++i) {
        int32_t found = 0;
        if (!readBinary(stream, &found)) {
            error.printf("%s - the file ends in its versions", kHeaderReader);
            return false;
        }
        if (found != expected[i]) {
            error.printf(kMessages[i], found, expected[i]);
            return false;
        }
    }
    return true;
}

// Reads the header strictly in file order, so moving a read shifts the meaning of everything after
// it. Damage is fatal, not returned. Counts come first, then the tables they size, then index
// checks, then the packets that refer to those tables, then padding.
void CDeformableModel::loadHeader(CInStream& stream, const char* modelName)
{
    const char* n = modelName ? modelName : "";
    // Kept so that the padding and headerSize can be measured from the first version word, even
    // when the model does not begin at offset 0 of the stream.
    const int start = stream.tell();
    FastString versionError;
    if (!loadBinaryHeaderVersion(stream, versionError, 0))
        GTFO("Error loading '%s'.  %s", n, static_cast<const char*>(versionError));
    skipAssetBuildDependencyList(stream);

    const int levels = readInt(stream, n);
    const int partTotal = readInt(stream, n);
    // Checked at once because this count later indexes the fixed MAX_BONES arrays. Levels, parts,
    // materials, tags and morph names are range-checked in allocMemory.
    const int bones = checkedCount(readInt(stream, n), MAX_BONES, "bones", n);
    const int materialTotal = readInt(stream, n);
    const int tagTotal = readInt(stream, n);
    const int paletteTotal = readInt(stream, n);
    const int morphTotal = readInt(stream, n);
    int32_t flags[kMaxModelParts];
    // The file holds a flag word for all kMaxModelParts slots, whatever partTotal says. Reading
    // fewer would leave the stream at the wrong place for what follows.
    for (int i = 0; i < kMaxModelParts; ++i)
        flags[i] = readInt(stream, n);
    // Counts the file cannot hold are refused before anything is allocated.
    checkRecordsFit(stream, tagTotal, kModelTagRecordSize, "tags", n);
    // A negative count gets through these tests because its product is negative too. allocMemory
    // refuses it for tags, materials and morph names, and the test further down does so for
    // palettes.
    checkRecordsFit(stream, materialTotal, 4, "materials", n);
    checkRecordsFit(stream, paletteTotal, 4, "palettes", n);
    checkRecordsFit(stream, morphTotal, kMorphNameSize, "morph names", n);
    allocMemory(levels, materialTotal, partTotal, tagTotal, morphTotal);
    fileBoneCount = bones;
    std::memcpy(partFlags, flags, sizeof partFlags);
    if (paletteTotal < 0)
        GTFO("%s - '%s' has %d palettes", kHeaderReader, n, paletteTotal);
    if (paletteTotal > 0) {
        palettes = new SModelBonePalette[paletteTotal];
        if (!palettes)
            GTFO("Out of memory");
    }
    paletteCount = paletteTotal;

    for (int l = 0; l < levelCount; ++l) {
        level.parameters[0] = readInt(stream, n);
        level.parameters[1] = readInt(stream, n);
    }
    readName(stream, skeletonName, kModelSkeletonNameSize, n);
    for (int i = 0; i < partCount; ++i) {
        readName(stream, parts[i].name, kModelPartNameSize, n);
        parts[i].bone = readInt(stream, n);
        parts[i].box = readBox(stream, n);
    }
    for (int i = 0; i < tagCount; ++i) {
        readName(stream, tags[i].name, kModelTagNameSize, n);
        tags[i].bone = readInt(stream, n);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                tags[i].transform.m[r][c] = readFloat(stream, n);
    }
    for (int i = 0; i < materialCount; ++i) {
        materials[i] = CMaterialCache::loadBinary(stream, getMaterialGeometryTypes());
        if (!materials[i])
            GTFO("%s - '%s' material %d is corrupt", kHeaderReader, n, i);
    }
    // Bone data is stored as four whole tables, one after another, not as one record per bone. The
    // four loops must therefore stay separate and in this order.
    for (int i = 0; i < bones; ++i)
        boneOrigins[i] = readVector(stream, n);
    for (int i = 0; i < bones; ++i)
        boneBoxes[i] = readBox(stream, n);
    for (int i = 0; i < bones; ++i)
        boneValues[i] = readInt(stream, n);
    for (int i = 0; i < bones; ++i)
        orientingChild[i] = readInt(stream, n);
    for (int i = 0; i < paletteCount; ++i) {
        const int size = readInt(stream, n);
        // Checked before the loop below writes into the palette's fixed-size index array.
        if (size < 0 || size > kMaxPaletteBones)
            GTFO("%s - '%s' palette %d has %d bones (limit %d)", kHeaderReader, n, i, size, kMaxPaletteBones);
        palettes[i].count = size;
        for (int k = 0; k < size; ++k)
            palettes[i].indices[k] = readInt(stream, n);
    }
    for (int i = 0; i < morphNameCount; ++i)
        readName(stream, morphNames[i], kMorphNameSize, n);
    // Runs once parts, tags and palettes are filled, against the file's own bone count.
    // setSkeletonPtr repeats the test with the real skeleton, whose bone count may differ.
    checkBoneIndices(bones, n);

    for (int l = 0; l < levelCount; ++l) {
        const int packets = readInt(stream, n);
        if (packets < 0)
            GTFO("%s - '%s' has %d packets", kHeaderReader, n, packets);
        checkRecordsFit(stream, packets, 24, "packets", n);
        if (packets > 0) {
            level.packets = new CBonePacket[packets];
            if (!level.packets)
                GTFO("CDeformableModel::loadHeader - Out of memory");
        }
        level.packetCount = packets;
        for (int p = 0; p < packets; ++p) {
            CBonePacket& packet = level.packets[p];
            const int version = readInt(stream, n);
            if (version != kBonePacketVersion)
                GTFO("Error loading '%s'.  Incorrect bone packet version %d - current version is %d", n, version,
                     kBonePacketVersion);
            packet.materialIndex = readInt(stream, n);
            packet.paletteIndex = readInt(stream, n);
            // render picks an entry of a material array by this index and both draw paths index
            // palettes by paletteIndex, so out-of-range values are stopped here.
            if (packet.materialIndex < 0 || packet.materialIndex >= materialCount)
                GTFO("%s - '%s' packet %d uses material %d of %d", kHeaderReader, n, p, packet.materialIndex,
                     materialCount);
            if (packet.paletteIndex < 0 || packet.paletteIndex >= paletteCount)
                GTFO("%s - '%s' packet %d uses palette %d of %d", kHeaderReader, n, p, packet.paletteIndex,
                     paletteCount);
            // The show list and the hide list have the same layout, show first, so one loop reads
            // both through these paired pointers.
            int32_t* counts[2] = {&packet.showPartCount, &packet.hidePartCount};
            uint16_t* lists[2] = {packet.showParts, packet.hideParts};
            for (int k = 0; k < 2; ++k) {
                const int count = readInt(stream, n);
                if (count < 0 || count > kMaxBonePacketParts)
                    GTFO("%s - '%s' packet %d has %d %s parts (limit %d)", kHeaderReader, n, p, count,
                         k ? "hide" : "show", kMaxBonePacketParts);
                *counts[k] = count;
                for (int i = 0; i < count; ++i) {
                    uint16_t part = 0;
                    if (!readBinary(stream, &part))
                        GTFO("%s - '%s' ends early", kHeaderReader, n);
                    // The index is unsigned, so only the upper bound needs a test. isShown later
                    // uses it directly on the caller's partOn array.
                    if (part >= partCount)
                        GTFO("%s - '%s' packet %d names part %d of %d", kHeaderReader, n, p, part, partCount);
                    lists[k][i] = part;
                }
            }
            packet.loadHeader(stream);
        }
    }
    // The name kept is the one the caller asked for, even when load opened the placeholder.
    // strncpy may leave a long name without its final 0, which the next line supplies.
    std::strncpy(name, n, kModelNameSize - 1);
    name[kModelNameSize - 1] = 0;
    // Padding to a multiple of 32 bytes from the first version word.
    int size = stream.tell() - start;
    // Skips bytes until the header length divides by 32: a header of 70 bytes reads 26 more and
    // ends at 96. With an unknown start position nothing is skipped.
    while (start >= 0 && size % 32 != 0) {
        uint8_t pad;
        readBytes(stream, &pad, 1, n);
        ++size;
    }
    headerSize = size;
}

// Fatal when a part, tag or palette entry names a bone outside 0 to bones - 1. A tag may also hold
// kUnboundTagBone. The posed queries index the bones array with these values and do no test of
// their own.
void CDeformableModel::checkBoneIndices(int bones, const char* what) const
{
    for (int i = 0; i < partCount; ++i)
        if (parts[i].bone < 0 || parts[i].bone >= bones)
            GTFO("CDeformableModel - '%s' part %d uses bone %d of %d", what, i, parts[i].bone, bones);
    for (int i = 0; i < tagCount; ++i)
        if (tags[i].bone < kUnboundTagBone || tags[i].bone >= bones)
            GTFO("CDeformableModel - '%s' tag %d uses bone %d of %d", what, i, tags[i].bone, bones);
    for (int i = 0; i < paletteCount; ++i)
        for (int k = 0; k < palettes[i].count; ++k)
            if (palettes[i].indices[k] < 0 || palettes[i].indices[k] >= bones)
                GTFO("CDeformableModel - '%s' palette %d uses bone %d of %d", what, i, palettes[i].indices[k],
                     bones);
}

// Packet data follows the header in packet order, so this must run on the same stream right after
// loadHeader, and the loop order must match the file.
void CDeformableModel::loadData(CInStream& stream)
{
    for (int p = 0; p < level.packetCount; ++p)
        level.packets[p].loadData(stream);
}

// Opens the requested model with its extension changed to .bfm, or the placeholder when that
// fails. False means neither file could be opened; a file that opens but is damaged is fatal
// inside loadHeader.
bool CDeformableModel::load(const char* requested, String& error)
{
    char fileName[kMaxPathLength];
    std::strncpy(fileName, requested ? requested : "", sizeof fileName - 1);
    fileName[sizeof fileName - 1] = 0;
    changeExtension(fileName, ".bfm");
    CInStreamFile stream;
    if (!stream.open(kDeformableModelDirectory, fileName, eFileMode_Binary)) {
        if (!stream.open(kDeformableModelDirectory, kPlaceholderModel, eFileMode_Binary)) {
            error.printf("Can't open file '%s'", fileName);
            return false;
        }
        REDTEXT(DEBUG_CHANNEL_MODEL, "MODEL: *ERROR* '%s' was NOT FOUND! - using placeholder.\n", fileName);
    }
    loadHeader(stream, requested);
    loadData(stream);
    stream.close();
    return true;
}

// Makes the model ready for use: finds or loads the skeleton by the name from the header, binds
// it, then caches the materials and last the skeleton. It stops at the first failure and leaves
// earlier steps in place. A skeleton that is already set is kept.
bool CDeformableModel::cache(bool, String& error, CStrList& warnings)
{
    bool loaded = false;
    CSkeleton* target = skeleton;
    if (!target) {
        FastString why;
        target = CSkeletonCache::load(skeletonName, why, warnings);
        if (!target) {
            error.printf("Can't cache skeleton %s.  %s", skeletonName, static_cast<const char*>(why));
            return false;
        }
        loaded = true;
    }
    // Binding takes its own reference, so the one that came from loading is given back just below,
    // whether or not binding worked. A skeleton that was already set has no such extra reference,
    // hence `loaded`.
    const bool bound = setSkeletonPtr(target, error);
    if (loaded)
        target->removeRef();
    if (!bound)
        return false;
    for (int i = 0; i < materialCount; ++i)
        if (materials[i] && !materials[i]->cache(error, warnings))
            return false;
    return skeleton->cache(error, warnings);
}

// Swaps the skeleton and derives each bone's body-space origin from it. Null detaches the current
// one and succeeds.
bool CDeformableModel::setSkeletonPtr(CSkeleton* newSkeleton, String&)
{
    if (newSkeleton) {
        // Parts, tags and palettes index the skeleton's bones.
        checkBoneIndices(newSkeleton->getBoneCount(), name);
        // The new reference is taken before the old one is dropped. Passing the current skeleton
        // again would otherwise let its count reach 0 in between.
        newSkeleton->addRef();
    }
    if (skeleton)
        skeleton->removeRef();
    skeleton = newSkeleton;
    if (!skeleton)
        return true;
    // Each bone adds its parent's finished sum, so parents must come before children. With origins
    // 1, 2 and 3 along one axis in a chain of bones 0, 1 and 2, the sums are 1, 3 and 6. A bone
    // whose parent index is negative or not below its own keeps just its own origin.
    for (int i = 0; i < skeleton->getBoneCount(); ++i) {
        const int parent = skeleton->getBone(i).parent;
        boneBodyOrigins[i] = boneOrigins[i];
        if (parent >= 0 && parent < i)
            boneBodyOrigins[i] = boneBodyOrigins[i] + boneBodyOrigins[parent];
    }
    return true;
}

CSkeleton* CDeformableModel::getSkeletonPtr() const
{
    if (!skeleton)
        GTFO("Tried to do something with the skeleton, but skeleton ptr not set!");
    return skeleton;
}

// Returns the first match, or -1. A null name is searched as an empty string. `error` may be null
// and is written only when nothing matches.
int CDeformableModel::findPartByName(const char* partName, char* error) const
{
    for (int i = 0; i < partCount; ++i)
        if (!__zel_stricmp(parts[i].name, partName ? partName : ""))
            return i;
    if (error)
        std::sprintf(error, "Can't find part %s in model %s", partName ? partName : "", name);
    return -1;
}

int CDeformableModel::findTagByName(const char* tagName) const
{
    for (int i = 0; i < tagCount; ++i)
        if (!__zel_stricmp(tags[i].name, tagName ? tagName : ""))
            return i;
    return -1;
}

// The box plays no part: the level is 0 and `state` is set to -1. The overload for an actor
// answers the same.
int CDeformableModel::determineLod(const CBoundingBox3D&, int& state) const
{
    state = -1;
    return 0;
}

int CDeformableModel::determineLod(CActor*, int& state) const
{
    state = -1;
    return 0;
}

// The skeleton fills the pose first, then this model's own bone origins are added to it, so the
// order matters. A null boneSet means the skeleton's whole bone set for that second step.
void CDeformableModel::getPoseFrame(const SGetPoseInfo& info) const
{
    const CSkeleton* rig = getSkeletonPtr();
    rig->getPoseFrame(info);
    addDefaultBoneOrgToPose(info.pose, boneOrigins, info.boneSet ? info.boneSet : &rig->getAllBones());
}

int CDeformableModel::getMemoryUsage(int, bool headerOnlyFlag) const
{
    int total = 5288 + 60 * partCount;
    for (int p = 0; p < level.packetCount; ++p) {
        int header = 0, dataBytes = 0;
        level.packets[p].getMemoryUsage(&header, &dataBytes, 0);
        // The packet's header share is counted either way; its data share is left out when
        // headerOnlyFlag is set.
        total += 104 + header + (headerOnlyFlag ? 0 : dataBytes);
    }
    return total;
}

CXForm CDeformableModel::partToBody(int partIndex, const CXForm* bones) const
{
    return canonicalToBody(parts[partIndex].bone, bones);
}

// Widens the bone's 3x3 orientation to a full transform. Starting from identity keeps the
// translation at 0, so the result only rotates or scales.
CXForm CDeformableModel::canonicalOrientation(int bone) const
{
    const CMatrix& o = getSkeletonPtr()->getBone(bone).orientation;
    CXForm canonical;
    canonical.identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            canonical.m[r][c] = o.m[r][c];
    return canonical;
}

CXForm CDeformableModel::canonicalToBody(int bone, const CXForm* bones) const
{
    // Points are multiplied on the left of a transform, so the left factor acts first: the bone's
    // orientation, then its posed transform. Swapping the two would give a different placement.
    return canonicalOrientation(bone) * bones[bone];
}

// A part takes part in the posed queries only when the caller has it on and bit 0 of its file
// flags is set. Drawing does not ask this; it goes by isShown.
bool CDeformableModel::partCounts(int i, const bool* partOn) const
{
    return partOn[i] && (partFlags[i] & 1);
}

// Joins the boxes of the parts that count, each moved into body space. The result encloses
// transformed boxes, so it may be larger than the posed mesh.
void CDeformableModel::calcBoundingBox(CBoundingBox3D* box, const CXForm* bones, const bool* partOn) const
{
    emptyBox(*box);
    for (int i = 0; i < partCount; ++i) {
        if (!partCounts(i, partOn))
            continue;
        CBoundingBox3D posed;
        posed.setToTransformedBox(parts[i].box, partToBody(i, bones));
        box->add(posed);
    }
    // Still inside out on some axis means no part was added. Callers then get a box from -1 to 1
    // on each axis and not an inverted one.
    if (box->min.x > box->max.x || box->min.y > box->max.y || box->min.z > box->max.z)
        *box = CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1));
}

// Returns the nearest hit as a fraction of `delta`, or kModelRayMiss. With a delta 10 long, a hit
// 4 along gives 0.4. The static part and normal are written only on a hit, so they belong to this
// call only when the result is not kModelRayMiss.
float CDeformableModel::approxRayTrace(const CVector* start, const CVector* delta, const CXForm* bones,
                                       const bool* partOn) const
{
    float best = kModelRayMiss;
    for (int i = 0; i < partCount; ++i) {
        if (!partCounts(i, partOn))
            continue;
        const CXForm toBody = partToBody(i, bones);
        const CXForm toPart = inverse(toBody);
        const CVector from = *start * toPart;
        // The end point is transformed as a point and the direction taken as a difference. The
        // part's translation cancels out, and the fraction along the segment is the same in part
        // space and body space, so hits on different parts can be compared.
        const CVector to = (*start + *delta) * toPart;
        CVector normal;
        const float t = parts[i].box.rayIntersect(from, to - from, &normal);
        if (t > 0 && t <= 1 && t < best) {
            best = t;
            intersectedPart = i;
            // The normal comes back in part space. It is turned into body space without
            // translation and then brought to length 1, since the part transform may scale; a zero
            // normal stays zero.
            CVector n = toBody.rotate(normal);
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            intersectionNormal = length > 0 ? n * (1.0f / length) : CVector(0, 0, 0);
        }
    }
    return best;
}

// Gives the distance from the point to the closest part box, 0 for a point inside one. When no
// part counts, intersectedPart stays -1, `nearest` is left untouched and the result is about 1e15,
// the root of the starting value.
float CDeformableModel::approxFindDistanceToPoint(const CVector& point, const CXForm* bones, const bool* partOn,
                                                  CVector* nearest) const
{
    intersectedPart = -1;
    float best = 1e30f;
    for (int i = 0; i < partCount; ++i) {
        if (!partCounts(i, partOn))
            continue;
        const CXForm toBody = partToBody(i, bones);
        const CVector local = point * inverse(toBody);
        const CBoundingBox3D& b = parts[i].box;
        // Clamping each coordinate to the box gives its closest point. With a box from -1 to 1,
        // local (3, 0, 0) clamps to (1, 0, 0), a squared distance of 4. Lengths are measured in
        // part space, so they match body space only while the part transform does not scale.
        const CVector clamped(std::fmin(std::fmax(local.x, b.min.x), b.max.x),
                              std::fmin(std::fmax(local.y, b.min.y), b.max.y),
                              std::fmin(std::fmax(local.z, b.min.z), b.max.z));
        const CVector d = local - clamped;
        const float distanceSq = d.x * d.x + d.y * d.y + d.z * d.z;
        // Squared distances keep the same order, so the root is taken once at the end. On a tie
        // the earlier part stays.
        if (distanceSq < best) {
            best = distanceSq;
            intersectedPart = i;
            if (nearest)
                *nearest = clamped * toBody;
        }
    }
    return std::sqrt(best);
}

// Draws directly, joining neighbouring packets that use the same palette into batches. Packet
// order is kept, so two packets with one palette are not joined across a packet with another. A
// model without levels returns before the skeleton is asked for.
void CDeformableModel::render(const CXForm* bones, const bool* partOn, SMorph*, const SRenderContext& context,
                              const SDeformableModelRenderOptions& options, int, const CDeformableModelDecal**) const
{
    if (levelCount == 0 || context.renderMode == kRenderModeNoSkinning)
        return;
    CMaterial* const* palette = options.materialOverride ? options.materialOverride : materials;
    const CSkeleton* rig = getSkeletonPtr();
    CBonePacket* batch[kMaxBonePacketBatch];
    CMaterial* batchMaterials[kMaxBonePacketBatch];
    int count = 0, batchPalette = -1, sentPalette = -1;
    // Sends a batch: its palette once per change, then one draw call.
    auto flush = [&]() {
        if (count == 0)
            return;
        // Several batches in a row may use one palette when the size limit splits them; the
        // matrices are then sent just for the first. sentPalette starts at -1, which no checked
        // packet uses, so the first batch does send them.
        if (batchPalette != sentPalette) {
            CMini3D::boneCacheID = 0;
            CMini3D::setBoneMatrixPalette(bones, rig->getBoneCount(), palettes[batchPalette].asRenderPalette(),
                                          boneBodyOrigins);
            sentPalette = batchPalette;
        }
        context.renderBoneMesh(batch, batchMaterials, count);
        count = 0;
    };
    for (int p = 0; p < level.packetCount; ++p) {
        CBonePacket& packet = level.packets[p];
        CMaterial* material = packet.materialIndex >= 0 && packet.materialIndex < materialCount
                                  ? palette[packet.materialIndex]
                                  : nullptr;
        if (!material)
            GTFO("Bogus material palette");
        const bool translucent = isTranslucent(material);
        if ((translucent && !options.drawTranslucent) || (!translucent && !options.drawOpaque))
            continue;
        if (!packet.isShown(partOn))
            continue;
        // A batch shares one palette and holds at most kMaxBonePacketBatch.
        if (count > 0 && (packet.paletteIndex != batchPalette || count == kMaxBonePacketBatch))
            flush();
        // Changed only after the flush above, because flush reads batchPalette to choose the
        // matrices for the packets already waiting.
        batchPalette = packet.paletteIndex;
        batch[count] = &packet;
        batchMaterials[count++] = material;
    }
    // Sends the last batch, which no later packet would push out; with nothing waiting, flush
    // returns at once.
    flush();
}

// Draws the packets stored in a display-list node using the pose stored beside them. Unlike
// render, it applies neither part visibility nor the opaque and translucent options, so the list
// must already hold just the packets to draw.
void CDeformableModel::renderDisplayListData(const SDisplayListCallbackInfo* info,
                                             const SDeformableModelDisplayListData* data,
                                             const CDeformableModelDecal**) const
{
    const CSkeleton* rig = getSkeletonPtr();
    // The node's address keys the renderer's skinning cache: one pose per
    // node and frame. Folded to 32 bits; never 0, which means "no cache".
    const uint64_t address = reinterpret_cast<uintptr_t>(info->node);
    // For address 0x100000001 both halves are 1 and the XOR gives 0, which the next test turns
    // into 1.
    int cacheKey = int(uint32_t(address ^ (address >> 32)));
    if (cacheKey == 0)
        cacheKey = 1;
    const bool sendLast = info->context.renderMode == kRenderModeWithLastPalette;
    // Runs of packets sharing a palette: the palette once, then one draw.
    for (int first = 0; first < data->packetCount;) {
        const int palette = data->packets[first]->paletteIndex;
        int end = first + 1;
        while (end < data->packetCount && data->packets[end]->paletteIndex == palette)
            ++end;
        const SBonePalette* bonePalette = palettes[palette].asRenderPalette();
        CMini3D::boneCacheID = cacheKey;
        CMini3D::setBoneMatrixPalette(data->bones, rig->getBoneCount(), bonePalette, boneBodyOrigins);
        if (sendLast)
            CMini3D::setLastBoneMatrixPalette(data->lastBones, rig->getBoneCount(), bonePalette, boneBodyOrigins);
        // Packets and materials are parallel arrays, so both are advanced by `first`; entry i of
        // one belongs to entry i of the other.
        info->context.renderBoneMesh(data->packets + first, data->materials + first, end - first);
        first = end;
    }
}

// Takes one block from the display list and lays out the struct, the current bones, the previous
// bones, the packet pointers and the material pointers in that order. Returns null when the list
// has no room. The arrays are left unfilled, so the caller must write them before the node is
// drawn.
SDeformableModelDisplayListData* SDeformableModelDisplayListData::allocate(CDisplayList& list, int boneCount,
                                                                           int packetCount)
{
    const int matrixBytes = boneCount * int(sizeof(CXForm));
    const int listBytes = packetCount * int(sizeof(CBonePacket*));
    // Must agree with the offsets below: two matrix arrays and two pointer arrays after the
    // struct. With 2 bones and 3 packets that is 4 transforms and 6 pointers.
    const int size = int(sizeof(SDeformableModelDisplayListData)) + 2 * matrixBytes + 2 * listBytes;
    uint8_t* block = static_cast<uint8_t*>(list.allocUserData(size));
    if (!block)
        return nullptr;
    SDeformableModelDisplayListData* data = reinterpret_cast<SDeformableModelDisplayListData*>(block);
    uint8_t* p = block + sizeof(SDeformableModelDisplayListData);
    // The caller has to set the model afterwards, because render calls through this pointer
    // without a test.
    data->model = nullptr;
    data->bones = reinterpret_cast<CXForm*>(p);
    data->lastBones = reinterpret_cast<CXForm*>(p + matrixBytes);
    p += 2 * matrixBytes;
    data->packetCount = packetCount;
    data->packets = reinterpret_cast<CBonePacket**>(p);
    data->materials = reinterpret_cast<CMaterial**>(p + listBytes);
    data->morph = nullptr;
    return data;
}

void SDeformableModelDisplayListData::render(const SDisplayListCallbackInfo* info) const
{
    model->renderDisplayListData(info, this, nullptr);
}
