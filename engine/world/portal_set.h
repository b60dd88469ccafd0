// The loaded level set (gPortalSet): rooms joined by doorways with their
// render and collision parts and collision trees, the baked lights and
// lighting probes, the materials and hardware brushes the rooms draw with,
// and the set-wide settings (ambient, moon, fog, water).
//
// There is exactly one set, the static object behind gPortalSet. It is
// filled by load (set_file.cpp) from a ".bst" file in "sets" and emptied by
// unload; finishedLoading derives the adjacency, scene graph and bounds.
// The set owns its rooms, doorways, lights, probes and brushes; the material
// table holds references of the material cache. Tests may also set the
// plain tables directly, as long as they empty them again without unload.
// Indices a room lists are checked against the tables before use. Main
// thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/math/box3d.h"
#include "engine/math/vector.h"
#include "engine/render/texture.h"
#include "engine/world/portbvt.h"
#include "engine/world/room.h"

class CActor;
class CBreaker;
class CChunkable;
class CCollisionInfo;
class CDisplayList;
class CDisplayListScene;
class CInStream;
class CMaterial;
class COutStream;
class CStrList;
class CLightingProbe;
class CDynamicLightProbe;
class CMatrix;
class CPortalLight;
class CPortalVisibility;
struct CModelChunk;
struct SDamageInfo;
struct SDisplayListCallbackInfo;

class CPortalSet
{
public:
    static constexpr int kNameSize = 64;
    // Rooms a visible room list holds.
    static constexpr int kMaxVisibleRooms = 75;
    // Capacities of the set's tables.
    static constexpr int kMaxRooms = 5;
    static constexpr int kMaxMaterials = 768;
    static constexpr int kMaxQueuedEnablePart = 128;
    static constexpr int kMaxBackdropParts = 16;
    // Version words the set file must carry, in header order.
    static constexpr int kVersionWordCount = 9;
    static const int32_t kVersionWords[kVersionWordCount];
    static constexpr int32_t kBstVersion = 133;
    static constexpr int32_t kNavVersion = 62;

    // The base name of the loaded set, and that name with ".pst", which the
    // game base compares to recognise a set that is already loaded.
    char setName[kNameSize] = {};
    char streamFileName[kNameSize] = {};
    // The set's stand-in for sun shadows: a blob light above the camera.
    uint8_t cheapShadows = 0;
    // Set: the moon gives no sun (getMoon leaves its colour 0).
    uint8_t noSun = 0;
    // The main view's visibility of the last frame (copyToPortalGlobals).
    int cameraRoom = -1;
    int visibleRoomCount = 0;
    int visibleRooms[kMaxVisibleRooms] = {};

    int roomCount = 0;
    CRoom* rooms = nullptr;
    CBoundingBox3D bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
    int lightCount = 0;
    CPortalLight* lights = nullptr;
    int probeCount = 0;
    CLightingProbe* probes = nullptr;
    // The breakable parts, found by name.
    int breakerCount = 0;
    CBreaker* breakers = nullptr;
    // Set while a streamed cinematic plays: room streaming then follows the
    // rooms the cinematic wants instead of predicting them from the camera.
    uint8_t cinematicStreaming = 0;
    int doorwayCount = 0;
    SDoorway* doorways = nullptr;
    int hardwareBrushMeshCount = 0;
    CMesh* hardwareBrushMeshes = nullptr;
    int hardwareBrushInstanceCount = 0;
    SHardwareBrushInstance* hardwareBrushInstances = nullptr;
    int materialCount = 0;
    CMaterial* materials[kMaxMaterials] = {};
    uint16_t streamedTextureMask[kMaxMaterials] = {};

    // Initialisation values of the file.
    int streamingHeapSize1 = 0;
    int streamingHeapSize2 = 0;
    uint8_t wantsOutdoorShadowMaps = 0;
    // Set by the game base while it prepares a level: unload keeps the
    // streaming heap.
    uint8_t keepStreamingHeap = 0;
    // Light contexts the display list has handed out (0 after initScene).
    int lightContextsUsed = 0;
    // Read, then cleared when loading finishes.
    uint8_t largeAllOutdoorSetFlag = 0;
    // Values of the settings the set keeps without using them.
    int32_t keptSetting1 = 1;
    int32_t keptSetting2 = 0;
    float keptSetting3[3] = {2000, 10000, 0};
    uint32_t keptSetting4[4] = {64, 255, 255, 255};
    float keptSetting5[2] = {8, 8};
    float keptSetting6 = 0.3f;
    int32_t keptSetting7[2] = {1, 0};
    int32_t keptSetting8 = 0;

