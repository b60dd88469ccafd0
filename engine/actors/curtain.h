// CCurtain: a hanging cloth.
//
// The cloth is a grid of simulated vertices in the actor's frame: x runs
// across from -w/2 to +w/2, y up from 0 (the bottom edge, at the actor's
// position) to h, z is the cloth's normal ((w, h, d) is curtainSize). Rows
// are stored from the top. Chosen edges are pinned; the rest falls under
// gravity, sways in a gusting wind the script sets, is pushed aside by the
// capsules of living characters walking through it, jolts when damaged,
// and optionally rests against a wall plane and the floor. Each step is a
// mass-spring integration followed by positional length constraints to the
// left, right and upper neighbours. The grid never holds more than
// kCurtainMaxVertices: set-up doubles the patch size until it fits, and a
// patch size of 0 or less fails set-up.
//
// The cloth only steps while it was in view the frame before (or once let
// go), and sleeps when nothing disturbs it and every free vertex is within
// 0.2 of rest. It is drawn two-sided with its own material through one
// display-list node whose data (vertices with normals, both index lists)
// live in the list's per-frame arena.
//
// The crash tables (the capsules of this step) and the pre-settle flag are
// shared by every curtain; resetShared clears them. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "engine/math/vector.h"
#include "engine/script/event_command.h"

class CDisplayList;
class CEntityClassTypeRegistry;
class CMaterial;
struct SDisplayListCallbackInfo;
struct SVertex;

// Most vertices a curtain's grid holds.
constexpr int kCurtainMaxVertices = 1000;
// Spare vertices the grid array holds beyond the grid.
constexpr int kCurtainSpareVertices = 10;
// Character capsules one step considers; characters beyond are ignored.
constexpr int kCurtainMaxCrashes = 100;
constexpr int kCurtainMaxLinks = 4;

// One simulated vertex.
struct SCurtainVertex {
    CVector bodyPos;       // current position, curtain frame (drawing, rest test)
    CVector restPos;       // rest position, curtain frame
    float u, v;            // texture coordinates
    CVector worldPos;      // current world position (what is simulated)
    CVector velocity;      // world units per second
    CVector prevWorldPos;  // world position after the previous step
    int32_t neighbourCount;               // 0..3
    int32_t neighbours[kCurtainMaxLinks];  // left, right, above, as present
    float restLength[kCurtainMaxLinks];   // rest distance to each neighbour
    int32_t pinned;        // 1: never moves
    int32_t touched;       // 1: a floor or a character pushed it this step
    int32_t corner;        // 1 for the four corners
};

class CCurtain : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class and its methods (part of initClass).
    static void exportScriptClass();

    // A character capsule pushing the cloth this step; its base point is
    // the matching crashCenter entry.
    struct SCrash {
        float height;
        float radius;
        CVector velocity;
    };
    static CVector crashCenter[kCurtainMaxCrashes];
    static SCrash crashList[kCurtainMaxCrashes];
    static int crashCount;
    // Non-zero while a curtain pre-settles during its set-up.
    static int setupSim;
    // Empties the crash tables and clears setupSim (a new level, tests).
    static void resetShared();

    // What a display node carries: this header, then 2 x vertexCount
    // vertices (front copies, then back copies), then the front and the
    // back index lists of 3 x triangleCount each.
    struct SRenderData {
        CCurtain* curtain;
        int32_t vertexCount;
        int32_t triangleCount;
        CMaterial* material;

        SVertex* vertices() { return reinterpret_cast<SVertex*>(this + 1); }
        uint16_t* frontIndices();
        uint16_t* backIndices() { return frontIndices() + 3 * triangleCount; }
    };
    // Arena bytes of a node for the grid.
    static int renderDataBytes(int vertexCount, int triangleCount);
    static void curtainRenderCallback(SDisplayListCallbackInfo* info);

    CCurtain();
    ~CCurtain() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    bool getHurt(SDamageInfo& damage) override;
    int getMemorySizeInBytes() const override;

    // The grid part of setup (it runs the base's and the condition's
    // set-up first, and loads the material after): sizes, arrays,
    // vertices, links, index lists, the box and the pre-settling of a
    // gathered curtain. False for a patch size of 0 or less or a size that
    // is no number.
    bool setupGrid(String& error);
    // One vertex against its links, the floor, the crash capsules and the
    // wall, in that order.
    void constrainVertex(SCurtainVertex* vertex);
    // worldPos and prevWorldPos from bodyPos through the actor's transform.
    void bodyToWorld();
    // bodyPos from worldPos; the box over them becomes the bounding box.
    void worldToBody();

    // Script: falling from now on; the wind ranges (x 32) and hold time.
    void letGo() { falling = 1; }
    void setMaxWind(const CVector& windVelocity);
    void setMinWind(const CVector& windVelocity);
    void setWindTime(float value) { maxWindTime = value; }

    int getVertexCount() const { return vertexCount; }
    int getTriangleCount() const { return triangleCount; }
    const SCurtainVertex* getVertices() const { return vertices; }
    const uint16_t* getFrontIndices() const { return frontIndices; }
    const uint16_t* getBackIndices() const { return backIndices; }
    bool isAwake() const { return awake != 0; }

    // Level properties and state, in record order.
    CVector curtainSize;
    DynamicString materialName;
    CMaterial* material;
    float opacity;
    int32_t transp;
    int32_t cinchedTop, cinchedLeft, cinchedRight, cinchedBottom;
    int32_t falling;
    CVector maxWind, minWind;
    CEventCondition letGoCondition;
    int32_t simulateMe;
    float patchSize;
    int32_t twoSided;
    int32_t zigZag;
    float specFlag;
    float centerCinch;
    float wallZ;
    int32_t doNotDamage;
    int32_t vertexCount;
    SCurtainVertex* vertices;
    float invStep;
    int32_t cols, rows;
    int32_t triangleCount;
    uint16_t* frontIndices;
    uint16_t* backIndices;
    float weight;
    float dampen;
    float spring;
    float friction;
    float gravity;
    float maxWindTime;
    float floorLevel;
    int32_t hitFloor;
    int32_t awake;
    int32_t vertexCapacity;
    float hitTimer;
    CVector wind;
    float windTimer;

private:
    void freeArrays();
    void releaseMaterial();
    // The grid's vertices, links and index lists for the current sizes.
    void buildGrid();
    // The living characters whose capsules overlap the cloth's world box.
    void gatherCrashes();
    bool letGoConditionEmpty() const;
};
