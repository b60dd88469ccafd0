// Debris chunk pool, chunk lists and their ageing and drawing.
#include "engine/physics/debris.h"

#include <new>

#include "engine/math/rotation_block.h"
#include "engine/platform/gtfo.h"

// Keeps a fixed pool of debris chunks moving between a free list and the per-model chunk lists.
// CChunkManager::init fills the pool, addChunk takes a record and throws it, process counts its
// life down and hands it back, and addToDisplayList draws what is still out. The free list and the
// chain of chunk lists are shared file-level heads, so the manager holds no state of its own. Call
// init before adding chunks; until then addChunk finds an empty pool and returns false.
SChunkHooks gChunkHooks = {};
CChunkManager gChunks;

namespace {

// Constant-initialised, so a chunk list constructed during static start-up can already link itself
// here.
CChunkList* chunkListsHead = nullptr;
CModelChunk* freeListHead = nullptr;

// Needs a chunk that is in a list. prevLink is either a list head or the previous chunk's next, so
// taking out the first chunk needs no special case.
void unlinkChunk(CModelChunk* c) {
    *c->prevLink = c->next;
    if (c->next) c->next->prevLink = c->prevLink;
    c->next = nullptr;
    c->prevLink = nullptr;
}

// The first chunk keeps the address of the head pointer itself, so the owner of that head must not
// move while chunks hang on it.
void pushChunk(CModelChunk** head, CModelChunk* c) {
    c->next = *head;
    if (c->next) c->next->prevLink = &c->next;
    c->prevLink = head;
    *head = c;
}

void releaseChunk(CModelChunk* c) {
    // Unlink before pushing: pushChunk overwrites both links, and the old list would keep pointing
    // at this chunk.
    unlinkChunk(c);
    c->partIndex = -1;
    pushChunk(&freeListHead, c);
}

} // namespace

int chunkPassBit(bool materialBlended, float lifeLeft) {
    return (materialBlended || lifeLeft <= kChunkFadeTime) ? kChunkPassTranslucent : kChunkPassOpaque;
}

float chunkOpacity(float lifeLeft) {
    // Life left doubles as opacity because the fade lasts one second: 0.25 s left gives 0.25. A
    // different kChunkFadeTime would need a division here.
    return lifeLeft <= kChunkFadeTime ? lifeLeft : 1.0f;
}

CXForm chunkLocalTransform(const CModelChunk& chunk, const CVector& boxCentre) {
    CXForm x;
    x.identity();
    x.setupLocalToParent(CVector(0.0f, 0.0f, 0.0f), chunk.angles);
    // Moving by the rotated negative centre cancels the centre's own offset. Unrotated, with
    // centre (1,0,0) and position (5,0,0), t is (4,0,0) and the centre lands on 5.
    CVector t = chunk.position + x.rotate(CVector(-boxCentre.x, -boxCentre.y, -boxCentre.z));
    x.m[3][0] = t.x;
    x.m[3][1] = t.y;
    x.m[3][2] = t.z;
    return x;
}

CChunkList::CChunkList()
    : mModel(nullptr), mBoundCenter(0.0f, 0.0f, 0.0f), mBoundRadius(1.0f), mChunks(nullptr) {
    mNextList = chunkListsHead;
    if (mNextList) mNextList->mPrevListLink = &mNextList;
    mPrevListLink = &chunkListsHead;
    chunkListsHead = this;
}

CChunkList::~CChunkList() {
    // Comes first, since the chunks still hold the address of mChunks, which dies with the list.
    empty();
    *mPrevListLink = mNextList;
    if (mNextList) mNextList->mPrevListLink = mPrevListLink;
}

void CChunkList::empty() {
    while (mChunks) releaseChunk(mChunks);
}

int CChunkList::countChunks() const {
    int n = 0;
    for (const CModelChunk* c = mChunks; c; c = c->next) ++n;
    return n;
}

