// The ".ani" reader, tags and root motion.
#include "engine/anim/skeleton_animation.h"

#include <algorithm>
#include <cstring>

#include "engine/anim/anim_limits.h"
#include "engine/anim/pose.h"
#include "engine/anim/skeleton.h"
#include "engine/core/heap.h"
#include "engine/core/qmstring.h"
#include "engine/core/strutil.h"
#include "engine/file/qmstream_binary.h"
#include "engine/file/qmstream_file.h"

namespace {

// Statistics: fixed overhead of a file, and per track and per tag.
const int kFileOverheadBytes = 168;
const int kTrackOverheadBytes = 12;
const int kTagOverheadBytes = 52;
// Bone names are stored in 24 bytes here as in the skeleton's bone records, so both sides hash the
// same text.
const int kNameFieldSize = 24;

const char* const kEndsEarly = "CSkeletalAnimationFile::loadStreamBinary - file ends early";

// Drops the key pointer without freeing it. The lists own no storage of their own: freeMemory
// releases just the tracks, the tags and the one key block.
void emptyList(SKeyFrameList& list, int type)
{
    list.type = static_cast<int16_t>(type);
    list.count = 0;
    list.keys = nullptr;
}

// On a short read the error text is already set, so callers only have to leave their loop.
bool readInt(CInStream& stream, int32_t* value, String& error)
{
    if (readBinary(stream, value))
        return true;
    error = kEndsEarly;
    return false;
}

// A 24-byte name field, hashed as the skeleton hashes bone names.
bool readName(CInStream& stream, char* out, String& error)
{
    if (stream.read(out, kNameFieldSize) != kNameFieldSize) {
        error = kEndsEarly;
        return false;
    }
    // A field filled to its last byte has no terminator, and hashing or comparing it would run
    // past the buffer. At most 23 characters survive.
    out[kNameFieldSize - 1] = 0;
    return true;
}

// `count` records from MEM2, zeroed; null when they do not fit.
template <typename T>
T* allocateZeroed(int32_t count)
{
    // The product is taken in 64 bits so that a huge count cannot wrap to a small allocation. With
    // records of 24 bytes, 100,000,000 of them need 2,400,000,000 bytes, which is above INT32_MAX,
    // and the result is null without asking the heap.
    const int64_t bytes = int64_t(count) * int64_t(sizeof(T));
    T* records = bytes <= INT32_MAX ? static_cast<T*>(ourMalloc2(int(bytes))) : nullptr;
    if (records)
        std::memset(records, 0, size_t(bytes));
    return records;
}

bool trackLess(const SBoneAnimationTrack& a, const SBoneAnimationTrack& b)
{
    return a.nameHash < b.nameHash;
}

}  // namespace

CSkeletalAnimationFile::CSkeletalAnimationFile()
    : trackCount(0), tracks(nullptr), keyData(nullptr), keyDataSize(0), frameCount(0), tagCount(0), tags(nullptr),
      cacheIndex(-1), refCount(0)
{
    name[0] = 0;
    emptyList(rootTranslation, eKeyFrame_Translation);
    emptyList(rootRotation, eKeyFrame_HPB);
}

CSkeletalAnimationFile::~CSkeletalAnimationFile()
{
    freeMemory();
}

// Returns the object to its empty state and may be called repeatedly, since the pointers are
// nulled after the release. The cache index and reference count are left alone because they don't
// belong to the loaded data.
void CSkeletalAnimationFile::freeMemory()
{
    if (tracks)
        ourFree(tracks);
    if (keyData)
        ourFree(keyData);
    if (tags)
        ourFree(tags);
    tracks = nullptr;
    keyData = nullptr;
    tags = nullptr;
    trackCount = 0;
    tagCount = 0;
    keyDataSize = 0;
    frameCount = 0;
    name[0] = 0;
    emptyList(rootTranslation, eKeyFrame_Translation);
    emptyList(rootRotation, eKeyFrame_HPB);
}

void CSkeletalAnimationFile::setName(const char* text)
{
    // strncpy writes no terminator when the text fills the buffer, so the last byte is set by
    // hand. A null text gives an empty name.
    std::strncpy(name, text ? text : "", sizeof name - 1);
    name[sizeof name - 1] = 0;
}

bool CSkeletalAnimationFile::loadBinary(const char* fileName, String& error)
{
    CInStreamFile stream;
    if (!stream.open(CSkeleton::defaultBaseExportPath, fileName ? fileName : "", eFileMode_Binary)) {
        freeMemory();
        error.printf("Can't open '%s\\%s'", CSkeleton::defaultBaseExportPath, fileName ? fileName : "");
        return false;
    }
    if (!loadStreamBinary(stream, error))
        return false;
    // The name can be set only after the stream has loaded, because loadStreamBinary begins with
    // freeMemory, which clears it.
    setName(fileName);
    return true;
}

