// The effects' part of the views: a rendered scene hands its camera to the
// effects, and the start-up's install reaches gFx through the view hooks.
#include "engine/anim/animation_event.h"
#include "engine/core/strlist.h"
#include "engine/fx/particle_fx.h"
#include "engine/fx/ref_frame.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "tests/engine/fx/qnb_bytes.h"
#include "engine/game/levelprep_systems.h"
#include "engine/math/xform.h"
#include "engine/render/base_view.h"

#include "tests/engine/render/render_fixture.h"

#include <cstring>
#include <memory>
#include <string>

namespace particlefxtest {

// A view whose main scene draws nothing.
class CQuietView : public CBaseView
{
public:
    // The three overrides are empty, so rendering this view leaves only the work the base class
    // and its hooks do, which is what the test measures.
    void beginRenderMainScene(CDisplayList&, CDisplayListScene*) override {}
    void renderMainScene(CDisplayList&, CDisplayListScene*) override {}
    void renderShadowSceneGen2(CDisplayList&, CDisplayListScene*) override {}
};

class ParticleFxTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // The hooks are global, so they are copied before the install changes them; copied
        // afterwards, the restore in TearDown would leave the effects' hooks in place for later
        // tests.
        savedHooks = gBaseViewHooks;
        installParticleFx();
    }
    void TearDown() override
    {
        gBaseViewHooks = savedHooks;
        RenderTest::TearDown();
    }
    SBaseViewHooks savedHooks;
};

TEST_F(ParticleFxTest, EachRenderedSceneGivesTheEffectsItsCamera)
{
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    CQuietView view;
    view.setWindow(0, 0, 640, 480);
    view.position = CVector(3, 4, 5);
    view.orientation = CEulerAngles(0, 0.5f, 0);
    view.createDisplayList(*list);
    ASSERT_NE(nullptr, gFx);
    // Sets the effects' camera to the origin with no rotation, so the values checked below can
    // only come from renderDisplayList.
    gFx->setViewForProcess(CVector(0, 0, 0), kZeroEulerAngles);
    view.renderDisplayList(*list);
    EXPECT_EQ(CVector(3, 4, 5), gQNTCurrentViewPos);
    EXPECT_NEAR(0.5f, gQNTCurrentViewOrient.heading, 1e-4f);
    // The screen frame instance is the camera's transform pair.
    EXPECT_EQ(CVector(3, 4, 5), gQntScreenFrameInstance->localToParent.extractTrans());
}

}  // namespace particlefxtest



namespace particlefxscripttest {

// The three script functions, called on frames as the machine lays them out.
class ParticleFxScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        ParticleFxGlobals::initClass();
        gQuintara->init();
    }
    void TearDown() override { gQuintara->kill(); }
    // Finds a native function by its key, which is the return type, name and parameter types with
    // no space after the commas, and runs it on the frame. The ASSERT returns from this helper
    // only, so the calling test goes on after a missing key.
    static void call(const char* key, void* frame)
    {
        const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        ASSERT_NE(nullptr, entry) << key;
        reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)))(frame);
    }
};

// Script text lives in low memory, as the machine's strings do.
char gSparksName[] = "sparks";
char gSmokeName[] = "smoke";

TEST_F(ParticleFxScript, StartPlacesTheEffectAndAnUncachedNameIsAScriptError)
{
    addPackageEffect("sparks", qnbBytes());
    // The 32 bytes just hold the largest call: a result word at 0, the name at 4, the position at
    // 8 to 19 and the angles at 20 to 31. A void function has no result word, so its first
    // argument is at 0.
    uint8_t frame[32] = {};
    setVeskoFrameWord(frame, 0, ptrToWord(gSparksName));
    call("void cacheEffect(string)", frame);
    ASSERT_TRUE(gQuintara->getEffect("sparks")->isCached);

    setVeskoFrameWord(frame, 4, ptrToWord(gSparksName));
    setVeskoFrameVector(frame, 8, CVector(1, 2, 3));
    setVeskoFrameVector(frame, 20, CVector(0, 1.5f, 0));
    // Cleared first, so the empty message checked below belongs to this call.
    VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
    call("int startEffect(string,vector,vector)", frame);
    const int handle = veskoFrameInt(frame, 0);
    const CEffectInstance* instance = gQuintara->resolve(handle);
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(CVector(1, 2, 3), instance->position);
    CMatrix turned;
    turned.genMatrix(CEulerAngles(0, 1.5f, 0));
    EXPECT_EQ(turned.m[0][2], instance->orientation.m[0][2]);
    EXPECT_STREQ("", static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage));

    // Only the name word is replaced; the two vectors stay from the first call. This name was
    // never cached, so the result word becomes 0 and the error is left in the machine's message
    // and code.
    setVeskoFrameWord(frame, 4, ptrToWord(gSmokeName));
    call("int startEffect(string,vector,vector)", frame);
    EXPECT_EQ(0, veskoFrameInt(frame, 0));
    EXPECT_STREQ("Cannot find effect 'smoke', did you cache it?",
                 static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage));
    EXPECT_EQ(eProcessTick_NativeException, VeskoVirtualMachine::nativeFunctionExceptionCode);

    // The failed start overwrote word 0 with 0, so the handle is written back from the local copy.
    // Once killed, the handle must resolve to null.
    setVeskoFrameInt(frame, 0, handle);
    call("void killEffect(int)", frame);
    EXPECT_EQ(nullptr, gQuintara->resolve(handle));
}

}  // namespace particlefxscripttest