bool CChunkList::addChunk(int part, const CVector& position, const CEulerAngles& angles, const CVector& velocity,
                          float life) {
    if (!mModel || !freeListHead) return false;
    CModelChunk* c = freeListHead;
    // From here until pushChunk below the chunk is in no list; an early return added in between
    // would lose it from the pool.
    unlinkChunk(c);
    c->partIndex = part;
    c->position = position;
    c->angles = angles;
    // Not a number counts as no life given.
    if (!(life >= 0.0f))
        life = gChunkHooks.debrisChunkLife ? gChunkHooks.debrisChunkLife() : kDefaultDebrisChunkLife;
    c->lifeLeft = life;

    CBoundingBox3D box(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f));
    if (gChunkHooks.getPartBoundingBox) gChunkHooks.getPartBoundingBox(mModel, part, &box);
    CVector size = box.max - box.min;
    if (gChunkHooks.createChunkFromModel) gChunkHooks.createChunkFromModel(c, position, angles, velocity, size);

    // The bound is set by the first chunk of an empty list and not widened by later ones. The
    // radius is the largest full box side: a 2 by 4 by 1 part gives 4.
    if (!mChunks) {
        mBoundCenter = position;
        float r = size.x;
        if (size.y > r) r = size.y;
        if (size.z > r) r = size.z;
        mBoundRadius = r;
    }
    pushChunk(&mChunks, c);
    return true;
}

void CChunkList::addToDisplayList(CDisplayList& list) {
    if (!gChunkHooks.drawPart) return;
    for (CModelChunk* c = mChunks; c; c = c->next) {
        CBoundingBox3D box(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f));
        if (gChunkHooks.getPartBoundingBox && !gChunkHooks.getPartBoundingBox(mModel, c->partIndex, &box)) continue;
        bool blended = gChunkHooks.isPartBlended && gChunkHooks.isPartBlended(mModel, c->partIndex);
        gChunkHooks.drawPart(list, mModel, c->partIndex, chunkLocalTransform(*c, box.center()),
                             chunkPassBit(blended, c->lifeLeft), chunkOpacity(c->lifeLeft));
    }
}

void CChunkManager::init() {
    // Chunk lists belong to their physics files and stay on the list of
    // chunk lists; a pool left by an earlier init is given back first.
    if (freeListHead || countInUse() > 0) kill();
    for (int i = 0; i < kChunkPoolSize; ++i) {
        CModelChunk* c = new (std::nothrow) CModelChunk;
        if (!c) GTFO("CChunkList::initChunkPool - out of memory");
        c->partIndex = -1;
        c->position = CVector(0.0f, 0.0f, 0.0f);
        c->angles = CEulerAngles(0.0f, 0.0f, 0.0f);
        c->lifeLeft = 0.0f;
        pushChunk(&freeListHead, c);
    }
}

void CChunkManager::reset() {
    for (CChunkList* l = chunkListsHead; l; l = l->mNextList) l->empty();
}

void CChunkManager::kill() {
    // Brings chunks that are still out back to the pool, so the loop below deletes them too and no
    // list keeps a dangling pointer.
    reset();
    while (freeListHead) {
        CModelChunk* c = freeListHead;
        unlinkChunk(c);
        delete c;
    }
}

void CChunkManager::process(float deltaT) {
    for (CChunkList* l = chunkListsHead; l; l = l->mNextList) {
        CModelChunk* c = l->mChunks;
        while (c) {
            // Read before releasing, because releaseChunk relinks c into the pool and its next
            // would lead there.
            CModelChunk* next = c->next;
            c->lifeLeft -= deltaT;
            // Written so that a life that is not a number ends too.
            if (!(c->lifeLeft > 0.0f)) releaseChunk(c);
            c = next;
        }
    }
}

void CChunkManager::addToDisplayList(CDisplayList& list) {
    for (CChunkList* l = chunkListsHead; l; l = l->mNextList) {
        if (l->mChunks) l->addToDisplayList(list);
    }
}

int CChunkManager::countFree() const {
    int n = 0;
    for (const CModelChunk* c = freeListHead; c; c = c->next) ++n;
    return n;
}

// Compares addresses without reading the record, so null simply gives false.
bool CChunkManager::isFree(const CModelChunk* chunk) const {
    for (const CModelChunk* c = freeListHead; c; c = c->next)
        if (c == chunk) return true;
    return false;
}

int CChunkManager::countInUse() const {
    int n = 0;
    for (const CChunkList* l = chunkListsHead; l; l = l->mNextList) n += l->countChunks();
    return n;
}
