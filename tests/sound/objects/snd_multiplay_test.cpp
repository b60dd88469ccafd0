// Multi-play nodes' registries of continuation lists: the last branch
// takes the request's list back, earlier ones end, a dying branch list
// leaves its count, and a request without a list is refused.
#include "sound/objects/snd_multiplay.h"
#include "tests/sound/snd_engine_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A node that plays several children; the continuous-validation answer
// is set by the test.
class CTestMultiPlayNode : public CSndMultiPlayNode {
public:
    explicit CTestMultiPlayNode(bool continuousPlayback)
        : CSndMultiPlayNode(0x7800), m_bContinuous(continuousPlayback)
    {
    }
    uint32_t NodeCategory() const override { return eSndNodeCategory_LayerCntr; }
    SNDRESULT SetInitialValues(const uint8_t*, uint32_t, CSndUsageSlot*, bool) override { return SND_Success; }
    SNDRESULT Play(SndPBIParams&) override { return SND_Fail; }
    bool IsContinuousPlayback() const override { return m_bContinuous; }
    bool m_bContinuous;
};

// A continuous request carrying a list of its own (one reference, the
// request's) or none.
struct SContinuousRequest {
    explicit SContinuousRequest(bool withList)
    {
        cont.pContinuationList = withList ? CSndContinuationList::Create() : nullptr;
        params.playKind = eSndPlayKind_Continuous;
        params.pContinuationParams = &cont;
    }
    SContinuousRequest(const SContinuousRequest&) = delete;
    CSndContinuationList* list() const { return cont.pContinuationList; }
    ContParams cont = {};
    SndPBIParams params = {};
};

class SndMultiPlayTest : public SndEngineFixture {
protected:
    void SetUp() override
    {
        SndEngineFixture::SetUp();
        start();
    }
    std::vector<CSndContinuationList*> mBranches;
};

TEST_F(SndMultiPlayTest, TheLastBranchTakesTheRequestsListBackAndEarlierOnesEnd)
{
    for (bool validation : {false, true}) {
        CTestMultiPlayNode node(validation);
        ASSERT_EQ(node.Init(), SND_Success);
        SContinuousRequest r(true);
        CSndContinuationList* request = r.list();
        ASSERT_NE(request, nullptr);
        const ContParams& cont = r.cont;
        SndPBIParams& params = r.params;
        {
            // The node starts two branches while it holds the safe list.
            SafeContinuationList safe(params, &node);
            EXPECT_EQ(node.RegistryCount(request), 1u);
            for (int branch = 0; branch < 2; ++branch) {
                SndContParamsAndPath own(cont);
                own.params.pContinuationList = CSndContinuationList::Create();
                ASSERT_EQ(node.AddMultiplayItem(own, params, safe), SND_Success);
                ASSERT_EQ(own.params.pContinuationList->Count(), 1u);
                EXPECT_EQ(own.params.pContinuationList->Last().m_pAlternateContList, request);
                // The branch lives on in its instance: keep its list.
                own.params.pContinuationList->AddRef();
                mBranches.push_back(own.params.pContinuationList);
            }
            EXPECT_EQ(node.RegistryCount(request), 3u);
            EXPECT_EQ(node.ContUnrefList(safe.Get()), SND_Success);
        }
        EXPECT_EQ(node.RegistryCount(request), 2u);
        // The first branch to finish ends; the last continues the request,
        // unless the node validates continuously.
        EXPECT_EQ(node.ContGetList(request), nullptr);
        EXPECT_EQ(node.ContGetList(request), validation ? nullptr : request);
        EXPECT_EQ(node.RegistryCount(request), 0u);
        for (CSndContinuationList* list : mBranches)
            list->Release();
        mBranches.clear();
        request->Release();  // the freed entry still holds one until Term
        node.Term();
    }
}

TEST_F(SndMultiPlayTest, ABranchListThatGoesWithoutReachingItsItemLeavesItsCount)
{
    CTestMultiPlayNode node(false);
    ASSERT_EQ(node.Init(), SND_Success);
    SContinuousRequest r(true);
    CSndContinuationList* request = r.list();
    const ContParams& cont = r.cont;
    SndPBIParams& params = r.params;
    SafeContinuationList safe(params, &node);
    SndContParamsAndPath own(cont);
    own.params.pContinuationList = CSndContinuationList::Create();
    ASSERT_EQ(node.AddMultiplayItem(own, params, safe), SND_Success);
    EXPECT_EQ(node.RegistryCount(request), 2u);
    // The branch's last holder (the parameters) releases it.
    own.params.pContinuationList->Release();
    own.params.pContinuationList = nullptr;
    EXPECT_EQ(node.RegistryCount(request), 1u);
    // No entry: nothing to do, still 1.
    CSndContinuationList* other = CSndContinuationList::Create();
    EXPECT_EQ(node.ContUnrefList(other), SND_Success);
    EXPECT_EQ(node.ContGetList(other), nullptr);
    other->Release();
    request->Release();
}

TEST_F(SndMultiPlayTest, ARequestWithoutAContinuationListIsRefusedWith52)
{
    CTestMultiPlayNode node(false);
    ASSERT_EQ(node.Init(), SND_Success);
    SContinuousRequest r(false);
    const ContParams& cont = r.cont;
    SndPBIParams& params = r.params;
    SafeContinuationList safe(params, &node);
    EXPECT_EQ(safe.Get(), nullptr);
    SndContParamsAndPath own(cont);
    own.params.pContinuationList = CSndContinuationList::Create();
    EXPECT_EQ(node.AddMultiplayItem(own, params, safe), SND_InsufficientMemory);
    EXPECT_EQ(own.params.pContinuationList, nullptr);  // released
    // With none of its children started, a request without a list is over.
    EXPECT_EQ(node.PlayAndContinueAlternateMultiPlay(params), SND_Success);
}

}  // namespace