    // Ambient colours, 0..1: the set's, and the moon's for outdoor rooms.
    float ambient[3] = {0, 0, 0};
    float moonAmbient[3] = {0, 0, 0};
    // The moon (the sun of the lighting): a unit direction or zero, a
    // colour of 0..255 per component, and its switches.
    CVector moonDir = CVector(-0.57735027f, -0.57735027f, -0.57735027f);
    int moonColor[3] = {0, 0, 0};
    uint8_t moonFlag = 0;
    uint8_t moonLightsActors = 0;
    // Non-zero: a ray toward the sun decides whether it reaches a node.
    int sunRays = 0;
    // Distance fog; it is on exactly when fogEnabled is set. Off until a
    // set is read, so that the front end is not fogged.
    uint8_t fogEnabled = 0;
    int fogColor[3] = {0, 0, 0};
    float fogBegin = 0, fogEnd = 0, fogMax = 0;
    // Volumetric fog particles.
    int volFogParticleCount = 1000;
    float volFogParticleSize = 40;
    float volFogAlpha = 32;
    CVector volFogDrift = CVector(0, 0, 0);

    // Part switches queued by scripts until the frame's safe step.
    struct SQueuedEnablePart {
        int room;
        uint32_t nameHash;
        int flag;
    };
    int queuedEnablePartCount = 0;
    SQueuedEnablePart queuedEnableParts[kMaxQueuedEnablePart] = {};
    int backdropPartCount = 0;
    CRenderPart* backdropParts[kMaxBackdropParts] = {};

    // ---- Loading (set_file.cpp) ----
    // The three initialisation values of "sets\<name>.bst" ("Can't open %s").
    static bool loadInitializationData(const char* name, int* heapSize1, int* heapSize2, bool* outdoorShadowMaps,
                                       String& error);
    // The nine version words; the first mismatch sets the error.
    static bool loadVersionHeaderBinary(CInStream& in, String& error, int platform);
    // The whole file into the set ("Can't open %s.").
    bool loadBst(const char* name, String& error);
    // The file's contents from a stream; path names the file (its ".wdf"
    // twin is the water file).
    bool loadBstStream(CInStream& in, const char* path, String& error);
    // loadBst behind "Error loading set %s. %s"; names the loaded set.
    bool load(const char* name, String& error, CStrList& warnings);
    // The navigation block: its version (fatal when not 62), then the mesh.
    // Only empty meshes are read so far; false with the error otherwise.
    bool loadNavBinary(CInStream& in, String& error);
    static bool platformStreamsRoomTextures(int platform);

    // ---- Runtime (portal_set_runtime.cpp) ----
    void init() {}
    void kill() { unload(); }
    void unload();
    // Creates count empty rooms (the old ones freed); fatal without memory.
    void allocRoomMemory(int count);
    void freeRoomMemory();
    // Adjacency, scene graph, bounds and part state once a file is read.
    void finishedLoading(bool unused);
    void computeSceneGraph();
    void findBackdropParts();
    void resetState();
    bool setupEvents(CStrList& warnings);
    bool initScene(String& error);
    bool cache(CStrList& errors, CStrList& warnings);
    // Queues a part switch (fatal when the queue is full).
    void queueEnableRoomPart(int room, uint32_t nameHash, int flag);
    void processQueuedEnableRoomParts();
    // The probe nearest the point among the room's (the point's room when
    // room is -1), or null.
    CLightingProbe* findLightingProbeForPoint(const CVector& point, int room) const;
    bool areRoomsAdjacent(int a, int b) const;
    bool canPossiblySeeRoomFromOtherRoom(int a, int b) const;
    int findRoomByName(const char* name) const;
    void getMemoryUsageReport(COutStream& out, bool perRoom) const;

