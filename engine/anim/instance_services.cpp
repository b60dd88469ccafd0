// The model instance services behind the actors' collision seams, and the
// property text of skinned model instances.
#include "engine/anim/instance_services.h"

#include "engine/anim/deformable_model_instance.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/actor_hooks.h"
#include "engine/file/rwbase.h"
#include "engine/file/rwvalues.h"
#include "engine/render/display_list.h"

namespace {

// The model's part, or null for an instance without a model or a part
// outside the model.
const SModelPart* modelPart(const CDeformableModelInstance* instance, int part)
{
    // A part equal to the part count is already outside: with 3 parts only 0, 1 and 2 reach
    // part(). Callers turn the null into their own fallback, which is false, -1 or an empty box.
    const CDeformableModel* model = instance->getModelPtr();
    if (!model || part < 0 || part >= model->getPartCount()) return nullptr;
    return &model->part(part);
}

// A skinned model instance's property text is its model's name.
bool readInstanceValue(CInStream& in, void* value, String& error)
{
    // The limit handed to the reader is one less than the buffer, which keeps the last byte of
    // name out of its reach.
    char name[CRWBase::kLineBufferSize];
    if (!CRWBase::readText_cstring(in, name, CRWBase::kLineBufferSize - 1, error))
        return false;
    // Reached only after a successful read, so failing text leaves the instance's model name as it
    // was.
    static_cast<CDeformableModelInstance*>(value)->setModelName(name);
    return true;
}

// Like the reader, this casts the untyped value without a check, so the pair may only be
// registered for values that are CDeformableModelInstance objects.
bool writeInstanceValue(COutStream& out, const void* value, String& error)
{
    return CRWBase::writeText_cstring(out, static_cast<const CDeformableModelInstance*>(value)->getModelName(), error);
}

}  // namespace

void installModelInstanceServices()
{
    setTextValueForm(eTextValue_CDFMInstance, readInstanceValue, writeInstanceValue);
    // The instance hooks dereference their instance at once, so callers must pass a non-null one;
    // a missing model is what this hook tests for.
    gActorCollideHooks.dfmHasModel = [](CDeformableModelInstance* instance) {
        return instance->getModelPtr() != nullptr;
    };
    gActorCollideHooks.dfmGoodBoundingBox = [](CDeformableModelInstance* instance) {
        return instance->getGoodBoundingBox();
    };
    gActorCollideHooks.dfmPartCount = [](CDeformableModelInstance* instance) { return instance->getPartCount(); };
    // The part number goes to the instance unchecked here, unlike the hooks below that go through
    // modelPart.
    gActorCollideHooks.dfmPartStatus = [](CDeformableModelInstance* instance, int part) {
        return instance->getPartStatus(part);
    };
    // Parts whose flag has bit 0 count for bounds and hit tests.
    gActorCollideHooks.dfmPartCollidable = [](CDeformableModelInstance* instance, int part) {
        // modelPart has to come first: it rules out a null model and a bad part before
        // getPartFlags is called. Flags of 5 pass the test, flags of 4 do not.
        return modelPart(instance, part) && (instance->getModelPtr()->getPartFlags(part) & 1) != 0;
    };
    gActorCollideHooks.dfmPartBone = [](CDeformableModelInstance* instance, int part) {
        const SModelPart* p = modelPart(instance, part);
        // -1 stands for no such part, so test the result before using it as a bone index.
        return p ? p->bone : -1;
    };
    gActorCollideHooks.dfmPartBox = [](CDeformableModelInstance* instance, int part) {
        const SModelPart* p = modelPart(instance, part);
        // The fallback box has both corners at the origin, and a caller cannot tell it from a real
        // box of that shape.
        return p ? p->box : CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
    };

    // The display list: one node per pass kind, linked by the actor.
    gActorModelHooks.addDfmInstance = [](CDisplayList& list, CDeformableModelInstance* instance, CActor* owner,
                                         bool pass1, bool pass2, bool trivialReject, int nodeFlags) {
        // Defaults go in before the two pass switches, so they cannot overwrite the caller's
        // choice.
        SDeformableModelRenderOptions options;
        options.setDefaults();
        options.drawOpaque = pass1;
        options.drawTranslucent = pass2;
        // nodeFlags matters only when trivialReject is false; this path drops it.
        if (trivialReject) return instance->addToDisplayList(list, owner, options);
        return instance->addToDisplayListNoTrivialReject(list, nodeFlags, owner, options);
    };
    gActorModelHooks.dfmDisplayListFlags = [](CDeformableModelInstance* instance) {
        return instance->getDisplayListFlags();
    };
    // userData is untyped, so pass only nodes whose data is a SDeformableModelDisplayListData.
    gActorModelHooks.nodeData = [](CDisplayListNode* node) {
        return static_cast<SDeformableModelDisplayListData*>(node->userData);
    };
    // The link runs one way: next itself is not changed.
    gActorModelHooks.linkNode = [](CDisplayListNode* node, CDisplayListNode* next) { node->linkedNode = next; };
}

// Clears each entry that the install function sets, so a hook added there needs a matching line
// here. Afterwards the pointers are null and must not be called.
void uninstallModelInstanceServices()
{
    gActorModelHooks.linkNode = nullptr;
    gActorModelHooks.nodeData = nullptr;
    gActorModelHooks.dfmDisplayListFlags = nullptr;
    gActorModelHooks.addDfmInstance = nullptr;
    gActorCollideHooks.dfmPartBox = nullptr;
    gActorCollideHooks.dfmPartBone = nullptr;
    gActorCollideHooks.dfmPartCollidable = nullptr;
    gActorCollideHooks.dfmPartStatus = nullptr;
    gActorCollideHooks.dfmPartCount = nullptr;
    gActorCollideHooks.dfmGoodBoundingBox = nullptr;
    gActorCollideHooks.dfmHasModel = nullptr;
    setTextValueForm(eTextValue_CDFMInstance, nullptr, nullptr);
}
