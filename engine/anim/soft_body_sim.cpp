// Reading of ".sbs" files and the bone defaults.
#include "engine/anim/soft_body_sim.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/anim/skeletal_sim_file.h"
#include "engine/core/qmstring.h"
#include "engine/file/qmstream.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/gtfo.h"

namespace {

// Longest line the reader looks at; longer lines are cut (the rest dropped).
const int kLineSize = 512;

// Reads the next line; false at the end of the file or on a read error.
bool nextLine(CInStream& in, char* line)
{
    return in.getLine(line, kLineSize) >= 0;
}

// Reads up to `count` comma-separated numbers from the next line; returns
// how many were read (-1 when there is no line). Parsing stops at the first
// field that is not a number.
int readValues(CInStream& in, float* out, int count)
{
    // On the line "1.5, 2 ,x" this reads 1.5 and 2, then stops at "x" and returns 2. Values past
    // `count` are ignored. Numbers read before the stop stay in `out`, so a caller that rejects a
    // short line may already have changed fields.
    char line[kLineSize];
    if (!nextLine(in, line))
        return -1;
    const char* p = line;
    int n = 0;
    while (n < count) {
        char* end = nullptr;
        float v = std::strtof(p, &end);
        if (end == p)
            break;
        out[n++] = v;
        p = end;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p != ',')
            break;
        ++p;
    }
    return n;
}

// Skips a label line, then reads exactly `count` values.
bool readLabelled(CInStream& in, float* out, int count)
{
    char line[kLineSize];
    // The label's text is never compared with anything, so the order of the lines alone decides
    // which field a value goes to.
    return nextLine(in, line) && readValues(in, out, count) == count;
}

bool readInt(CInStream& in, int* out)
{
    float v;
    // The range is checked while the value is still a float, because converting an out-of-range
    // float to int is undefined. 2^31 itself is excluded, and the negated test also refuses NaN. A
    // fraction is cut off, so "3.7" gives 3.
    if (readValues(in, &v, 1) != 1 || !(v >= -2147483648.0f && v < 2147483648.0f))
        return false;
    *out = int(v);
    return true;
}

// A name line, cut to the name table's size.
bool readName(CInStream& in, char* name)
{
    char line[kLineSize];
    if (!nextLine(in, line))
        return false;
    // strncpy writes no terminator when the line fills the space, hence the explicit zero after
    // it. At most 23 characters of a name survive.
    std::strncpy(name, line, kSoftBodyNameSize - 1);
    name[kSoftBodyNameSize - 1] = 0;
    return true;
}

int toInt(float v)
{
    // Unlike readInt, a value out of range or NaN does not fail the load but becomes 0, which is
    // the ball joint or the box shape.
    return v >= -2147483648.0f && v < 2147483648.0f ? int(v) : 0;
}

} // namespace

// Also serves as the constructor's body, where the physics pointers are already null through their
// member initializers. `load` relies on these defaults, since older versions leave many fields
// out.
void CSoftBodyBone::reset()
{
    destroyPhysics();
    separationTimer = 0;
    savedCollideBits = 0;
    savedPos = CVector(0, 0, 0);
    std::memset(savedRot, 0, sizeof(savedRot));
    prevContactCount = 0;
    newContact = 0;
    tip = CVector(0, 0, 0);
    tipLength = 0;
    std::memset(name, 0, sizeof(name));
    boneIndex = -1;
    parentBoneIndex = -1;
    for (int i = 0; i < 3; i++) {
        // Low starts above high, an inverted pair. The third pair stays like this for files up to
        // version 6, which hold only two.
        limitLow[i] = 9999.9f;
        limitHigh[i] = -9999.9f;
    }
    parent = nullptr;
    offset = CVector(0, 0, 0);
    size[0] = 0.5f;
    size[1] = 0.5f;
    size[2] = 0;
    mass = 16;
    jointType = eSBJoint_Ball;
    hingeAxis = 1;
    shape = eSBShape_Box;
    pinned = 0;
    motorLocked = 0;
    fixedParams[0] = 0.5f;
    fixedParams[1] = 0.1f;
}