    // True from initScene until the rooms are freed.
    static bool sceneInitted;

    // Shadow map areas of the moon, set by getMoon.
    static float moonShadowMapArea;
    static float moonDetailShadowMapArea;

    // Rooms the queries may read: 0 while the room table is missing.
    int usableRoomCount() const { return rooms ? roomCount : 0; }
    // Rooms whose bounds touch room's (the set knows no doorways yet).
    bool roomsTouch(int a, int b) const;
    // The camera's visibility of a view taken as the frame's.
    void copyVisibleRooms(int camera, const int* list, int count);

    // ---- Geometry streaming (streaming.cpp, streaming_sim.cpp) ----
    // Set after a camera cut (and at construction): the next streaming step
    // loads every visible room before the frame goes on.
    uint8_t cameraJumped = 1;
    // Rooms of priority 4 or more in the last streaming step.
    int nearRoomCount = 0;
    int nearRooms[kMaxRooms] = {};

    // The streaming heap of size bytes plus 128 KB; true at once while the
    // heap is kept, for a size below 1 or when one exists. False with
    // "Can't allocate %dKB for streaming geometry heap" when the memory is
    // not there.
    bool initStreamingHeap(int size, String& error);
    // After loading: a set that streams needs a big enough heap (fatal
    // otherwise) and starts streaming; one that does not releases the heap
    // unless it is kept.
    void checkStreamingHeap();
    // Frees every room's streamed geometry and releases the heap.
    void freeStreamingHeap();
    // Bytes of the largest streamed PVS of one room (with pairs: of two).
    int calculateStreamingHeapSize(bool pairs) const;
    // Bytes streamed by the rooms and the rooms of their PVS lists.
    int getStreamedPVSSizeFromRooms(const int* roomList, int count) const;
    // Frees every room's streamed geometry and closes a load in flight;
    // with enable, streaming runs from the set file from now on.
    void resetStreamingGeometry(bool enable);
    // The frame's step: ranks the rooms, frees and compacts what space
    // asks, and starts or finishes the one load in flight; after a camera
    // jump it waits until every visible room is resident. Nothing while
    // waitForRender is set and the renderer is not this thread's.
    void processStreamingGeometry(bool waitForRender);
    // A resident room that no frame draws, of the lowest priority below
    // priority (the farthest on a tie), or -1.
    int findRoomToFree(int priority) const;
    // Every room's sim distance back to 9000.
    void resetSimDistances();
    // Lowers the rooms' sim distances to the shortest way from the point
    // through adjacent rooms.
    void updateSimDistancesFromPoint(const CVector& point);

    // The index of the first breaker of that name (ignoring case), or -1.
    int findBreakerByName(const char* name) const;

    // ---- Breakers and flying chunks (breaker_set.cpp, chunkable.cpp) ----
    // The chunk slots, used as a ring: chunkCount in use, nextChunk the
    // one the next chunk takes; the flying ones are listed in
    // activeChunkList.
    int chunkSlotCount = 0;
    CChunkable* chunkList = nullptr;
    int chunkCount = 0;
    int nextChunk = 0;
    CChunkable** activeChunkList = nullptr;
    int activeChunkCount = 0;

