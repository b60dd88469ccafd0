// Glass scenarios: broken events that break other panes, or the pane
// itself, or delete it, as a level's "break the whole window" scripts do.
#include "tests/engine/actors/glass_fixture.h"

#include <algorithm>
#include <string>

#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"

namespace glasstest {

namespace {

// The broken events: log the pane, then break the panes listed (by index
// of gGlassChain), or delete the pane.
struct SGlassChain {
    std::vector<CGlass*>* panes = nullptr;
    std::vector<std::pair<CGlass*, CGlass*>> breaks;   // pane -> pane to break from its event
    CGlass* deleteInEvent = nullptr;
    std::vector<std::string> log;
    int depth = 0;
    int maxDepth = 0;
};
SGlassChain gGlassChain;

void onPaneBroken(void* frame)
{
    uint32_t word = 0;
    std::memcpy(&word, frame, 4);
    CGlass* pane = static_cast<CGlass*>(wordToPtr<CActor>(word));
    gGlassChain.log.push_back(asActorBase(pane)->getName());
    if (++gGlassChain.depth > gGlassChain.maxDepth)
        gGlassChain.maxDepth = gGlassChain.depth;
    // A runaway chain is stopped here so that the test reports it.
    if (gGlassChain.depth < 16) {
        if (pane == gGlassChain.deleteInEvent) {
            auto& panes = *gGlassChain.panes;
            panes.erase(std::remove(panes.begin(), panes.end(), pane), panes.end());
            deleteActor(pane);
        } else {
            for (const auto& link : gGlassChain.breaks)
                if (link.first == pane) {
                    const CVector at = asActorBase(link.second)->pos + CVector(0, 1, 0);
                    link.second->shatter(&at);
                }
        }
    }
    --gGlassChain.depth;
}

const char* const kBrokenText = "void Test_paneBroken(@CGlass glass)";

}  // namespace

class GlassScenario : public GlassTest {
protected:
    void SetUp() override
    {
        GlassTest::SetUp();
        VeskoVirtualMachine::init();
        char reason[kVeskoErrorBufferSize] = {};
        ASSERT_NE(nullptr, VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Native, kBrokenText,
                                                         int(ptrToWord(reinterpret_cast<void*>(&onPaneBroken))),
                                                         reason))
            << reason;
        gGlassChain = SGlassChain();
        gGlassChain.panes = &panes;
    }
    void TearDown() override
    {
        GlassTest::TearDown();
        VeskoVirtualMachine::kill();
    }
    CGlass* wiredPane(const char* name, const CVector& at)
    {
        CGlass* g = pane(4, 4, 1, 2, at);
        std::snprintf(asActorBase(g)->name, CActorBase::kNameSize, "%s", name);
        g->eventToRaiseWhenBroken.setData(kBrokenText);
        EXPECT_TRUE(g->eventToRaiseWhenBroken.setup(error)) << static_cast<const char*>(error);
        return g;
    }
};

TEST_F(GlassScenario, PanesThatBreakEachOtherFromTheirEventsBreakOnceEach)
{
    CGlass* a = wiredPane("A", CVector(0, 0, 0));
    CGlass* b = wiredPane("B", CVector(10, 0, 0));
    CGlass* c = wiredPane("C", CVector(20, 0, 0));
    // A ring: each breaks the next, and C breaks A and itself again.
    gGlassChain.breaks = {{a, b}, {b, c}, {c, a}, {c, c}};
    const CVector hit(0, 2, 0);
    a->shatter(&hit);
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), gGlassChain.log);
    EXPECT_LE(gGlassChain.maxDepth, 3);
    for (CGlass* g : {a, b, c}) {
        EXPECT_TRUE(g->isBroken());
        // One break's pieces: the spider of one ring and two radials.
        EXPECT_EQ(2u, piecesOf(*g).size()) << asActorBase(g)->getName();
    }
    // The pieces fly and the panes empty out as usual.
    for (int frame = 0; frame < 300; ++frame)
        for (CGlass* g : {a, b, c})
            if (asActorBase(g)->isEnabled())
                g->process(1.0f / 30.0f);
    for (CGlass* g : {a, b, c}) {
        EXPECT_TRUE(piecesOf(*g).empty());
        EXPECT_FALSE(asActorBase(g)->isEnabled());
    }
}

TEST_F(GlassScenario, APaneDeletedByItsBrokenEventLeavesNothingBehind)
{
    CGlass* doomed = wiredPane("Doomed", CVector(0, 0, 0));
    CGlass* other = wiredPane("Other", CVector(10, 0, 0));
    gGlassChain.deleteInEvent = doomed;
    const CVector hit(0, 2, 0);
    doomed->shatter(&hit);
    EXPECT_EQ((std::vector<std::string>{"Doomed"}), gGlassChain.log);
    ASSERT_EQ(1u, panes.size());
    // The pool holds no piece of the deleted pane; the other still breaks.
    for (const SPiece& p : CGlass::pieceList)
        EXPECT_EQ(nullptr, p.owner);
    const CVector otherHit(10, 2, 0);
    other->shatter(&otherHit);
    EXPECT_EQ(2u, piecesOf(*other).size());
}

}  // namespace glasstest
