// Rigid models: memory and reading.
#include "engine/render/model_rigid.h"

#include <cstdio>
#include <cstring>

#include "engine/core/strlist.h"
#include "engine/file/qmstream_binary.h"
#include "engine/file/qmstream_file.h"
#include "engine/game/asset_build_deps.h"
#include "engine/platform/gtfo.h"
#include "engine/render/collision_mesh.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/morph.h"
#include "engine/render/rendpkt.h"

// Fills a model from a .smb stream and manages the memory behind it. load finds the file,
// loadHeader checks versions and counts, allocates through allocMemory and fills the arrays, and
// loadMeshData then reads the packet data that the mesh headers announced. Counts are compared
// with the bytes left in the stream before memory or long reads depend on them. The count fields
// describe the live arrays, so freeing has to happen before they change.
const char* const kSimpleModelDirectory = "models";

namespace {

const int kSMBCollisionVersion = kCollisionMeshVersion;
// A mesh header without morph targets: version, bounds and the packet
// header's seven words.
const int kLeastMeshHeaderBytes = 4 + 24 + 28;

}  // namespace

// Sets the pointers to null and the counts to their empty values without freeing anything, so it
// must run only on a model that holds no memory. The first allocMemory depends on this, because it
// begins with freeMemory.
void CModel::construct()
{
    name[0] = 0;
    geometryTypes = 1;
    materialCount = 0;
    materialPal = nullptr;
    partNames = nullptr;
    partNameBlock = nullptr;
    frameCount = 1;
    framesPerSecond = 30.0f;
    partTree = nullptr;
    partToWorldQuats = nullptr;
    partToWorldVectors = nullptr;
    boundingBox = emptyModelBox();
    collisionPartCount = 0;
    collisionParts = nullptr;
    tagPartCount = 0;
    headerOnly = false;
    cacheIndex = -1;
    referenceCount = 0;
}

// Walks the per-frame arrays by frameCount, which must still be the count they were allocated
// with.
void CModel::freeAnimationMemory()
{
    if (partToWorldQuats) {
        for (int i = 0; i < frameCount; ++i)
            delete[] partToWorldQuats[i];
        delete[] partToWorldQuats;
    }
    if (partToWorldVectors) {
        for (int i = 0; i < frameCount; ++i)
            delete[] partToWorldVectors[i];
        delete[] partToWorldVectors;
    }
    delete[] partTree;
    partToWorldQuats = nullptr;
    partToWorldVectors = nullptr;
    partTree = nullptr;
}

void CModel::allocAnimationMemory(int frames, bool force)
{
    // Frees by the old frameCount before the new one is stored. The other way round, going from 10
    // frames to 3 would leak seven frames of arrays, and going from 3 to 10 would read past the
    // pointer arrays.
    freeAnimationMemory();
    frameCount = frames;
    // The three part counts must be in place by now, which is why allocMemory calls this last.
    const int total = getTotalPartCount();
    // A single-frame model without tags gets no key frames unless forced. frameCount is stored all
    // the same and the pointers stay null.
    if (total < 1 || !(isAnimated() || force))
        return;
    partTree = new uint16_t[total];
    if (!partTree)
        GTFO("CModel::allocAnimationMemory - Out of memory for part tree");
    partToWorldQuats = new CQuat*[frames];
    partToWorldVectors = new CVector*[frames];
    if (!partToWorldQuats || !partToWorldVectors)
        GTFO("CModel::allocAnimationMemory - Out of memory");
    std::memset(partTree, 0, sizeof(uint16_t) * (size_t)total);
    std::memset(partToWorldQuats, 0, sizeof(CQuat*) * (size_t)frames);
    std::memset(partToWorldVectors, 0, sizeof(CVector*) * (size_t)frames);
    for (int i = 0; i < frames; ++i) {
        partToWorldQuats[i] = new CQuat[total];
        if (!partToWorldQuats[i])
            GTFO("CModel::allocAnimationMemory - Out of memory for partToWorld quats");
        partToWorldVectors[i] = new CVector[total];
        if (!partToWorldVectors[i])
            GTFO("CModel::allocAnimationMemory - Out of memory for partToWorld vectors");
        for (int p = 0; p < total; ++p) {
            partToWorldQuats[i][p].identity();
            partToWorldVectors[i][p] = CVector(0, 0, 0);
        }
    }
}