// Expects a freshly reset bone and a version already checked by `parse`, because `version` indexes
// the count table. Up to version 6 a bone is a single line of numbers; from version 7 on each
// field has a label line and a value line. A failure can leave the bone half filled, and the sim's
// `load` then throws all bones away.
bool CSoftBodyBone::load(CInStream& in, int version)
{
    if (version <= 6) {
        // One comma-separated line; the fields a version holds, in order.
        float v[24];
        static const int kCounts[7] = { 20, 20, 14, 15, 18, 19, 20 };
        int want = kCounts[version];
        if (readValues(in, v, want) != want)
            return false;
        if (version <= 1) {
            // Four floats and an integer ignored, tip, an integer and a float
            // ignored, limit pairs 1 and 2, three floats and an integer
            // ignored, size x and y.
            tip = CVector(v[5], v[6], v[7]);
            limitLow[0] = v[10];
            limitHigh[0] = v[11];
            limitLow[1] = v[12];
            limitHigh[1] = v[13];
            size[0] = v[18];
            size[1] = v[19];
            // These versions store no offset, so it is set to half the tip's length along z: a tip
            // of (0, 3, 4) has length 5 and gives (0, 0, 2.5).
            float len = std::sqrt(tip.x * tip.x + tip.y * tip.y + tip.z * tip.z);
            offset = CVector(0, 0, len * 0.5f);
            return true;
        }
        // From version 2 on the layout only grows at its end, so one set of indices serves all
        // five versions. v[3], v[17] and v[19] are read but not used.
        tip = CVector(v[0], v[1], v[2]);
        limitLow[0] = v[4];
        limitHigh[0] = v[5];
        limitLow[1] = v[6];
        limitHigh[1] = v[7];
        offset = CVector(v[8], v[9], v[10]);
        size[0] = v[11];
        size[1] = v[12];
        size[2] = v[13];
        if (version >= 3)
            mass = v[14];
        if (version >= 4) {
            jointType = toInt(v[15]);
            hingeAxis = toInt(v[16]);
        }
        if (version >= 5)
            shape = toInt(v[18]);
        return true;
    }

    float v[3];
    if (!readLabelled(in, v, 3))
        return false;
    tip = CVector(v[0], v[1], v[2]);
    for (int i = 0; i < 3; i++) {
        if (!readLabelled(in, v, 2))
            return false;
        limitLow[i] = v[0];
        limitHigh[i] = v[1];
    }
    if (!readLabelled(in, v, 3))
        return false;
    offset = CVector(v[0], v[1], v[2]);
    if (!readLabelled(in, size, 3))
        return false;
    if (!readLabelled(in, &mass, 1))
        return false;
    if (version == 8)
        mass = 16; // version 8 files carry a placeholder mass
    // Version 7 has a third number on the joint line, which must be present but is not used.
    if (!readLabelled(in, v, version == 7 ? 3 : 2))
        return false;
    jointType = toInt(v[0]);
    hingeAxis = toInt(v[1]);
    char label[kLineSize];
    if (!nextLine(in, label) || !readInt(in, &shape))
        return false;
    // This version 7 value is dropped as well; it has to be read so that the next bone's name is
    // taken from the right line.
    if (version == 7 && !readLabelled(in, v, 1))
        return false;
    // Each of the remaining fields exists only from its own version on. Reading one too early
    // would consume lines of the next bone and shift everything after it.
    if (version >= 10 && !(nextLine(in, label) && readInt(in, &pinned)))
        return false;
    if (version >= 11 && !(nextLine(in, label) && readInt(in, &motorLocked)))
        return false;
    if (version >= 13 && !readLabelled(in, fixedParams, 2))
        return false;
    return true;
}

