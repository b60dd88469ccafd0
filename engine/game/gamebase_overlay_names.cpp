// Developer aid: the names of the level's visible actors drawn over them.
// Labels are built while the display list is filled (at most
// kMaxActorNameLabels, copied into the list's user data) and drawn from the
// list's callback, facing the camera, in the debug font.
#include <cstdio>
#include <cstring>

#include "engine/entity/actor.h"
#include "engine/entity/actorbase.h"
#include "engine/game/gamebase.h"
#include "engine/game/gamebase_overlay_systems.h"
#include "engine/math/box3d.h"
#include "engine/math/xform.h"

SActorNameLabelSystems gActorNameLabelSystems;

namespace {

constexpr float kLabelHeight = 0.75f;          // above the box, and text cell height
constexpr uint32_t kLabelColor = 0xFF00FF00u;  // opaque green
constexpr uint32_t kBackingColor = 0x88000000u;  // black, alpha 136
constexpr int kCheckBoxFlags = 0x42;
constexpr int kLabelNodeFlags = 66;

}  // namespace

CGameBase::SActorNameDisplayListData* CGameBase::setupActorNameDisplayListData(CDisplayList& displayList)
{
    const SActorNameLabelSystems& sys = gActorNameLabelSystems;
    if (!sys.isBoxVisible || !sys.allocUserData)
        return nullptr;
    static SActorNameLabel labels[kMaxActorNameLabels];
    int count = 0;
    for (CActor* actor = getFirstActor(); actor && count < kMaxActorNameLabels;
         actor = asActorBase(actor)->getNextActor()) {
        CActorBase* base = asActorBase(actor);
        const CBoundingBox3D& box = base->getBoundingBox();
        if (!sys.isBoxVisible(&displayList, base->getLocalToWorld(), box))
            continue;
        SActorNameLabel& label = labels[count++];
        std::memset(&label, 0, sizeof label);
        const char* name = base->getName();
        std::snprintf(label.name, sizeof label.name, "%s", name ? name : "");
        label.point[0] = base->pos.x;
        label.point[1] = base->pos.y + box.max.y + kLabelHeight;
        label.point[2] = base->pos.z;
        label.color = kLabelColor;
        uint32_t lineColor;
        if (sys.getSplinePathLineColor && sys.getSplinePathLineColor(actor, &lineColor))
            label.color = lineColor;
    }
    if (count == 0)
        return nullptr;
    const int bytes = (int)(sizeof(SActorNameDisplayListData) + count * sizeof(SActorNameLabel));
    void* memory = sys.allocUserData(&displayList, bytes);
    if (!memory)
        return nullptr;
    SActorNameDisplayListData* data = static_cast<SActorNameDisplayListData*>(memory);
    data->count = count;
    data->labels = reinterpret_cast<SActorNameLabel*>(static_cast<char*>(memory) + sizeof(SActorNameDisplayListData));
    std::memcpy(data->labels, labels, count * sizeof(SActorNameLabel));
    return data;
}

void CGameBase::addDebugActorName3DToDisplayList(CDisplayList& displayList)
{
    SActorNameDisplayListData* data = setupActorNameDisplayListData(displayList);
    if (!data || !gActorNameLabelSystems.addNodeNoTrivialReject)
        return;
    CBoundingBox3D bounds;
    bounds.setToPoint(CVector(data->labels[0].point[0], data->labels[0].point[1], data->labels[0].point[2]));
    for (int i = 1; i < data->count; ++i)
        bounds.add(CVector(data->labels[i].point[0], data->labels[i].point[1], data->labels[i].point[2]));
    gActorNameLabelSystems.addNodeNoTrivialReject(&displayList, bounds, kLabelNodeFlags,
                                                  &CGameBase::actorNameDisplayListCallback, data);
}

void CGameBase::actorNameDisplayListCallback(SDisplayListCallbackInfo* info)
{
    if (!gGameBase || !gActorNameLabelSystems.getCallbackData)
        return;
    gGameBase->renderActorNameDebug3d(
        static_cast<SActorNameDisplayListData*>(gActorNameLabelSystems.getCallbackData(info)));
}

void CGameBase::renderActorNameDebug3d(SActorNameDisplayListData* data)
{
    const SActorNameLabelSystems& sys = gActorNameLabelSystems;
    if (!data || !sys.drawFacingQuad || !sys.getDebugFontCellHeight || !sys.getDebugFontCharWidth)
        return;
    const int cellHeight = sys.getDebugFontCellHeight();
    if (cellHeight <= 0)
        return;
    const float scale = kLabelHeight / (float)cellHeight;
    const bool blend = gGameOverlaySystems.getBlendEnable && gGameOverlaySystems.getBlendEnable();
    if (gGameOverlaySystems.setBlendEnable)
        gGameOverlaySystems.setBlendEnable(true);
    for (int i = 0; i < data->count; ++i) {
        const SActorNameLabel& label = data->labels[i];
        int textWidth = 0;
        for (const char* c = label.name; *c && c < label.name + kActorNameLength; ++c)
            textWidth += sys.getDebugFontCharWidth(*c);
        const float halfWidth = 0.5f * (float)textWidth * scale;
        sys.drawFacingQuad(label.point, -halfWidth, -kLabelHeight, halfWidth, kLabelHeight, kBackingColor, -1);
        float x = -halfWidth;
        for (const char* c = label.name; *c && c < label.name + kActorNameLength; ++c) {
            const float advance = (float)sys.getDebugFontCharWidth(*c) * scale;
            sys.drawFacingQuad(label.point, x, -0.5f * kLabelHeight, x + advance, 0.5f * kLabelHeight, label.color,
                               (unsigned char)*c);
            x += advance;
        }
    }
    if (gGameOverlaySystems.setBlendEnable)
        gGameOverlaySystems.setBlendEnable(blend);
    if (gGameOverlaySystems.setDestBlendMode)
        gGameOverlaySystems.setDestBlendMode(0);
}