void CModel::freeMemory()
{
    // An SPart does not delete its mesh, so the meshes go before the list is emptied.
    for (int i = 0; i < parts.n(); ++i)
        delete parts[i].mesh;
    parts.n(0);
    // The entries of partNames point into partNameBlock, so these two deletes cover every name.
    delete[] partNameBlock;
    delete[] partNames;
    partNameBlock = nullptr;
    partNames = nullptr;
    for (int i = 0; i < collisionPartCount; ++i)
        delete collisionParts[i];
    delete[] collisionParts;
    collisionParts = nullptr;
    collisionPartCount = 0;
    for (int i = 0; i < materialCount; ++i)
        CMaterialCache::removeReference(materialPal[i]);
    delete[] materialPal;
    materialPal = nullptr;
    materialCount = 0;
    // Has to run before frameCount drops to 1, or the arrays of the later frames would be leaked.
    freeAnimationMemory();
    tagPartCount = 0;
    frameCount = 1;
}

void CModel::allocMemory(int partCount, int newCollisionPartCount, int newTagPartCount, int newMaterialCount,
                         int frames, int)
{
    freeMemory();
    collisionPartCount = newCollisionPartCount;
    tagPartCount = newTagPartCount;
    parts.n(partCount);
    for (int i = 0; i < partCount; ++i) {
        parts[i].mesh = new CMesh;
        parts[i].materialIndex = -1;
        if (!parts[i].mesh)
            GTFO("Out of memory");
    }
    if (collisionPartCount > 0) {
        collisionParts = new CCollisionMesh*[collisionPartCount];
        if (!collisionParts)
            GTFO("CModel::allocMemory - Out of memory");
    }
    const int total = getTotalPartCount();
    if (total >= 1) {
        // All names share one block with kModelNameField bytes for each part, in index order. With
        // 3 mesh, 2 collision and 1 tag part, names 0 to 2 are meshes, 3 and 4 collision parts and
        // 5 the tag.
        partNames = new char*[total];
        partNameBlock = new char[(size_t)total * kModelNameField];
        if (!partNames || !partNameBlock)
            GTFO("CModel::allocMemory - Out of memory");
        std::memset(partNameBlock, 0, (size_t)total * kModelNameField);
        for (int i = 0; i < total; ++i)
            partNames[i] = partNameBlock + (size_t)i * kModelNameField;
    }
    for (int i = 0; i < collisionPartCount; ++i) {
        collisionParts[i] = new CCollisionMesh;
        if (!collisionParts[i])
            GTFO("CModel::allocMemory - Out of it!");
    }
    if (newMaterialCount >= 1) {
        materialPal = new CMaterial*[newMaterialCount];
        if (!materialPal)
            GTFO("CModel::allocMemory - Out of memory for material palette");
        // loadHeader fills the palette one entry at a time and may stop midway. Clearing it keeps
        // freeMemory, which walks all materialCount entries, from using an unset pointer.
        std::memset(materialPal, 0, sizeof(CMaterial*) * (size_t)newMaterialCount);
    }
    materialCount = newMaterialCount;
    allocAnimationMemory(frames, false);
}

