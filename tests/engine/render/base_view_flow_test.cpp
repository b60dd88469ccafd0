// The base view over many frames, as the game loop runs it: each step the
// light queue is emptied, actors queue lights, two views build and render
// their display lists, and nothing of one frame leaks into the next.
#include "engine/render/base_view.h"

#include "engine/core/heap.h"
#include "engine/render/dynamic_light_queue.h"

#include "tests/engine/render/render_fixture.h"

#include <memory>
#include <vector>

namespace baseviewflow {

int gDrawn = 0;

void countNode(SDisplayListCallbackInfo*)
{
    ++gDrawn;
}

long heapLevel()
{
    return (long)gOurHeap.usedBytes + gOurMem2Heap.usedBytes;
}

class BaseViewFlow : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        gDynamicLightQueue->count = 0;
        for (int i = 0; i < 2; ++i) {
            lists[i].reset(new CDisplayList);
            views[i].setWindow(0, 0, 640, 480);
            views[i].renderOptions.portalCulling = 0;
        }
        // The second view looks the other way.
        views[1].orientation = CEulerAngles(0, 3.14159265f, 0);
    }
    void TearDown() override
    {
        gDynamicLightQueue->count = 0;
        for (auto& list : lists)
            list.reset();
        RenderTest::TearDown();
    }

    // One game frame with `lights` glows queued in front of view 0; the
    // number of nodes each view drew.
    std::vector<int> frame(int lights)
    {
        gDynamicLightQueue->count = 0;  // the simulation step
        for (int i = 0; i < lights; ++i) {
            const CVector at(float(i % 4) - 2.0f, 0.0f, 10.0f + float(i));
            gDynamicLightQueue->addGlowNextFrame(&at, 3.0f, 0x00FFC080u, 0, 0, 1);
        }
        std::vector<int> drawn;
        for (int v = 0; v < 2; ++v) {
            views[v].createDisplayList(*lists[v]);
            const CVector centre(0, 0, v == 0 ? 20.0f : -20.0f);
            lists[v]->addNodeNoTrivialReject(
                CBoundingBox3D(centre - CVector(1, 1, 1), centre + CVector(1, 1, 1)), countNode, kNodeOpaque,
                nullptr, 0, nullptr);
            gDrawn = 0;
            views[v].renderDisplayList(*lists[v]);
            drawn.push_back(gDrawn);
        }
        return drawn;
    }

    std::unique_ptr<CDisplayList> lists[2];
    CBaseView views[2];
};

// Lights come and go with the queue: a frame sees exactly the lights queued
// in its step (at most twelve). Without portal culling the visible volume is
// the whole world, so both views admit them.
TEST_F(BaseViewFlow, EachFrameSeesOnlyTheLightsQueuedInItsStep)
{
    const struct {
        int queued;
        int seen;
    } frames[] = {{3, 3}, {0, 0}, {15, 12}, {1, 1}, {0, 0}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.queued);
        const std::vector<int> drawn = frame(f.queued);
        EXPECT_EQ(std::min(f.queued, 12), gDynamicLightQueue->count);
        EXPECT_EQ(f.seen, lists[0]->activeLightCount);
        EXPECT_EQ(f.seen, lists[1]->activeLightCount);
        EXPECT_EQ((std::vector<int>{1, 1}), drawn);
    }
}

// Two hundred frames of two views with changing lights give back every
// byte they take after the first frames.
TEST_F(BaseViewFlow, ManyFramesOfTwoViewsKeepTheHeapLevel)
{
    frame(12);
    frame(0);
    const long level = heapLevel();
    for (int i = 0; i < 200; ++i)
        frame(i % 13);
    frame(0);
    EXPECT_EQ(level, heapLevel());
}

}  // namespace baseviewflow