    // Reads the breaker block (a count, then the breaker records) after
    // the rooms; false with the error for a block that ends early or names
    // a room or part the set lacks.
    bool loadBreakers(CInStream& in, String& error);
    void freeBreakers();
    // Marks every collision part with the breaker that names it (-1 for
    // none).
    void pointRoomPartsToBreakerParts();
    // Every breaker intact again.
    void resetBreakers();
    // The most pieces (kinds 4 and 5) any one breaker has.
    int largestBreakerPieceCount() const;
    // Makes slots chunk slots (at least 1); the old ones end.
    void allocChunkList(int slots);
    void freeChunkList();
    // Ends every flying chunk; the breakers' parts are left as they are.
    void resetChunks();
    // Throws logical part partIndex of the breaker as a chunk.
    void createChunkFromBreaker(CBreaker* breaker, int partIndex, SDamageInfo& damage);
    // Throws a debris list's model chunk; the chunk's position and angles
    // follow the flight.
    void createChunkFromModel(CModelChunk* model, const CVector& position, const CEulerAngles& orientation,
                              const CVector& velocity, const CVector& size);
    // Launches a chunk: a rigid body in the debris world when the size
    // vector is longer than 2 feet, else a self-moving box.
    void setupChunk(CChunkable* chunk, const CVector& size, const CVector& position, const CEulerAngles& orientation,
                    const CVector& velocity);
    // Moves every flying chunk by the frame time.
    void processChunks(float dt);
    // The slot the next chunk takes; a chunk still flying there is cut
    // short and its breaker piece vanishes.
    CChunkable* takeChunkSlot();
    // Ends every active flight but `keep` that still carries the breaker's
    // piece or the debris record (thrown again before that flight noticed):
    // only the new flight moves it.
    void dropEarlierFlights(const CChunkable* keep, const CBreaker* breaker, int partIndex, const CModelChunk* model);
    // Clears the level's and every room's cinematic streaming flags.
    void clearCinematicFlags();


    // ---- The room BSP and the actors filed in it (portbsp.cpp) ----
    // Reads the BSP block; false with the error (nothing kept) for a short
    // or inconsistent block.
    bool loadBspBinary(CInStream& in, String& error);
    // Empties every node's actor list and drops the nodes.
    static void resetBsp();
    // The room holding the point (a point on a plane is in front), or -1.
    int findRoomForPoint(const CVector& point) const;
    // The distinct rooms the box reaches, at most max, written to out.
    int findRoomsForBoundingBox(const CBoundingBox3D& box, int* out, int max) const;
    // Files (or refreshes) the actor at the deepest node whose plane its
    // volume does not cross and records its rooms.
    void putActorIntoBsp(CActor* actor);
    void removeActorFromBsp(CActor* actor);
    // Actors whose filed sphere reaches within radius of pos and whose flag
    // word meets flags (all bits: any actor), at most maxCount, written to
    // out: of a class or type expression (null: any), or accepted by the
    // callback (null: all).
    int findActorsInVicinity(const CVector& pos, float radius, CActor** out, int maxCount, const char* type,
                             unsigned int flags) const;
    int findActorsInVicinity(const CVector& pos, float radius, CActor** out, int maxCount, unsigned int flags,
                             bool (*accept)(CActor*)) const;
    // Tells the actors whose sphere lies within radius + 50 of pos.
    void notifyActorsGeometryChanged(const CVector& pos, float radius) const;
    // The moon ambient for an outdoor room, else the set's ambient (also
    // for a room outside the table).
    void getAmbientForRoom(int room, float* red, float* green, float* blue) const;
    // ---- World collision (world_collision.cpp) ----
    // Walks the room BSP with the query: each room's tree once, and the
    // actors filed at the nodes reached; a ray that tests water may also
    // hit the global water (ground type 6). Non-zero on a hit, and for a
    // line-of-sight ray (purpose 1, stop at first hit) between rooms that
    // cannot see each other, which tests nothing.
    int collisionDetection(CCollisionInfo& query) const;
    // Walks the BSP with the query and hurts every actor and enabled
    // breaker it touches, each hit vetted (and its damage edited) by the
    // callback when there is one. The number of things damaged.
    int damageWorld(CCollisionInfo& query, const SDamageInfo& damage,
                    bool (*callback)(const CCollisionInfo& hit, SDamageInfo* damage, void* user), void* user) const;
    void getFog(int* red, int* green, int* blue, float* start, float* end, float* maximum) const;
    // The renderer's fog from the set (pushed far away while it is off).
    void applyFog() const;
    // Fills the display list's sun light from the moon (colour 0 with the
    // no-sun switch set).
    void getMoon(CDisplayList& list, bool largeArea) const;
    void setMoonDir(const CVector& direction);
    void setMoonColor(int red, int green, int blue);

    // Non-zero when the box lies outside the rooms the visibility sees;
    // without room geometry nothing is hidden.
    int cullOrientedBoxWithPortalVisibility(const CVector& centre, const CMatrix& orientation, const CVector& extents,
                                            float radius, const CPortalVisibility* visibility) const;