// Reads all five words, then compares them in the order file, material, mesh, render packet and
// collision mesh, and reports the first mismatch. Versions must be equal, so an older file is
// refused just like a newer one. platform matters only for the material version.
bool CModel::loadBinaryHeaderVersion(CInStream& stream, String& error, int platform)
{
    int32_t versions[5];
    if (!readModelWords(stream, versions, 5)) {
        error.printf("%s", kModelTruncated);
        return false;
    }
    struct SCheck {
        const char* what;
        int32_t current;
    };
    const SCheck checks[5] = {
        {"CModel - Incorrect .SMB file version %d - current version is %d", kSMBVersion},
        {"CModel - Incorrect material file version %d - current version is %d",
         getCurrentCMaterialVersionBinary((EPlatform)platform)},
        {"CModel - Incorrect mesh file version %d - current version is %d", kSMBMeshVersion},
        {"CModel - Incorrect render packet file version %d - current version is %d", kRenderPacketVersion},
        {"CModel - Incorrect collision mesh file version %d - current version is %d", kSMBCollisionVersion},
    };
    for (int i = 0; i < 5; ++i) {
        if (versions[i] != checks[i].current) {
            error.printf(checks[i].what, versions[i], checks[i].current);
            return false;
        }
    }
    return true;
}

namespace {

// The least number of header bytes the counts need, so that counts a
// stream cannot hold are refused before anything is allocated for them.
int64_t leastHeaderBytes(const int32_t* counts, bool animated, bool withMaterials)
{
    // A mesh part needs its name, a 4-byte material index and the least mesh header, a collision
    // part its name and 16 bytes, a tag part its name, a material at least one byte, and the box
    // 24. Key frames add 2 bytes per part and 28 per part and frame: 3 parts over 10 frames need 6
    // + 840 = 846. The 64-bit sums keep large counts from wrapping.
    const int64_t total = (int64_t)counts[0] + counts[1] + counts[2];
    int64_t bytes = (int64_t)counts[0] * (kModelNameField + 4 + kLeastMeshHeaderBytes) + (int64_t)counts[1] * (kModelNameField + 16) +
                    (int64_t)counts[2] * kModelNameField + (withMaterials ? (int64_t)counts[3] : 0) + 24;
    if (animated)
        bytes += total * 2 + (int64_t)counts[4] * total * 28;
    return bytes;
}

}  // namespace

