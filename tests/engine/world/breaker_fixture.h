// Level sets with breakable parts for the breaker and chunk tests: one
// outdoor room of 40 x 20 x 40 feet with a floor (collision part 0), a
// crate's collision part (1) with its top face, and a render part per
// logical part of the breaker, each at the part's resting box. The set
// loads through the engine's own reader from a disc holding the stock
// materials; the world's collision services answer the chunks' queries and
// the physics manager holds the debris world.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/file/dosio.h"
#include "engine/file/qmstream_memory.h"
#include "engine/physics/physics.h"
#include "engine/platform/frametime.h"
#include "engine/world/breaker.h"
#include "engine/world/chunkable.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbsp.h"
#include "engine/world/world_collision.h"
#include "engine/math/random.h"
#include "sdk/dvd/control.h"
#include "tests/engine/render/texture_bringup.h"
#include "tests/support/bst_writer.h"
#include "tests/support/material_builder.h"
#include "tests/support/scratch_folder.h"
#include "tests/engine/world/set_disc_fixture.h"

namespace breakerfixture {

using namespace bst_write;

// The crate's box: 2 feet on each side, standing on the floor at (20, 0, 20).
const CVector kCrateCentre(20, 1, 20);

inline SBreakerPart logicalPart(int kind, int level, const CVector& centre, const CVector& size)
{
    SBreakerPart part;
    part.kind = kind;
    part.level = level;
    part.centre = centre;
    part.size = size;
    return part;
}

// A breaker named "crate" of 100 hit points over the given logical parts;
// each logical part i shows render part i, and the first part of kind 1
// (or the first part) also the crate's collision part.
inline SBreaker crateBreaker(const HostVector<SBreakerPart>& parts)
{
    SBreaker b;
    b.name = "crate";
    b.bounds = CBoundingBox3D(kCrateCentre - CVector(1, 1, 1), kCrateCentre + CVector(1, 1, 1));
    b.orientation = CVector(0.1f, 0.2f, 0.3f);
    b.parts = parts;
    int collisionOwner = 0;
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i].kind == 1) {
            collisionOwner = int(i);
            break;
        }
    for (size_t i = 0; i < parts.size(); ++i) {
        bst_write::SBreakerPartRef ref;
        ref.logicalPart = int16_t(i);
        ref.room = 0;
        ref.part = int16_t(i);
        b.refs.push_back(ref);
    }
    if (!parts.empty()) {
        bst_write::SBreakerPartRef ref;
        ref.logicalPart = int16_t(collisionOwner);
        ref.room = 0;
        ref.part = 1;
        ref.collision = true;
        b.refs.push_back(ref);
    }
    return b;
}

// The room with one render part per logical part of each breaker (the
// breakers' references are shifted to their own parts).
inline SSet crateSet(HostVector<SBreaker> breakers)
{
    SSet set;
    set.materials.push_back(materialNameRecord("stock\\white_diffuse"));
    SRoom room;
    room.name = "yard";
    room.isOutdoor = 1;
    room.bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(40, 20, 40));
    SCollisionPart floor;
    floor.name = "floor";
    floor.bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(40, 0, 40));
    room.collisionParts.push_back(floor);
    SCollisionPart crate;
    crate.name = "crate";
    crate.bounds = CBoundingBox3D(kCrateCentre - CVector(1, 1, 1), kCrateCentre + CVector(1, 1, 1));
    room.collisionParts.push_back(crate);
    bvt_write::STriangle t;
    t.v[0] = CVector(0, 0, 0), t.v[1] = CVector(0, 0, 40), t.v[2] = CVector(40, 0, 0);
    room.triangles.push_back(t);
    t.v[0] = CVector(40, 0, 0), t.v[1] = CVector(0, 0, 40), t.v[2] = CVector(40, 0, 40);
    room.triangles.push_back(t);
    // A wall at x 0 and the crate's top face (collision part 1).
    t.v[0] = CVector(0, 0, 0), t.v[1] = CVector(0, 20, 0), t.v[2] = CVector(0, 0, 40);
    room.triangles.push_back(t);
    t.v[0] = CVector(19, 2, 19), t.v[1] = CVector(19, 2, 21), t.v[2] = CVector(21, 2, 19);
    t.part = 1;
    room.triangles.push_back(t);
    for (SBreaker& b : breakers) {
        const int16_t first = int16_t(room.renderParts.size());
        for (const SBreakerPart& part : b.parts) {
            SRenderPart render;
            render.name = "piece";
            render.meshBounds = CBoundingBox3D(part.centre - part.size * 0.5f, part.centre + part.size * 0.5f);
            room.renderParts.push_back(render);
        }
        for (bst_write::SBreakerPartRef& ref : b.refs)
            if (!ref.collision)
                ref.part = int16_t(ref.part + first);
    }
    set.rooms.push_back(room);
    set.breakers = breakers;
    return set;
}

class BreakerSetTest : public SetDiscTest
{
protected:
    BreakerSetTest() : SetDiscTest("brk") {}

    void SetUp() override
    {
        SetDiscTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(bringUpTextureTable());
        CMini3D::acquireThreadOwnership();
        if (!gScratchMemory)
            initScratchMemory();
        installWorldBspServices();
        installWorldCollisionServices();
        gPhysics->init();
        savedDeltaT = videoDeltaT;
        videoDeltaT = 1.0f / 30.0f;
        gRandomNumber = 12345;
    }
    void TearDown() override
    {
        SetDiscTest::TearDown();
        gPhysics->kill();
        videoDeltaT = savedDeltaT;
        CMini3D::resetTextureCache();
        CMini3D::releaseThreadOwnership();
        EXPECT_EQ(gScratchMemory, gScratchMemoryStackPtr);
    }

    // Reads the set from memory; the error of a refused set.
    bool load(const SSet& set, std::string* error = nullptr)
    {
        const HostBytes bytes = writeSet(set);
        return loadBytes(bytes, error);
    }
    bool loadBytes(const HostBytes& bytes, std::string* error = nullptr)
    {
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        FastString text;
        const bool ok = gPortalSet->loadBstStream(stream, "test.bst", text);
        if (error)
            *error = (const char*)text;
        return ok;
    }

    CBreaker& breaker(int i = 0) { return gPortalSet->breakers[i]; }
    CRenderPart& renderPart(int i) { return gPortalSet->rooms[0].renderParts[i]; }
    CCollisionPart& crateCollision() { return gPortalSet->rooms[0].collisionParts[1]; }

    // Frames of the set's chunks until every chunk has ended (at most
    // `frames`); the frames run.
    int runChunks(int frames)
    {
        int run = 0;
        while (run < frames && gPortalSet->activeChunkCount > 0) {
            gPortalSet->processChunks(videoDeltaT);
            ++run;
        }
        return run;
    }

    float savedDeltaT = 0;
};

}  // namespace breakerfixture
