// CSkeletalAnimationFile: one ".ani" file in memory.
//
// The file holds key lists per bone (tracks keyed by bone name hash and
// sorted by it, signed), a root motion of a translation and a rotation list,
// and named tags, key-framed transforms bound to a bone or, with bone hash
// 0, given in body space. Every key of every list lives in one key data
// block read with one call and converted in place; the lists point into it.
// A loaded file is three heap blocks (tracks, tags, keys). Failed loads
// leave the object empty. Files are shared through the animation file
// cache, which keeps the slot index and the reference count here. Main
// thread only.
#pragma once

#include <cstdint>

#include "engine/anim/keyframes.h"
#include "engine/math/xform.h"

class CInStream;
class String;

// Statistics of one file, summed by the memory report.
struct SSkeletalAnimationFileStats {
    int32_t overheadBytes;
    int32_t keyCount;
    int32_t keyDataBytes;
};

// One bone's key list and the hash of the bone's name.
struct SBoneAnimationTrack {
    SKeyFrameList list;
    int32_t nameHash;
};

class CSkeletalAnimationFile {
public:
    struct STag {
        char name[24];
        int32_t boneHash;  // 0: no bone, the tag is in body space
        SKeyFrameList translation;
        SKeyFrameList rotation;
        SKeyFrameList scale;

        // The tag's transform at a frame; mirrored across the plane x = 0.
        CXForm getTagToBoneMatrixForFrame(float frame, bool mirror) const;
    };

    // Root motion flags of sumCanceledMovement.
    enum { eRootMotion_Translation = 1, eRootMotion_Rotation = 2 };

    CSkeletalAnimationFile();
    ~CSkeletalAnimationFile();

    // Reads "animations\<name>"; on success the file takes the name.
    bool loadBinary(const char* name, String& error);
    // Empties the object, then reads one file from the stream.
    bool loadStreamBinary(CInStream& stream, String& error);
    // Frees tracks, tags and key data and empties the object.
    void freeMemory();

    int findTagByName(const char* tagName) const;
    // Root motion from one frame to another, in the root's frame at `from`.
    int sumCanceledMovement(float from, float to, CVector* translation, CQuat* rotation) const;
    void getStats(SSkeletalAnimationFileStats* stats) const;

    void setName(const char* text);
    const char* getName() const { return name; }

    int32_t trackCount;
    SBoneAnimationTrack* tracks;
    uint8_t* keyData;
    int32_t keyDataSize;
    int32_t frameCount;
    char name[128];
    SKeyFrameList rootTranslation;
    SKeyFrameList rootRotation;
    int32_t tagCount;
    STag* tags;
    int32_t cacheIndex;
    int32_t refCount;

private:
    CSkeletalAnimationFile(const CSkeletalAnimationFile&) = delete;
    CSkeletalAnimationFile& operator=(const CSkeletalAnimationFile&) = delete;
};