    // ---- Drawing (portal_set_draw.cpp) ----
    static constexpr int kWaterMaterialNameSize = 256;
    static constexpr int kMaxWaterRooms = 256;
    // 0 off, 1 wire frame only, 2 wire frame over the lit scene.
    int wireFrameMode = 0;
    // Volumetric fog particles (distance fog is fogEnabled).
    uint8_t volFogEnabled = 0;
    // The global water: whether the set has one, its colour (0..255), its
    // opacity, its material and the height it rests at until the water
    // file says otherwise.
    uint8_t waterEnabled = 0;
    int waterColor[3] = {2, 136, 130};
    float waterAlpha = 0.75f;
    char waterMaterialName[kWaterMaterialNameSize] = {};
    // The file's switch for the water texture (kept; the water caches its
    // material by the name above).
    int32_t waterTextureFlag = 0;
    float waterHeight = 0;
    // Rooms through whose doorways the global water can be seen, by room
    // index (the first kMaxWaterRooms rooms).
    uint8_t globalWaterVis[kMaxWaterRooms] = {};

    // Clears for the scene; with withSky, the first visible room that sees
    // the sky draws the sky box with its draw group. Without a sky drawn the
    // background is the fog colour when the fog is on, else black. Nothing
    // for a distortion scene or while the late pass draws.
    void clearDisplayList(SDisplayListCallbackInfo* info, bool withSky) const;
    // The destination blend of a dynamic light on the set: 5 (subtract)
    // for blend mode 0, 1 (add) for 1 and 2; any other mode is fatal.
    static int dynamicLightDestBlend(int blendMode);
    // Each queued dynamic light draws the geometry inside its box lit by
    // it, putting back the states it changes.
    void renderDynamicLightsOnSet();
    // The set has water and the water object is enabled.
    bool getWaterEnable() const;
    // The first room of the scene's visible rooms that sees the sky while
    // the sky box holds layers, or -1.
    int findSkyRoom(const CDisplayListScene* scene) const;
    // getWaterEnable and a room the main scene sees shows the water.
    bool shouldRenderGlobalWater(const CPortalVisibility* mainVisibility) const;

    // ---- The set's display list (set_display_list*.cpp) ----
    // The probe the world keeps for dynamic objects (null: the set has
    // none); backdrop parts are drawn with it.
    CDynamicLightProbe* dynamicProbe = nullptr;

    // Fills a view's list after its visibility: the actors of potentially
    // visible rooms (told when they become visible or invisible), one node
    // for the opaque geometry, a node per transparent part, the backdrop
    // parts and the doorways while they are shown. Fatal "Actor '%s' left
    // display list stack unbalanced".
    void addToDisplayList(CDisplayList& list);
    // Node callbacks; each puts back every render state it changes.
    static void opaqueDisplayListCallback(SDisplayListCallbackInfo* info);
    static void transparentDisplayListCallback(SDisplayListCallbackInfo* info);
    static void backdropDisplayListCallback(SDisplayListCallbackInfo* info);
    static void renderDoorwayCallback(SDisplayListCallbackInfo* info);
    // The opaque node's passes (set_display_list_passes.cpp). The colour
    // pass buckets the visible rooms' parts by material, lighting list and
    // instance kind; the light passes that follow read those buckets.
    void opaqueGen2DisplayListCallback(SDisplayListCallbackInfo* info);
    void opaqueShadowMapDisplayListCallback(SDisplayListCallbackInfo* info);
    void opaqueAccumulateLightDisplayListCallback(SDisplayListCallbackInfo* info);
    void opaqueAccumulateFastLightDisplayListCallback(SDisplayListCallbackInfo* info);
    void opaqueCheapShadowDisplayListCallback(SDisplayListCallbackInfo* info);
    void opaqueAmbientOcclusionDisplayListCallback(SDisplayListCallbackInfo* info);
    void opaqueNormalDepthDisplayListCallback(SDisplayListCallbackInfo* info);
    void opaqueMotionBlurDisplayListCallback(SDisplayListCallbackInfo* info);
    void rawDisplayListCallback(SDisplayListCallbackInfo* info);
    void zPrepareDisplayListCallback(SDisplayListCallbackInfo* info);
    // Draws the parts inside the box of the rooms this frame's colour pass
    // drew, with the current render states; sorted draws opaque and
    // alpha-tested parts by material, 256 at a time.
    void renderSetWithinBox(const CBoundingBox3D& box, bool sorted);
    // qsort order of two part pointers: material index, ascending.
    static int renderPartSortByMaterial(const void* a, const void* b);

