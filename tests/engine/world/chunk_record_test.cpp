// Debris records thrown through the level's flying chunks: once a record has
// gone back to the shared pool (its life ran out, its list was emptied or
// every list was reset) the flight that threw it leaves it alone, so the
// chunk that takes the record next is drawn only where its own flight puts
// it.
#include "tests/engine/world/breaker_fixture.h"

#include "engine/physics/debris.h"

namespace chunkrecord {

using namespace breakerfixture;

int gModelTag;
const CModel* kModel = reinterpret_cast<const CModel*>(&gModelTag);

// Every part is a half-foot cube: it moves by itself.
bool halfFootCube(const CModel*, int, CBoundingBox3D* out)
{
    *out = CBoundingBox3D(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f));
    return true;
}

class ChunkRecord : public BreakerSetTest
{
protected:
    void SetUp() override
    {
        BreakerSetTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(load(crateSet({crateBreaker({logicalPart(1, 0, kCrateCentre, CVector(2, 2, 2))})})));
        // Room for several flights at once, as in a level with larger breakers.
        gPortalSet->allocChunkList(4);
        savedHooks = gChunkHooks;
        gChunkHooks = SChunkHooks{};
        gChunkHooks.getPartBoundingBox = halfFootCube;
        gChunkHooks.createChunkFromModel = [](CModelChunk* chunk, const CVector& position,
                                              const CEulerAngles& angles, const CVector& velocity,
                                              const CVector& size) {
            gPortalSet->createChunkFromModel(chunk, position, angles, velocity, size);
        };
        gChunks.init();
        list.setup(kModel);
    }
    void TearDown() override
    {
        gPortalSet->resetChunks();
        gChunks.kill();
        gChunkHooks = savedHooks;
        BreakerSetTest::TearDown();
    }
    // One game frame: the set's flights move, then the debris ages.
    void frame()
    {
        gPortalSet->processChunks(videoDeltaT);
        gChunks.process(videoDeltaT);
    }

    SChunkHooks savedHooks;
    CChunkList list;
};

TEST_F(ChunkRecord, AFlightLeavesItsRecordOnceTheRecordIsBackInThePool)
{
    enum Release { LifeRunsOut, ListEmptied, AllListsReset };
    const struct {
        Release release;
        float life;
        bool framePooled;  // a frame passes before the record is taken again
        const char* name;
    } cases[] = {{LifeRunsOut, 0.1f, true, "life runs out"},
                 {LifeRunsOut, 0.1f, false, "life runs out, taken in the same frame"},
                 {ListEmptied, -1.0f, true, "list emptied"},
                 {ListEmptied, -1.0f, false, "list emptied, taken at once"},
                 {AllListsReset, -1.0f, true, "lists reset"},
                 {AllListsReset, -1.0f, false, "lists reset, taken at once"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gPortalSet->resetChunks();
        list.empty();
        // The first chunk falls outside the yard, far from the second: its
        // flight runs for well over a second before it sinks.
        ASSERT_TRUE(list.addChunk(0, CVector(50, 40, 50), CEulerAngles(0, 0, 0), CVector(0, 0, 0), c.life));
        CModelChunk* record = list.getChunks();
        ASSERT_NE(nullptr, record);
        ASSERT_EQ(1, gPortalSet->activeChunkCount);
        frame();
        if (c.release == ListEmptied)
            list.empty();
        else if (c.release == AllListsReset)
            gChunks.reset();
        for (int f = 0; f < 10 && list.getChunks(); ++f)
            frame();
        ASSERT_EQ(nullptr, list.getChunks());
        ASSERT_EQ(kChunkPoolSize, gChunks.countFree());

        if (c.framePooled) {
            // Back in the pool, the record is left as it was.
            const CVector pooledAt = record->position;
            frame();
            EXPECT_EQ(pooledAt, record->position);
        }

        // The same record, taken for a chunk dropped onto the yard's floor.
        ASSERT_TRUE(list.addChunk(1, CVector(10, 0.3f, 10), CEulerAngles(0, 0, 0), CVector(0, 0, 0), -1.0f));
        ASSERT_EQ(record, list.getChunks());
        int carriers = 0;
        for (int k = 0; k < gPortalSet->activeChunkCount; ++k)
            carriers += gPortalSet->activeChunkList[k]->modelChunk == record;
        EXPECT_EQ(1, carriers);
        // It lands and rests well within a second; drawn only where it lies.
        for (int f = 0; f < 30; ++f) {
            frame();
            ASSERT_NEAR(10.0f, record->position.x, 0.01f) << "frame " << f;
            ASSERT_NEAR(10.0f, record->position.z, 0.01f) << "frame " << f;
            ASSERT_LT(record->position.y, 0.5f) << "frame " << f;
        }
    }
}

TEST_F(ChunkRecord, AFlightStillMovesTheRecordItOwns)
{
    // Thrown sideways with a life shorter than its flight: it moves every
    // frame while the record is its own.
    ASSERT_TRUE(list.addChunk(0, CVector(10, 10, 10), CEulerAngles(0, 0, 0), CVector(3, 0, 0), 0.5f));
    CModelChunk* record = list.getChunks();
    float lastX = record->position.x;
    int moved = 0;
    while (list.getChunks()) {
        frame();
        if (list.getChunks()) {
            EXPECT_GT(record->position.x, lastX);
            lastX = record->position.x;
            ++moved;
        }
    }
    EXPECT_GE(moved, 14);
    // Its flight ends with the record.
    frame();
    EXPECT_EQ(0, gPortalSet->activeChunkCount);
}

}  // namespace chunkrecord
