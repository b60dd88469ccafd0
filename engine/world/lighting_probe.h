// Lighting probes of a level set: an ambient cube of six 4 x 4 faces of
// 32-bit texels (face after face, rows of four) and a second environment
// texture, placed in the set. CDynamicLightProbe is the probe the world
// keeps for dynamic objects; it holds data only while its valid flag is
// set.
//
// A probe's two textures stream with the rooms that list it: each resident
// room's block holds a copy. The first room to offer its copy has it
// registered with the renderer; the textures stay registered until the
// last room holding a copy lets go, moving to another room's copy when the
// registered one goes. The probe does not own any copy. Main thread only.
#pragma once

#include <cstdint>

#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/world/room.h"

class CStrList;

class CLightingProbe
{
public:
    // Texels of the ambient cube.
    static constexpr int kFaceSize = 4;
    static constexpr int kCubeTexels = 6 * kFaceSize * kFaceSize;
    // Rooms that can hold a copy of the textures (the set's room table).
    static constexpr int kMaxRooms = 5;
    // Texture stages and clamp mode of a selected probe.
    static constexpr int kAmbientStage = 14;
    static constexpr int kEnvironmentStage = 2;
    static constexpr int kClampMode = 7;

    // The environment texture of a probe that has none loaded,
    // "_default_env_cube.tga".
    static textureStruct defaultEnvMap;

    CVector position = CVector(0, 0, 0);
    CEulerAngles orientation = CEulerAngles(0, 0, 0);
    CVector direction = CVector(0, -1, 0);
    // The ambient cube texture and the second environment texture, as the
    // set file names them.
    SStreamingTexture ambientTexture;
    SStreamingTexture secondTexture;
    // The registered copies of the two textures (null while not loaded) and
    // the room whose block holds them (-1).
    unsigned char* ambientData = nullptr;
    unsigned char* secondData = nullptr;
    int registeredRoom = -1;
    // Each resident room's copies, by room index.
    unsigned char* roomAmbient[kMaxRooms] = {};
    unsigned char* roomSecond[kMaxRooms] = {};

    // The texel of the ambient cube in direction d as the renderer holds it
    // (each texel four bytes, read as a big-endian 0xAARRGGBB word), or 0
    // when the cube's pixels are not in memory. The face is the largest
    // component's (ties: x, then y).
    uint32_t sampleAmbient(CVector d) const;
    // Both textures are named: the probe takes part in nearest-probe
    // searches.
    bool hasTextures() const { return ambientTexture.hasName() && secondTexture.hasName(); }
    // Caches the headers of the named textures (their pixels stream with the
    // rooms); false with the error added when one fails.
    bool cache(CStrList& errors, CStrList& warnings);
    // Makes the probe's lighting current: its cube on stage 14 and its
    // second texture on stage 2 when both are loaded, else the black cube
    // and defaultEnvMap (also for a null probe).
    static void select(CLightingProbe* probe);

    // A resident room's copy of the textures (null for a texture without a
    // name). The first copy offered is registered; a room offering again
    // replaces its own copy. A room outside the table is ignored.
    void attachRoomTextures(int room, unsigned char* ambient, unsigned char* second);
    // The room's copy goes (its block is freed or about to move). When it
    // was the registered one, the textures are registered again from
    // another room's copy, or left unloaded when none holds one.
    void detachRoomTextures(int room);
    // Every room lets go at once (the set is unloading).
    void detachAllRoomTextures();

private:
    void registerCopy(int room);
    void unregisterCopy();
    bool secondSharesCube() const;
};

class CDynamicLightProbe : public CLightingProbe
{
public:
    // Set while the probe holds valid data.
    uint8_t valid = 0;

    // This probe when it holds valid data, else null.
    CDynamicLightProbe* getProbe() { return valid ? this : nullptr; }
};
