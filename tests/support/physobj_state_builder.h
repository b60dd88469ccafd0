// Builds the saved state of a physics object: the actor base's 164-byte
// record, then the physics object's fields, every number big-endian as the
// save file stores it:
//   createStatus, pos (3 floats), angles (3 floats), actor flags,
//   linear and angular velocity (4 floats each), attach parent name,
//   attached-to tag name, resting-on actor name (32 bytes each), rest part;
//   hit points (float), died (1 byte), body position, previous position
//   (4 floats each), rotation (3 rows of 4 floats), quaternion (4 floats);
//   per component enabled (int16), damage state (int16), hit points
//   (float); per logical part its status word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SPhysObjStateComponent {
    int16_t enabled = 1;
    int16_t damageState = 0;
    float hitPoints = 0.0f;
};

struct SPhysObjState {
    uint32_t createStatus = 0x0078A123;
    float pos[3] = {0, 0, 0};
    float angles[3] = {0, 0, 0};
    uint32_t actorFlags = 0;
    float linearVel[4] = {0, 0, 0, 0};
    float angularVel[4] = {0, 0, 0, 0};
    std::string attachParent, attachTag, restingOn;
    int32_t restPart = 0;
    float hitPoints = 0.0f;
    uint8_t died = 0;
    float bodyPos[4] = {0, 0, 0, 0};
    float bodyPrevPos[4] = {0, 0, 0, 0};
    float bodyRotation[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    float bodyQuaternion[4] = {1, 0, 0, 0};
    std::vector<SPhysObjStateComponent> components;
    std::vector<uint32_t> partStatus;

    std::vector<uint8_t> build() const;
};
