// Quad builders: batches drawn at each builder's limit, the corner order
// in the buffer, the ways a quad is closed, and the fault of a builder
// left holding vertices.
#include "tests/engine/render/render_fixture.h"

#include "engine/render/quad_builder.h"

#include <functional>
#include <memory>

namespace quadbuildertest {

class QuadBuilderTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        cacheTwoDTexturesForTest();
        CMini3D::setValidStates();
        GXControlClearLog();
    }
    void TearDown() override
    {
        CMini3D::resetTextureCache();
        RenderTest::TearDown();
    }
};

// A quad of the builder's own vertex kind, corner i at x = i.
struct SBuilderCase {
    const char* name;
    int batchVertices;  // what the first full batch sends
    std::function<std::unique_ptr<CQuadBuilderBase>()> make;
    std::function<void(CQuadBuilderBase&, int corner)> write;
};

TEST_F(QuadBuilderTest, EachBuilderDrawsAFullBatchAtItsLimitAndTheRestAtAllDone)
{
    const SBuilderCase cases[] = {
        {"CQuadBuilder3", 4092, [] { return std::unique_ptr<CQuadBuilderBase>(new CQuadBuilder3); },
         [](CQuadBuilderBase& b, int c) {
             static_cast<CQuadBuilder3&>(b).set(c, CVector(float(c), 0, 1), 0xFFFFFFFFu, 0, 0);
         }},
        // 1923 is not a whole number of quads: the batch goes at 1924.
        {"CBumpQuadBuilder3", 1924, [] { return std::unique_ptr<CQuadBuilderBase>(new CBumpQuadBuilder3); },
         [](CQuadBuilderBase& b, int c) {
             static_cast<CBumpQuadBuilder3&>(b).set(c, CVector(float(c), 0, 1), 0xFFFFFFFFu, 0, 0, CVector(0, 0, -1),
                                                    CVector(1, 0, 0), CVector(0, -1, 0));
         }},
        // 131,072 / 84 - 4 vertices of the particle layout.
        {"CGenericQuadBuilder3", 1556,
         [] { return std::unique_ptr<CQuadBuilderBase>(new CGenericQuadBuilder3(kSParticleVertexDesc)); },
         [](CQuadBuilderBase& b, int c) {
             void* v = static_cast<CGenericQuadBuilder3&>(b).corner(c);
             kSParticleVertexDesc->setPos(v, CVector(float(c), 0, 1));
             kSParticleVertexDesc->setColor(v, 0xFFFFFFFFu);
         }},
    };
    for (const SBuilderCase& c : cases) {
        SCOPED_TRACE(c.name);
        GXControlClearLog();
        std::unique_ptr<CQuadBuilderBase> builder = c.make();
        const int quadsPerBatch = c.batchVertices / 4;
        for (int q = 0; q < quadsPerBatch - 1; ++q) {
            for (int k = 3; k >= 0; --k)
                c.write(*builder, k);
            builder->end();
        }
        EXPECT_EQ(0u, GXControlGetDrawCount()) << "nothing is drawn before the batch is full";
        for (int k = 3; k >= 0; --k)
            c.write(*builder, k);
        builder->end();
        ASSERT_EQ(1u, GXControlGetDrawCount()) << "the batch is drawn with its last quad";
        EXPECT_EQ(u32(c.batchVertices), GXControlGetDraw(0)->vertexCount);
        EXPECT_EQ(0, builder->getCount());
        // The next quad starts a new batch, drawn by allDone.
        for (int k = 3; k >= 0; --k)
            c.write(*builder, k);
        builder->end();
        EXPECT_EQ(1u, GXControlGetDrawCount());
        builder->allDone();
        ASSERT_EQ(2u, GXControlGetDrawCount());
        EXPECT_EQ(4u, GXControlGetDraw(1)->vertexCount);
        builder->allDone();
        EXPECT_EQ(2u, GXControlGetDrawCount()) << "an empty builder draws nothing";
    }
}

TEST_F(QuadBuilderTest, CornersAreSentThreeTwoOneZero)
{
    CQuadBuilder3 builder;
    for (int k = 0; k < 4; ++k)  // the order of writing does not matter
        builder.set(k, CVector(float(k), float(10 + k), 1), 0xFF000000u | unsigned(k), float(k), 0);
    builder.end(eQuadEnd_Flush);
    ASSERT_EQ(1u, GXControlGetDrawCount());
    const GXControlDraw* d = GXControlGetDraw(0);
    ASSERT_EQ(4u, d->vertexCount);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(float(3 - i), d->vertices[i].pos[0]);
        EXPECT_EQ(float(13 - i), d->vertices[i].pos[1]);
        EXPECT_EQ(float(3 - i), d->vertices[i].tex[0][0]);
    }
}

TEST_F(QuadBuilderTest, FlushDrawsAtOnceAndDropForgetsTheQuad)
{
    CQuadBuilder3 builder;
    for (int k = 0; k < 4; ++k)
        builder.set(k, CVector(float(k), 0, 1), 0xFFFFFFFFu, 0, 0);
    builder.end();
    EXPECT_EQ(4, builder.getCount());
    // A dropped quad is not counted; the waiting one is drawn.
    for (int k = 0; k < 4; ++k)
        builder.set(k, CVector(99, 99, 1), 0xFFFFFFFFu, 0, 0);
    builder.end(eQuadEnd_Drop);
    ASSERT_EQ(1u, GXControlGetDrawCount());
    EXPECT_EQ(4u, GXControlGetDraw(0)->vertexCount);
    EXPECT_EQ(3.0f, GXControlGetDraw(0)->vertices[0].pos[0]);
    EXPECT_EQ(0, builder.getCount());
    for (int k = 0; k < 4; ++k)
        builder.set(k, CVector(float(k), 0, 1), 0xFFFFFFFFu, 0, 0);
    builder.end(eQuadEnd_Flush);
    EXPECT_EQ(2u, GXControlGetDrawCount());
    EXPECT_EQ(0, builder.getCount());
}

TEST_F(QuadBuilderTest, ABuilderLeftHoldingVerticesIsFatal)
{
    EXPECT_DEATH(
        {
            CQuadBuilder3 builder;
            builder.set(0, CVector(0, 0, 1), 0xFFFFFFFFu, 0, 0);
            builder.end();
        },
        "CQuadBuilder - Data left");
}

}  // namespace quadbuildertest
