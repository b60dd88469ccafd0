// Entries filled here:
// - gLevelPrepSystems: cacheViews;
// - gActorNameLabelSystems: isBoxVisible, allocUserData,
//   addNodeNoTrivialReject, getCallbackData, and the debug font's
//   getDebugFontCellHeight, getDebugFontCharWidth and drawFacingQuad;
// - gVeskoGlobalsHooks: setMotionBlur (the views' gUseMotionBlur).
#include "engine/render/view_services.h"

#include "engine/game/gamebase_overlay_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/render/base_view.h"
#include "engine/render/debug_font.h"
#include "engine/script/script_globals.h"

namespace {

// Label nodes are tested as debug nodes without materials.
constexpr int kLabelBoxFlags = 0x42;

// Tests a box given in the label's own space by making xform the list's current instance for the
// length of the test.
bool isLabelBoxVisible(CDisplayList* list, const CXForm& xform, const CBoundingBox3D& box)
{
    list->instance(xform);
    // Must be read before instanceRestore(), while xform still applies; a nonzero result counts as
    // visible.
    const bool visible = list->checkBox(box, kLabelBoxFlags) != 0;
    list->instanceRestore();
    return visible;
}

}  // namespace

// Stores a function directly where its signature already fits the entry and uses a small lambda
// where a call has to be adapted. The label and script code can use these entries only until
// uninstallViewServices() clears them.
void installViewServices()
{
    gLevelPrepSystems.cacheViews = CBaseView::cache;
    gVeskoGlobalsHooks.setMotionBlur = [](bool enabled) { gUseMotionBlur = enabled; };

    gActorNameLabelSystems.isBoxVisible = isLabelBoxVisible;
    // The list's result is passed on as it is, so checking it is left to the label code.
    gActorNameLabelSystems.allocUserData = [](CDisplayList* list, int bytes) { return list->allocUserData(bytes); };
    // The entry takes flags before the draw function, while the list takes them after it, so the
    // arguments are reordered here; keep both orders in step when changing either.
    gActorNameLabelSystems.addNodeNoTrivialReject = [](CDisplayList* list, const CBoundingBox3D& bounds, int flags,
                                                       void (*draw)(SDisplayListCallbackInfo*), void* data) {
        list->addNodeNoTrivialReject(bounds, draw, flags, nullptr, 0, data);
    };
    // Hands back the data pointer given to addNodeNoTrivialReject, which is how a label's draw
    // function finds its own data.
    gActorNameLabelSystems.getCallbackData = [](SDisplayListCallbackInfo* info) { return info->node->userData; };
    gActorNameLabelSystems.getDebugFontCellHeight = debugFontCellHeight;
    gActorNameLabelSystems.getDebugFontCharWidth = debugFontCharWidth;
    gActorNameLabelSystems.drawFacingQuad = drawDebugFacingQuad;
}

// Undoes the installation in reverse order; each entry set there has its line here.
void uninstallViewServices()
{
    gActorNameLabelSystems.drawFacingQuad = nullptr;
    gActorNameLabelSystems.getDebugFontCharWidth = nullptr;
    gActorNameLabelSystems.getDebugFontCellHeight = nullptr;
    gActorNameLabelSystems.getCallbackData = nullptr;
    gActorNameLabelSystems.addNodeNoTrivialReject = nullptr;
    gActorNameLabelSystems.allocUserData = nullptr;
    gActorNameLabelSystems.isBoxVisible = nullptr;
    gVeskoGlobalsHooks.setMotionBlur = nullptr;
    gLevelPrepSystems.cacheViews = nullptr;
}