// The stream holds materials, collision parts, tag names, the box, mesh parts and then key frames,
// padded to 16 bytes. A failure can leave the model partly filled, and what was allocated stays
// with it until freeMemory.
bool CModel::loadHeader(CInStream& stream, String& error)
{
    const int start = stream.tell();
    int consumed = 0;
    if (!loadBinaryHeaderVersion(stream, error, 0))
        return false;
    skipAssetBuildDependencyList(stream);
    int32_t counts[5];
    float fps = 0;
    if (!readModelWords(stream, counts, 5) || !readModelFloats(stream, &fps, 1)) {
        error.printf("%s", kModelTruncated);
        return false;
    }
    const int32_t partCount = counts[0], newCollisionCount = counts[1], newTagCount = counts[2];
    const int32_t newMaterialCount = counts[3], frames = counts[4];
    // The part sum is widened to 64 bits so that huge counts cannot wrap round and slip under the
    // limit. At least one frame is required because the last frame is found as frameCount - 1.
    if (partCount < 0 || newCollisionCount < 0 || newTagCount < 0 || newMaterialCount < 0 || frames < 1 ||
        (int64_t)partCount + newCollisionCount + newTagCount > 0xFFFF) {
        error.printf("CModel - Bad part, material or frame count");
        return false;
    }
    const bool animated = frames > 1 || newTagCount > 0;
    if (!modelStreamHolds(stream, leastHeaderBytes(counts, animated, true))) {
        error.printf("%s", kModelTruncated);
        return false;
    }
    // Mesh parts in memory mark a second reading. A model with only collision or tag parts has
    // none, so its memory is allocated afresh each time.
    const bool second = parts.n() > 0;
    if (second) {
        // A second reading must describe the model already in memory: the
        // arrays below are filled in place.
        if (partCount != parts.n() || newCollisionCount != collisionPartCount || newTagCount != tagPartCount ||
            frames != frameCount || newMaterialCount != materialCount)
            GTFO("CModel::loadHeader - Streaming, but part counts do not match");
    } else {
        allocMemory(partCount, newCollisionCount, newTagCount, newMaterialCount, frames, 0);
    }
    framesPerSecond = fps;
    for (int i = 0; i < newMaterialCount; ++i) {
        CMaterial* material = CMaterialCache::loadBinary(stream, geometryTypes);
        if (!material) {
            error.printf("CModel - Bad material %d of %d", i, newMaterialCount);
            return false;
        }
        // Even a second reading has to move the stream past the material, but the palette already
        // holds its reference, so the extra one is dropped. On a first reading the palette keeps
        // it until freeMemory.
        if (second)
            CMaterialCache::removeReference(material);
        else
            materialPal[i] = material;
    }
    // The material records are of their own sizes: the rest is measured
    // again after them.
    if (!modelStreamHolds(stream, leastHeaderBytes(counts, animated, false))) {
        error.printf("%s", kModelTruncated);
        return false;
    }
    for (int i = 0; i < newCollisionCount; ++i) {
        // Collision names go after the mesh names in the index space, although the stream gives
        // them first.
        if (!readModelName(stream, partNames[partCount + i], error))
            return false;
        const char* reason = nullptr;
        if (!collisionParts[i]->loadBinary(stream, &reason)) {
            error.printf("%s", reason);
            return false;
        }
    }
    for (int i = 0; i < newTagCount; ++i)
        if (!readModelName(stream, partNames[partCount + newCollisionCount + i], error))
            return false;
    float box[6];
    if (!readModelFloats(stream, box, 6)) {
        error.printf("%s", kModelTruncated);
        return false;
    }
    boundingBox = CBoundingBox3D(CVector(box[0], box[1], box[2]), CVector(box[3], box[4], box[5]));
    for (int i = 0; i < partCount; ++i) {
        if (!readModelName(stream, partNames[i], error))
            return false;
        int32_t materialIndex = 0;
        if (!readBinary(stream, &materialIndex)) {
            error.printf("%s", kModelTruncated);
            return false;
        }
        // -1 draws with no material; anything else must name a palette entry.
        if (materialIndex < -1 || materialIndex >= newMaterialCount) {
            error.printf("CModel - Part %s has material index %d of %d", partNames[i], materialIndex,
                         newMaterialCount);
            return false;
        }
        parts[i].materialIndex = materialIndex;
        parts[i].mesh->loadHeader(stream);
    }
    // A model without parts has no key frames to read, whatever its frame
    // count says.
    if (isAnimated() && getTotalPartCount() > 0) {
        const int total = getTotalPartCount();
        for (int p = 0; p < total; ++p) {
            if (!readBinary(stream, &partTree[p])) {
                error.printf("%s", kModelTruncated);
                return false;
            }
        }
        for (int f = 0; f < frameCount; ++f) {
            for (int p = 0; p < total; ++p) {
                float q[4], v[3];
                if (!readModelFloats(stream, q, 4) || !readModelFloats(stream, v, 3)) {
                    error.printf("%s", kModelTruncated);
                    return false;
                }
                partToWorldQuats[f][p] = CQuat(q[0], q[1], q[2], q[3]);
                partToWorldVectors[f][p] = CVector(v[0], v[1], v[2]);
            }
        }
    }
    // Padding is counted from where the header began, not from the start of the stream, so the
    // header may sit at any offset. A header of 1000 bytes is 8 over a multiple of 16, so 8 more
    // are read to reach 1008.
    consumed = stream.tell() - start;
    while (consumed % 16 != 0) {
        if (stream.getChar() < 0) {
            error.printf("%s", kModelTruncated);
            return false;
        }
        ++consumed;
    }
    return true;
}