// Replaces whatever was loaded before. The single-pass loop gives every failure one exit through
// break, where the partly filled object is emptied, so callers see either a complete animation or
// none.
bool CSkeletalAnimationFile::loadStreamBinary(CInStream& stream, String& error)
{
    freeMemory();
    bool ok = false;
    do {
        int32_t version = -1;
        readBinary(stream, &version);
        if (version > kAnimationFileVersion) {
            error.printf("Incorrect version %d.  Current version is %d.", version, kAnimationFileVersion);
            break;
        }
        if (version < kAnimationFileOldestVersion) {
            error.printf("Legacy version %d not supported.  Current version is %d.", version,
                         kAnimationFileVersion);
            break;
        }
        int32_t ignored = 0, tracksInFile = 0, tagsInFile = 0;
        // The header grew with the version: after the version number come six integers from
        // version 5 on, five in version 4 and three before that. The ignored ones must still be
        // read to keep the stream aligned with the fields that follow.
        if (version >= 5 && !readInt(stream, &ignored, error))
            break;
        if (!readInt(stream, &frameCount, error) || !readInt(stream, &tracksInFile, error) ||
            !readInt(stream, &tagsInFile, error))
            break;
        if (version >= 4 && (!readInt(stream, &ignored, error) || !readInt(stream, &ignored, error)))
            break;
        if (tracksInFile < 0 || tagsInFile < 0) {
            error.printf("CSkeletalAnimationFile::loadStreamBinary - bad counts: %d tracks, %d tags", tracksInFile,
                         tagsInFile);
            break;
        }
        // Only a damaged file has a negative frame count; the players'
        // "frame count - 1" would overflow at the end of the range.
        if (frameCount < 0) {
            error.printf("CSkeletalAnimationFile::loadStreamBinary - bad frame count %d", frameCount);
            break;
        }

        // Plain records from the heap: a count too large for it is an
        // error, never a failed new.
        if ((tracksInFile > 0 && !(tracks = allocateZeroed<SBoneAnimationTrack>(tracksInFile))) ||
            (tagsInFile > 0 && !(tags = allocateZeroed<STag>(tagsInFile)))) {
            error = "Out of memory!";
            break;
        }

        int32_t dataSize = 0;
        if (!readInt(stream, &dataSize, error))
            break;
        // A size of zero or less reads nothing and leaves the key block null, which makes both
        // cursor and end null below.
        if (dataSize > 0) {
            keyData = static_cast<uint8_t*>(ourMalloc2(dataSize));
            if (!keyData) {
                error = "Out of memory!";
                break;
            }
            if (stream.read(keyData, dataSize) != dataSize) {
                error = kEndsEarly;
                break;
            }
            keyDataSize = dataSize;
        }

        // One cursor and one end serve all lists, in file order: tracks, root translation, root
        // rotation, then each tag's translation, rotation and scale. Changing the order of these
        // calls would read one list's data as another's.
        uint8_t* cursor = keyData;
        const uint8_t* end = keyData ? keyData + keyDataSize : nullptr;
        bool listsOk = true;
        for (int i = 0; listsOk && i < tracksInFile; ++i) {
            char boneName[kNameFieldSize];
            int32_t type = 0;
            listsOk = readName(stream, boneName, error) && readInt(stream, &type, error);
            if (!listsOk)
                break;
            SBoneAnimationTrack& track = tracks[i];
            track.nameHash = static_cast<int32_t>(computeStringHashIgnoreCase(boneName, 0));
            track.list.type = static_cast<int16_t>(type);
            // The test uses the full 32-bit value, because 65536 would narrow to 0 in the 16-bit
            // field and pass as a known type.
            if (type < 0 || type >= eKeyFrame_Count) {
                error.printf("CSkeletalAnimationFile::loadStreamBinary - unknown key list type %d", type);
                listsOk = false;
                break;
            }
            trackCount = i + 1;
            listsOk = track.list.loadCountStreamBinary(stream, cursor, end, error);
        }
        if (!listsOk)
            break;
        // Puts the tracks in name hash order, like the skeleton's matchup lists. Tracks with equal
        // hashes keep their file order.
        std::stable_sort(tracks, tracks + trackCount, trackLess);

        // The file stores no type for the root lists, unlike the tracks, so it is set before their
        // counts are loaded. The tag lists below follow the same rule.
        emptyList(rootTranslation, eKeyFrame_Translation);
        emptyList(rootRotation, eKeyFrame_HPB);
        if (!rootTranslation.loadCountStreamBinary(stream, cursor, end, error) ||
            !rootRotation.loadCountStreamBinary(stream, cursor, end, error))
            break;

        for (int i = 0; listsOk && i < tagsInFile; ++i) {
            STag& tag = tags[i];
            char boneName[kNameFieldSize];
            listsOk = readName(stream, tag.name, error) && readName(stream, boneName, error);
            if (!listsOk)
                break;
            tag.boneHash = static_cast<int32_t>(computeStringHashIgnoreCase(boneName, 0));
            emptyList(tag.translation, eKeyFrame_Translation);
            emptyList(tag.rotation, eKeyFrame_HPB);
            emptyList(tag.scale, eKeyFrame_Scale);
            tagCount = i + 1;
            listsOk = tag.translation.loadCountStreamBinary(stream, cursor, end, error) &&
                      tag.rotation.loadCountStreamBinary(stream, cursor, end, error) &&
                      tag.scale.loadCountStreamBinary(stream, cursor, end, error);
        }
        if (!listsOk)
            break;
        trackCount = tracksInFile;
        tagCount = tagsInFile;
        ok = true;
    } while (false);

    if (!ok)
        freeMemory();
    return ok;
}

