// CSndGen3DParams and CSndGen3DParamsEx: a node's own 3D positioning as its
// bank item gives it: the positioning type, the attenuation, and for
// positions from the bank the path vertices and play-list with each item's
// random range. The node owns the record; the vertices and items are
// copies in the default pool. Audio thread, or the bank thread under
// g_csMain.
#pragma once

#include "sound/snd_math.h"
#include "sound/snd_types.h"

class CSndAttenuation;

#include <cstddef>

// SndPositioningType as the bank stores it.
enum : uint32_t {
    eSndPositioning_Undefined = 0,
    eSndPositioning_2D = 1,
    eSndPositioning_3DUserDef = 2,     // positions from the bank (paths)
    eSndPositioning_3DGameDef = 3,     // position from the game object
};

// One path vertex: position and the time to reach the next, in ms.
struct SndPathVertex {
    float x, y, z;
    int32_t duration;
};

// One play-list item: the vertices it uses, and its random range.
struct SndPathListItem {
    uint32_t firstVertex;
    uint32_t vertexCount;
    float rangeX;
    float rangeY;
};

class CSndGen3DParams {
public:
    static const size_t kVertexBytes = 16;
    static const size_t kItemBytes = 8;

    CSndGen3DParams() = default;
    ~CSndGen3DParams();
    CSndGen3DParams(const CSndGen3DParams&) = delete;
    CSndGen3DParams& operator=(const CSndGen3DParams&) = delete;

    // Copies the path's vertices (16 bytes each, big-endian) and play-list
    // items (8 bytes each) from a bank body; 52 when memory runs out, 2
    // when an item names vertices beyond the list.
    SNDRESULT SetPath(const uint8_t* vertices, uint32_t vertexCount, const uint8_t* items, uint32_t itemCount);
    void Term();
    // The attenuation set named by attenuationID, looked up once with a
    // reference that the record keeps until it is destroyed; null when the
    // set is not loaded.
    CSndAttenuation* GetAttenuation();

    uint32_t nodeID = 0;
    uint32_t positioningType = eSndPositioning_Undefined;
    uint32_t attenuationID = 0;
    bool bIsSpatialized = false;     // the record's first flag
    bool bIsPositionDynamic = false; // type 3: follow the object's moves
    bool bFollowsRTPC = false;       // pan curves drive the position
    uint32_t pathMode = 0;
    bool bIsLooping = false;
    uint32_t transitionTime = 0;     // ms
    bool bFollowOrientation = false; // the further path flag: listener-relative positions
    float coneOutsideVolume = 0.0f;  // dB; an instance's copy takes the set's
    float coneLPF = 0.0f;
    SndVector position = {0.0f, 0.0f, 1.0f};  // the user-defined emitter
    SndPathVertex* pVertices = nullptr;
    uint32_t vertexCount = 0;
    SndPathListItem* pPlayList = nullptr;
    uint32_t itemCount = 0;

private:
    CSndAttenuation* m_pAttenuation = nullptr;
};

// The node's record, with the state of its path while one plays.
class CSndGen3DParamsEx : public CSndGen3DParams {
public:
    // Forgets the running path (its state belongs to the path manager).
    void FreePathInfo() { pPathState = nullptr; }
    void* pPathState = nullptr;
};
