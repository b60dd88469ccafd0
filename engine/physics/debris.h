// Debris chunks: short-lived pieces of broken models.
//
// A debris chunk is one model part with a position, orientation and life
// left. Ten chunk records are made at start (CChunkManager::init) and shared
// by every chunk list through one pool; nothing is allocated afterwards. A
// chunk is always in exactly one list: the pool or one chunk list. Lists are
// intrusive and self-unlinking (each record keeps the address of the pointer
// that points at it). There is one CChunkList per gib model of a physics
// file; every constructed list is on the global list of chunk lists.
//
// The model, the display list and the flying-chunk service of the level
// live above the physics library; they are reached through gChunkHooks,
// which the level set and the game fill at the program's start-up
// (seam_list.cpp names who fills which). While a hook is null its
// step is skipped
// (no box: a zero box, no thrower: the chunk stays where it was put).
// Main thread only.
#pragma once

#include "engine/math/box3d.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"

class CModel;
class CDisplayList;

// Records in the shared pool.
constexpr int kChunkPoolSize = 10;
// Life given to a chunk added with a negative life while no game base answers.
constexpr float kDefaultDebrisChunkLife = 8.0f;
// Chunks fade during their last second, drawn in the translucent pass.
constexpr float kChunkFadeTime = 1.0f;
// Display-list pass bits.
constexpr int kChunkPassOpaque = 1;
constexpr int kChunkPassTranslucent = 2;

struct CModelChunk {
    int partIndex;           // model part drawn; -1 in the pool
    CVector position;        // world position of the part's box centre
    CEulerAngles angles;     // orientation of the part
    float lifeLeft;          // seconds
    CModelChunk* next;       // next chunk in its list
    CModelChunk** prevLink;  // the pointer that points at this chunk
};

// What the chunk lists need from the renderer, the level and the game.
struct SChunkHooks {
    // Bounding box of a model part; false when the model has no such part.
    bool (*getPartBoundingBox)(const CModel* model, int part, CBoundingBox3D* out);
    // True when the part's material draws blended (translucent pass).
    bool (*isPartBlended)(const CModel* model, int part);
    // Throws the chunk: the level's flying-chunk service writes its position
    // and angles while it flies.
    void (*createChunkFromModel)(CModelChunk* chunk, const CVector& position, const CEulerAngles& angles,
                                 const CVector& velocity, const CVector& size);
    // The game base's debris chunk life (seconds).
    float (*debrisChunkLife)();
    // Draws one part under `localToParent` (already turned about the part's
    // box centre) in pass `passBit`. opacity is 1 for a chunk in full view,
    // the life left (0..1) for a fading one, by which the current alpha is
    // scaled while the part draws.
    void (*drawPart)(CDisplayList& list, const CModel* model, int part, const CXForm& localToParent,
                     int passBit, float opacity);
};

extern SChunkHooks gChunkHooks;

// The pass a chunk draws in.
int chunkPassBit(bool materialBlended, float lifeLeft);
// The opacity factor of a chunk: 1 in full view, its life left while fading.
float chunkOpacity(float lifeLeft);
// The chunk's local transform: rotation of its angles about the part's box
// centre `boxCentre`, which is placed at the chunk's position.
CXForm chunkLocalTransform(const CModelChunk& chunk, const CVector& boxCentre);

class CChunkList {
public:
    CChunkList();
    ~CChunkList();

    void setup(const CModel* model) { mModel = model; }
    // Returns every chunk of the list to the pool.
    void empty();
    // Takes a chunk from the pool and throws it; false when the list has no
    // model or the pool is empty. A negative life takes the game's default.
    bool addChunk(int part, const CVector& position, const CEulerAngles& angles, const CVector& velocity,
                  float life);
    void addToDisplayList(CDisplayList& list);

    const CModel* getModel() const { return mModel; }
    const CVector& getBoundCenter() const { return mBoundCenter; }
    float getBoundRadius() const { return mBoundRadius; }
    CModelChunk* getChunks() const { return mChunks; }
    CChunkList* getNextList() const { return mNextList; }
    int countChunks() const;

private:
    CChunkList(const CChunkList&) = delete;
    CChunkList& operator=(const CChunkList&) = delete;

    const CModel* mModel;
    CVector mBoundCenter;
    float mBoundRadius;
    CModelChunk* mChunks;
    CChunkList* mNextList;
    CChunkList** mPrevListLink;

    friend class CChunkManager;
};

class CChunkManager {
public:
    // Makes the pool of chunk records; out of memory is fatal.
    void init();
    // Returns every chunk to the pool and deletes the pool.
    void kill();
    // Returns every chunk of every list to the pool.
    void reset();
    // Ages every chunk; a chunk whose life runs out returns to the pool.
    void process(float deltaT);
    void addToDisplayList(CDisplayList& list);

    // How many records are in the pool.
    int countFree() const;
    // Whether the record is in the pool (a flight that threw it no longer
    // owns it).
    bool isFree(const CModelChunk* chunk) const;
    // How many chunks are out in lists.
    int countInUse() const;
};

extern CChunkManager gChunks;