    // ---- Ambient and fog ramps (fog_ramps.cpp) ----
    // Where the ambient light and the fog are heading, and the seconds
    // left to get there (0: they are there).
    float ambientTarget[3] = {0, 0, 0};
    float ambientRampTime = 0;
    int fogTargetColor[3] = {0, 0, 0};
    float fogTargetBegin = 0, fogTargetEnd = 0, fogTargetMax = 0;
    float fogRampTime = 0;

    // Each component of 0 or more becomes the target's; with a ramp time of
    // 0 or less the ambient is there at once, else it ramps over that time.
    void setAmbientLight(float red, float green, float blue, float rampTime);
    // The ambient of outdoor rooms, as given.
    void setMoonAmbient(float red, float green, float blue);
    // As setAmbientLight for the fog's colour, begin, end and maximum; a
    // maximum above 1 counts as 1.
    void setFog(int red, int green, int blue, float beginDistance, float endDistance, float maxValue,
                float rampTime);
    // The frame's step of both ramps, then the values held in range: the
    // ambient 0..1, the fog begin 0 or more and the end not before it, the
    // fog colour 0..255.
    void processRamps(float dt);
    // Caches the set's lighting textures: the volumetric fog's, each
    // probe's and the probes' default environment; false with each failure
    // added to errors.
    bool cacheLighting(CStrList& errors, CStrList& warnings);

    // ---- Volumetric fog (fog_volume.cpp) ----
    static constexpr int kMaxVolFogParticles = 4000;
    // "VOLFOG.tga", the particles' texture.
    static textureStruct fogTex;
    // The particles' positions while the scene runs with volumetric fog.
    CVector* fogPos = nullptr;
    int fogPosCount = 0;

    // Scatters the particles in the set's bounds (the count held to 4000);
    // fatal "Out of memory for volumetric fog".
    void initVolFog();
    void killVolFog();
    // The particles drift, wrapping around the set's bounds.
    void processVolFog(float dt);
    // Draws the particles near the camera as camera-facing quads, faded by
    // their distance within the renderer's fog range; nothing unless both
    // fogs are on.
    void renderFog() const;

    // ---- The sky box's part of the set (portal_set_sky.cpp) ----
    // The steps of loading, caching, scene set-up, the frame and unloading
    // that concern the global sky box.
    // Reads the sky box block and takes its moon direction and colour;
    // false with the error when the block is refused.
    bool loadSkyBox(CInStream& in, String& error);
    // Caches the sky box's layers; a failure adds its error to errors.
    bool cacheSkyBox(CStrList& errors, CStrList& warnings);
    // Restarts the sky box's layers for a new scene.
    bool initSkyBox(String& error);
    // The set's frame step: fog and ambient ramps, water, wind, sky.
    void process(float dt);
    void unloadSkyBox();

    // ---- The global water's part of the set (portal_set_water.cpp) ----
    // Each does nothing on a set without water. Reads "<name>.wdf" from
    // "sets"; false with the error when it is refused.
    bool loadWater(String& error);
    // Caches the water's materials; a failure adds its error to errors.
    bool cacheWater(CStrList& errors, CStrList& warnings);
    // The water rests at the set's water height.
    void initWater();
    // The water's frame step (also while the water object is enabled).
    void processWater(float dt);
    void unloadWater();
    // Copies the back buffer into render texture 2, which the water's
    // reflection samples; nothing without enabled water.
    void saveBackBufferForWaterRender() const;
};

extern CPortalSet* gPortalSet;

// The level set's script functions.
class PortalGlobals
{
public:
    // Registers "void setSkyboxAngle(float pitch, float bank, float
    // heading, bool slam = false)" (angles in degrees).
    static void initClass();
};