// Used by the constructor, the destructor and both `load` methods. It walks all the slots rather
// than the first `boneCount`, which works because unused slots are null. Deleting a bone destroys
// its physics objects too.
void CSoftBodySim::reset()
{
    for (int i = 0; i < kSoftBodyMaxBones; i++) {
        delete bones[i];
        bones[i] = nullptr;
    }
    destroyExtraJoints();
    destroyAnchors();
    boneCount = 0;
    jointCount = 0;
    std::memset(joints, 0, sizeof(joints));
    version = 0;
    active = false;
    startState = 0;
    collideBits = 0x2010D7;
    tweenActive = 0;
    lifeTime = 0;
    blendWeight = 1;
    selfCollide = true;
    collideWithHero = false;
    referenceBone = -1;
    anchorMode = eAnchor_None;
    anchorPoint = CVector(0, 0, 0);
    restartTimeFactor();
}

bool CSoftBodySim::load(CInStream& in, String& error)
{
    // `parse` appends at `boneCount`, so the tables must be empty before it runs. The second reset
    // keeps a failed load from leaving a partial set of bones behind.
    reset();
    if (parse(in, error))
        return true;
    reset();
    return false;
}

bool CSoftBodySim::load(const char* modelName, String& error)
{
    // Resetting before the cache is asked means that a model without a usable file ends up with no
    // bones instead of keeping those of the previous model.
    reset();
    CInStreamMemory stream;
    if (!CSkeletalSimFileCache::cacheForModel(modelName, ".sbs", stream, error))
        return false;
    return load(stream, error);
}

bool CSoftBodySim::parse(CInStream& in, String& error)
{
    char line[kLineSize];
    if (!nextLine(in, line) || !readInt(in, &version)) {
        error.printf("Soft body file is truncated (no version).");
        return false;
    }
    if (version < 0 || version > kSoftBodyNewestVersion) {
        error.printf("Soft body file version %d is not supported (0 to %d).", version, kSoftBodyNewestVersion);
        return false;
    }
    int count = 0;
    // The line after the count is a separator; the first bone's name follows it directly.
    if (!nextLine(in, line) || !readInt(in, &count) || !nextLine(in, line)) {
        error.printf("Soft body file is truncated (no bone count).");
        return false;
    }
    if (count < 0 || count > kSoftBodyMaxBones) {
        error.printf("Soft body file has %d bones (at most %d).", count, kSoftBodyMaxBones);
        return false;
    }
    for (int i = 0; i < count; i++) {
        CSoftBodyBone* bone = new (std::nothrow) CSoftBodyBone;
        if (!bone)
            GTFO("CSoftBodySim::load - Out of memory");
        // The bone goes into the table before it is read, so that the reset after a failed parse
        // also frees this one.
        bones[boneCount++] = bone;
        if (!readName(in, bone->name) || !bone->load(in, version)) {
            error.printf("Soft body file is truncated in bone %d.", i);
            return false;
        }
    }
    if (version >= 12) {
        int joints12 = 0;
        if (!nextLine(in, line) || !readInt(in, &joints12) || !nextLine(in, line)) {
            error.printf("Soft body file is truncated (no joint count).");
            return false;
        }
        if (joints12 < 0 || joints12 > kSoftBodyMaxJoints) {
            error.printf("Soft body file has %d extra joints (at most %d).", joints12, kSoftBodyMaxJoints);
            return false;
        }
        for (int j = 0; j < joints12; j++) {
            SSoftBodyExtraJoint& rec = joints[j];
            // Only names come from the file. The indices start at -1 because the 0 left by the
            // reset would be a valid index.
            rec.bone[0] = rec.bone[1] = -1;
            if (!nextLine(in, line) || !readName(in, rec.name[0]) || !nextLine(in, line) || !readName(in, rec.name[1])) {
                error.printf("Soft body file is truncated in extra joint %d.", j);
                return false;
            }
            // Raised only after both names are read, so getExtraJoint never hands out a half-read
            // record.
            jointCount = j + 1;
        }
    }
    return true;
}
