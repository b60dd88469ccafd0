// Key lists: the compressed, key-framed tracks of animation files.
//
// A list is an encoding type, a key count and a pointer to its first key
// inside its file's key data block (the list does not own its keys). Keys
// start with their frame number, in ascending frame order. Angles are
// signed 16-bit values in units of 2 pi / 65536; q_Y, q_X and q_Z are the
// rotations about the Y (heading), X (pitch) and Z (bank) axes, and the
// composite rotations are Hamilton products in the written order. Sampling
// is a binary search and one interpolation and keeps no state.
#pragma once

#include <cstdint>

#include "engine/math/quat.h"
#include "engine/math/vector.h"

class CInStream;
class String;

enum EKeyFrameType {
    eKeyFrame_Translation = 0,  // SVectorKeyFrame
    eKeyFrame_Scale = 1,        // SVectorKeyFrame
    eKeyFrame_Heading = 2,      // SAngle1KeyFrame, q_Y
    eKeyFrame_Pitch = 3,        // SAngle1KeyFrame, q_X
    eKeyFrame_Bank = 4,         // SAngle1KeyFrame, q_Z
    eKeyFrame_HeadingPitch = 5, // SAngle2KeyFrame, q_Y(a) q_X(b)
    eKeyFrame_PitchBank = 6,    // SAngle2KeyFrame, q_X(a) q_Z(b)
    eKeyFrame_HeadingBank = 7,  // SAngle2KeyFrame, q_Y(a) q_Z(b)
    eKeyFrame_HPB = 8,          // SHPBKeyFrame, q_Y(h) q_X(p) q_Z(b)
    eKeyFrame_Quat = 9,         // SQuatKeyFrame, components / 10000
    eKeyFrame_Quat3 = 10,       // SQuat3KeyFrame, smallest three
    eKeyFrame_Count
};

struct SVectorKeyFrame {
    int32_t frame;
    float x, y, z;
};
struct SAngle1KeyFrame {
    int16_t frame;
    int16_t angle;
};
struct SAngle2KeyFrame {
    int16_t frame;
    int16_t a, b;
};
struct SHPBKeyFrame {
    int16_t frame;
    int16_t heading, pitch, bank;
};
struct SQuatKeyFrame {
    int16_t frame;
    int16_t w, x, y, z;
};
// Frame in the low 14 bits, the left-out component (0 w, 1 x, 2 y, 3 z) in
// the top two; the other three follow in w x y z order.
struct SQuat3KeyFrame {
    uint16_t frameAndIndex;
    int16_t c[3];
};

// Radians per unit of a 16-bit angle.
constexpr float kAngle16ToRadians = 9.58738e-05f;
// A type 9 component is the stored value over this.
constexpr float kQuatKeyScale = 10000.0f;
// A type 10 component is the stored value times 1 / (32767 sqrt 2).
constexpr float kQuat3KeyScale = 2.1579845e-05f;
constexpr int kQuat3FrameMask = 0x3FFF;
constexpr int kQuat3IndexShift = 14;

// Bytes of one key of a type; 0 for a type outside 0..10.
int keyFrameSize(int type);

struct SKeyFrameList {
    int16_t type;
    int16_t count;
    void* keys;

    // Reads the key count, points the keys at the cursor, converts them in
    // place and moves the cursor past them (rounded up to 4). False with
    // the reason when the count is outside 0..32767, the type unknown or
    // the keys would run past `end`; nothing past `end` is touched.
    bool loadCountStreamBinary(CInStream& stream, uint8_t*& cursor, const uint8_t* end, String& error);
    // Bytes the list takes in the key data block.
    int dataBytes() const;

    // Value at frame t. Only vector lists (types 0 and 1) have vectors;
    // other lists give the zero vector. Vector lists give the identity
    // rotation. An empty list gives zero or the identity.
    CVector vector(float t) const;
    CQuat quat(float t) const;
};

float interpAngle1(int count, const SAngle1KeyFrame* keys, float t);
void interpAngle2(int count, const SAngle2KeyFrame* keys, float t, float& a, float& b);
void interpHPB(int count, const SHPBKeyFrame* keys, float t, float& heading, float& pitch, float& bank);
void interpQuat(int count, const SQuatKeyFrame* keys, float t, CQuat& q);
void interpQuat(int count, const SQuat3KeyFrame* keys, float t, CQuat& q);

// The rotations of the angle encodings, from angles in radians.
CQuat quatHeading(float a);
CQuat quatPitch(float a);
CQuat quatBank(float a);
CQuat quatHeadingPitch(float a, float b);
CQuat quatPitchBank(float a, float b);
CQuat quatHeadingBank(float a, float b);
CQuat quatHPB(float heading, float pitch, float bank);
// A type 10 key's quaternion.
CQuat decodeQuat3(const SQuat3KeyFrame& key);