// Has to follow loadHeader on the same stream: it uses the data sizes and morph targets set up by
// the mesh headers and expects the stream to stand just past the padding.
bool CModel::loadMeshData(CInStream& stream, String& error)
{
    for (int i = 0; i < parts.n(); ++i) {
        CMesh* mesh = parts[i].mesh;
        // The packet reader treats missing data as fatal; a short model
        // file is refused here before it gets there. The morph targets'
        // vertices follow the packet data.
        int64_t bytes = mesh->dataSize;
        for (int m = 0; m < mesh->morphTargetCount; ++m)
            bytes += (int64_t)mesh->morphTargets[m].getVertexCount() * kMorphVertexSize;
        if (mesh->dataSize <= 0 || !modelStreamHolds(stream, bytes)) {
            error.printf("%s", kModelTruncated);
            return false;
        }
        mesh->loadData(stream);
    }
    return true;
}

bool CModel::load(const char* requested, String& error, CStrList&)
{
    const int length = (int)std::strlen(requested);
    // The field also holds the terminator, so the longest accepted name has kModelNameField - 1
    // characters.
    if (length >= kModelNameField) {
        setModelNameError(error, requested, length);
        return false;
    }
    std::memcpy(name, requested, (size_t)length + 1);
    char fileName[kModelNameField + 8];
    std::snprintf(fileName, sizeof fileName, "%s", requested);
    char* dot = std::strrchr(fileName, '.');
    char* slash = std::strrchr(fileName, '\\');
    // Only a dot after the last backslash starts an extension. props\crate.txt becomes
    // props\crate, while set.1\crate stays whole, before .smb is added.
    if (dot && (!slash || dot > slash))
        *dot = 0;
    std::strcat(fileName, ".smb");
    CInStreamFile file;
    if (!file.open(kSimpleModelDirectory, fileName, eFileMode_Binary)) {
        // A missing file is no failure as long as the placeholder opens. The model then keeps the
        // requested name but has the placeholder's contents.
        if (!file.open(kSimpleModelDirectory, "placeholder.smb", eFileMode_Binary)) {
            error.printf("Can't open file %s\\%s", kSimpleModelDirectory, fileName);
            return false;
        }
        redText(DEBUG_CHANNEL_MODEL, "MODEL: *ERROR* '%s' was NOT FOUND! - using placeholder.\n", requested);
    }
    if (!loadHeader(file, error) || !loadMeshData(file, error)) {
        file.close();
        return false;
    }
    file.close();
    return true;
}

// withoutMeshData leaves out the mesh data but still counts the mesh headers. Materials count only
// as palette entries, since the model holds references to them rather than the objects themselves.
int CModel::getMemoryUsage(int meshArgument, bool withoutMeshData) const
{
    int bytes = (int)sizeof(CModel);
    for (int i = 0; i < parts.n(); ++i) {
        int headerBytes = 0, dataBytes = 0;
        parts[i].mesh->getMemoryUsage(&headerBytes, &dataBytes, meshArgument);
        bytes += headerBytes;
        if (!withoutMeshData)
            bytes += dataBytes;
    }
    for (int i = 0; i < collisionPartCount; ++i)
        bytes += collisionParts[i]->vertexCount * 12 + collisionParts[i]->triangleCount * 7 +
                 (int)sizeof(CCollisionMesh);
    bytes += materialCount * 4;
    const int total = getTotalPartCount();
    if (partTree)
        bytes += total * 2;
    // Each frame counts its two array pointers and 28 bytes per part. With 8-byte pointers and 3
    // parts that is 8 + 48 + 8 + 36 = 100 bytes a frame.
    for (int f = 0; f < frameCount; ++f) {
        if (partToWorldQuats && partToWorldQuats[f])
            bytes += (int)sizeof(void*) + total * 16;
        if (partToWorldVectors && partToWorldVectors[f])
            bytes += (int)sizeof(void*) + total * 12;
    }
    bytes += total * 52;
    return bytes;
}