// Ignores case and returns the first match in file order, or -1. A null name is looked up as an
// empty one.
int CSkeletalAnimationFile::findTagByName(const char* tagName) const
{
    for (int i = 0; i < tagCount; ++i)
        if (!__zel_stricmp(tags[i].name, tagName ? tagName : ""))
            return i;
    return -1;
}

CXForm CSkeletalAnimationFile::STag::getTagToBoneMatrixForFrame(float frame, bool mirror) const
{
    CXForm out;
    out.identity();
    if (rotation.count > 0) {
        CQuat q = rotation.quat(frame);
        if (mirror) {
            // Mirrors across the plane x = 0, matching the negated x of the translation. Since q
            // and -q are the same rotation, flipping w and x equals flipping y and z: a quarter
            // turn about z, (0.707, 0, 0, 0.707), becomes (-0.707, 0, 0, 0.707), the opposite
            // turn, while a turn about x is unchanged.
            q.w = -q.w;
            q.x = -q.x;
        }
        out.setRotationFromQuat(q);
    }
    // Scales whole rows, so it must follow the rotation, which fills the same 3x3 part. A scale of
    // (2, 1, 1) doubles row 0 only, stretching along the tag's own x axis.
    if (scale.count > 0) {
        const CVector s = scale.vector(frame);
        const float k[3] = {s.x, s.y, s.z};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                out.m[r][c] *= k[r];
    }
    CVector t(0.0f, 0.0f, 0.0f);
    if (translation.count > 0) {
        t = translation.vector(frame);
        if (mirror)
            t.x = -t.x;
    }
    out.m[3][0] = t.x;
    out.m[3][1] = t.y;
    out.m[3][2] = t.z;
    return out;
}

// Gives the root's change between two frames relative to its pose at the first, and returns flags
// for the parts that have keys. A part without keys stays zero or identity. Nothing wraps here, so
// a looping span must be split by the caller.
int CSkeletalAnimationFile::sumCanceledMovement(float from, float to, CVector* translation, CQuat* rotation) const
{
    translation->zero();
    rotation->identity();
    if (from == to)
        return 0;
    int flags = 0;
    CQuat inverseFrom(1.0f, 0.0f, 0.0f, 0.0f);
    if (rootRotation.count > 0) {
        const CQuat q0 = rootRotation.quat(from);
        const CQuat q1 = rootRotation.quat(to);
        // This is the conjugate with all signs flipped, which is the same inverse rotation for a
        // unit quaternion. Two equal frames rotations therefore multiply to (-1, 0, 0, 0), still
        // no turn, so w must not be compared with +1.
        inverseFrom = CQuat(-q0.w, q0.x, q0.y, q0.z);
        *rotation = quatMul(inverseFrom, q1);
        flags |= eRootMotion_Rotation;
    }
    if (rootTranslation.count > 0) {
        const CVector moved = rootTranslation.vector(to) - rootTranslation.vector(from);
        // The rotation block has to run first, as the displacement is turned by the inverse of the
        // starting rotation.
        if (flags & eRootMotion_Rotation) {
            CXForm m;
            m.identity();
            m.setRotationFromQuat(inverseFrom);
            *translation = m.rotate(moved);
        } else {
            *translation = moved;
        }
        flags |= eRootMotion_Translation;
    }
    return flags;
}

void CSkeletalAnimationFile::getStats(SSkeletalAnimationFileStats* stats) const
{
    // The overhead is assigned, but the key totals below are added to, so the caller must zero
    // those first. With 20 tracks and 2 tags it is 168 + 240 + 104 = 512.
    stats->overheadBytes = kFileOverheadBytes + kTrackOverheadBytes * trackCount + kTagOverheadBytes * tagCount;
    auto add = [stats](const SKeyFrameList& list, int keySize) {
        stats->keyCount += list.count;
        // Each list is rounded up to a multiple of 4 bytes separately: 3 keys of 6 bytes make 18
        // and count as 20.
        stats->keyDataBytes += (list.count * keySize + 3) & ~3;
    };
    for (int i = 0; i < trackCount; ++i)
        add(tracks[i].list, keyFrameSize(tracks[i].list.type));
    add(rootTranslation, 16);
    add(rootRotation, 8);
    for (int i = 0; i < tagCount; ++i) {
        add(tags[i].translation, 16);
        add(tags[i].rotation, 8);
        add(tags[i].scale, 16);
    }
}
