// The module base: the tree walk every module inherits and the module base
// record of the effect file.
#include "engine/fx/quintara_module.h"

#include "engine/file/qmstream.h"
#include "engine/file/qmstream_binary.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_shapes.h"
#include "engine/math/box3d.h"
#include "engine/platform/gtfo.h"

CQuintaraModule::CQuintaraModule()
    : flags(0), frame(nullptr), shape(nullptr), linkedModule(nullptr), index(-1), enabled(true), renderOrder(1),
      effect(nullptr), parent(nullptr), childCount(0), isDuplicate(false)
{
    for (CQuintaraModule*& child : children)
        child = nullptr;
}

CQuintaraModule::~CQuintaraModule()
{
    if (!isDuplicate) {
        for (int i = 0; i < childCount; ++i)
            delete children[i];
        delete shape;
    }
    childCount = 0;
    shape = nullptr;
    name = "";
}

void CQuintaraModule::cache()
{
    if (!enabled)
        return;
    for (int i = 0; i < childCount; ++i)
        children[i]->cache();
}

void CQuintaraModule::process(float dt, CEffectInstance* instance)
{
    if (!enabled)
        return;
    for (int i = 0; i < childCount; ++i)
        children[i]->process(dt, instance);
}

void CQuintaraModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance)
{
    if (!enabled)
        return;
    for (int i = 0; i < childCount; ++i)
        children[i]->render(info, instance);
}

void CQuintaraModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance*)
{
    box.min = CVector(1e37f, 1e37f, 1e37f);
    box.max = CVector(-1e37f, -1e37f, -1e37f);
}

bool CQuintaraModule::setupInstance(CEffectInstance* instance)
{
    instance->moduleMemory[index] = nullptr;
    return true;
}

void CQuintaraModule::killInstance(CEffectInstance* instance)
{
    if (instance->moduleMemory[index])
        instance->freeInstanceMemory(instance->moduleMemory[index]);
    instance->moduleMemory[index] = nullptr;
}

namespace {

// A module named by index in a record: the effect's list holds it, or the
// file is refused with a report naming the fault.
CQuintaraModule* moduleAt(const CEffect* effect, int i, const char* what)
{
    CQuintaraModule* module = effect ? effect->getModuleFromIndex(i) : nullptr;
    if (!module)
        GTFO("QUINTARA: %s module index %d is outside the effect's %d modules", what, i,
             effect ? effect->moduleCount : 0);
    return module;
}

}  // namespace

void CQuintaraModule::loadBinary(CInStream& stream)
{
    int32_t frameRef = kQuintaraNoFrame;
    readBinary(stream, &frameRef);
    frame = effect ? effect->getFrameFromIndex(frameRef) : nullptr;
    int32_t shapeType = kQuintaraNoShape;
    readBinary(stream, &shapeType);
    if (shapeType != kQuintaraNoShape) {
        // A second base record (never written) would leak the first shape.
        delete shape;
        shape = CQuintaraShape::createNewShape(shapeType);
        shape->loadBinary(stream);
    }
    int32_t linked = kQuintaraNoModule;
    readBinary(stream, &linked);
    linkedModule = linked == kQuintaraNoModule ? nullptr : moduleAt(effect, linked, "Linked");
    readBinary(stream, &enabled);
    int32_t order = renderOrder;
    readBinary(stream, &order);
    renderOrder = order;
    int32_t count = 0;
    readBinary(stream, &count);
    if (count < 0 || count > kMaxQuintaraModuleChildren)
        GTFO("QUINTARA: Module with %d children (at most %d)", static_cast<int>(count), kMaxQuintaraModuleChildren);
    for (int i = 0; i < count; ++i) {
        int32_t childIndex = -1;
        readBinary(stream, &childIndex);
        CQuintaraModule* child = moduleAt(effect, childIndex, "Child");
        // A module has one parent, and the tree has no loop: a second parent
        // or a loop would run and delete a module twice.
        bool loop = child->parent != nullptr;
        for (const CQuintaraModule* up = this; up && !loop; up = up->parent)
            loop = up == child;
        if (loop)
            GTFO("QUINTARA: Module %d is named as a child twice or of itself", static_cast<int>(childIndex));
        child->parent = this;
        children[childCount++] = child;
    }
}
