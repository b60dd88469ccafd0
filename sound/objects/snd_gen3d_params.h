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

// What a sound keeps across plays of a step path: the next entry and the
// played marks (one byte per entry, default pool).
struct SndPathState {
    uint32_t currentIndex;
    uint8_t* playedFlags;
};

class CSndPath;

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
    // when an item names vertices beyond the list. The last vertex of each
    // item then lasts the transition time.
    SNDRESULT SetPath(const uint8_t* vertices, uint32_t vertexCount, const uint8_t* items, uint32_t itemCount);
    // The travel time from each item's last vertex to the next item.
    void SetTransition(int32_t ms);
    // Gives the path this record's play list, starting where the sound's
    // state left off; 31 without a play list, 2 when the path is busy.
    SNDRESULT SetPathPlayList(CSndPath* path, SndPathState* state) const;
    // Takes every field of a node's record; the copy borrows the node's
    // vertices and play list (the node outlives its instances).
    void CopyFrom(const CSndGen3DParams& from);
    // Frees the vertices and play list when this record owns them.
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
    int32_t transitionTime = 0;      // ms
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
    bool m_bOwnsPath = false;  // a node's record; copies borrow
};

// The node's record, with the state its step path keeps from one play to
// the next.
class CSndGen3DParamsEx : public CSndGen3DParams {
public:
    ~CSndGen3DParamsEx() { FreePathInfo(); }
    void FreePathInfo();
    SndPathState pathState = {0, nullptr};
};
