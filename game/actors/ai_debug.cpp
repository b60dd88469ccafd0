// The AI controller's developer display: the goal's name and state above
// the character, the navigation path and the obstacle avoidance (see
// ai_controller.h). Nothing shows unless "Render NavMesh Path" or "Render
// Full Obstacle Avoidance" (group "Base AI") is on.
#include <cstdio>
#include <cstring>

#include "engine/game/editortools.h"
#include "engine/game/editortools_prims.h"
#include "engine/game/heroes.h"
#include "engine/math/random.h"
#include "engine/render/bitfont.h"
#include "engine/render/display_list.h"
#include "game/actors/ai_controller.h"
#include "game/actors/character.h"
#include "game/actors/obstacle_avoid.h"

namespace {

// Used only when neither the text nor gEdFont supplies a font to measure.
const float kAiDebugLineHeight = 10.0f;
const uint32_t kPathNearColour = 0xFF0000FFu;
const uint32_t kPathFarColour = 0xFF008000u;

// Adds the text as a line and moves the text one line down.
void addAiDebugLine(CDisplayList& list, CDisplayListPrim_Text3DPos& text, const char* line, uint32_t colour)
{
    // The same text object serves every line, so its colour is put back after each one. A patrol
    // goal's name takes the goal's own colour, yet the status lines that pass text.colour still
    // come out white.
    const uint32_t saved = text.colour;
    text.colour = colour;
    // Going through "%s" keeps a percent sign in the line from being read as a format, and a line
    // too long for the buffer is cut.
    std::snprintf(text.text, sizeof text.text, "%s", line);
    list.addPrim2D(text, kDebugAniLayer);
    text.colour = saved;
    CBitFont* font = const_cast<CBitFont*>(text.font ? text.font : gEdFont);
    // The offset adds up in the caller's text, which is how the goal's lines and the obstacle line
    // stack without knowing of each other.
    text.yOffset += font ? float(font->getTextHeight("A")) * font->scale : kAiDebugLineHeight;
}

}  // namespace

void CAIGoal::addDebugToDisplayList(CDisplayList& list, CDisplayListPrim_Text3DPos& text)
{
    text.secondColour = 0xFF000000u;
    text.background = 1;
    addAiDebugLine(list, text, getName(), getPropertyColor());
}

void CPatrolGoal::addDebugToDisplayList(CDisplayList& list, CDisplayListPrim_Text3DPos& text)
{
    CAIGoal::addDebugToDisplayList(list, text);
    static const char* const kStatus[] = {"Status - NO POINT\n", "Status - EnRoute\n", "Status - At Point\n"};
    // A status outside 0 to 2 shows as NO POINT instead of indexing past the table.
    addAiDebugLine(list, text, kStatus[status >= 0 && status <= 2 ? status : 0], text.colour);
    if (status == eStatus_AtPoint) {
        char line[64];
        std::snprintf(line, sizeof line, "Ambient Timer - %f\n", double(waitTimer));
        addAiDebugLine(list, text, line, text.colour);
    }
}

void CAiControllerBase::addDebugToDisplayList(CDisplayList& list)
{
    if (!owner || static_cast<CActor*>(owner) == gHeroList[0])
        return;
    // Either switch lets the goal's text through; the navigation part tests each switch again for
    // its own drawing.
    if (!gAiRenderNavMeshPath && !gAiRenderFullObstacleAvoidance)
        return;
    owner->instance(list);
    CBoundingBox3D box = owner->getBoundingBox();
    // The box is moved by the position alone, without the rotation: heights 0 to 6 on a character
    // at height 10 become 10 to 16.
    box.min += owner->pos;
    box.max += owner->pos;
    if (!list.checkBox(box, 0))
        return;
    CDisplayListPrim_Text3DPos text;
    text.setDefaults();
    text.font = gEdFont;
    text.colour = 0xFFFFFFFFu;
    text.secondColour = 0xFF000000u;
    text.background = 1;
    text.position = owner->pos + CVector(0.0f, owner->getCapsuleHeight() + 1.0f, 0.0f);
    // The goal writes first and leaves the offset below its lines, where the navigation text
    // continues.
    if (CAIGoal* goal = getCurrentGoal())
        goal->addDebugToDisplayList(list, text);
    addDebugNavigationToDisplayList(list, text);
}

void CAiControllerBase::addDebugNavigationToDisplayList(CDisplayList& list, CDisplayListPrim_Text3DPos& text)
{
    if (gAiRenderNavMeshPath && gEd) {
        // A failed search shows a straight line to the destination in place of the path points.
        if (navState == eAiNav_Failure) {
            gEd->queueLine(owner->pos, destination, kPathFarColour, 1, nullptr);
            gEd->queueSphere(destination, 0.5f, 0, kPathFarColour, 1, nullptr);
        } else if (navState != eAiNav_Complete) {
            const int count = pathQuery.numPathPoints < kNavMaxPathPoints ? pathQuery.numPathPoints : kNavMaxPathPoints;
            for (int i = 0; i < count; ++i) {
                // A segment takes the colour of its end point, so with four points only the
                // segment from 0 to 1 has the near colour.
                const uint32_t colour = i < 2 ? kPathNearColour : kPathFarColour;
                const CVector p = pathQuery.path[i] + CVector(0.0f, 0.5f, 0.0f);
                gEd->queueSphere(p, 0.5f, 0, colour, 1, nullptr);
                if (i > 0)
                    gEd->queueLine(p, pathQuery.path[i - 1] + CVector(0.0f, 0.5f, 0.0f), colour, 1, nullptr);
            }
        }
    }
    // The path queued above stays, since the two switches work independently.
    if (!gAiRenderFullObstacleAvoidance || navState == eAiNav_Complete)
        return;
    if (obstacleGrid)
        obstacleGrid->addDebugToDisplayList(list);
    if (gEd)
        gEd->queueLine(owner->pos + CVector(0.0f, 1.0f, 0.0f), avoidancePoint + CVector(0.0f, 1.0f, 0.0f),
                       0xFFFFFFFFu, 1, nullptr);
    // The handle reads as null once the actor is deleted, so it is resolved once and tested before
    // the name and box are used.
    CActor* blocker = blockingActor.ptr();
    if (!blocker)
        return;
    char line[kDisplayListPrimTextLength + 1];
    std::snprintf(line, sizeof line, "Obstacle: %s \n", asActorBase(blocker)->name);
    addAiDebugLine(list, text, line, 0xFFFFFFFFu);
    CDisplayListPrim_BoxCorners corners;
    corners.setDefaults();
    // Unlike the owner's box in the visibility test, this one stays unshifted, because position
    // and rotation are passed separately.
    corners.box = asActorBase(blocker)->getBoundingBox();
    corners.position = asActorBase(blocker)->pos;
    corners.orientation = asActorBase(blocker)->rotation;
    const int red = iRand(0, 255);
    const int green = iRand(0, 255);
    const int blue = iRand(0, 255);
    // Alpha is fixed at opaque and the rest is drawn anew on each call, so the box changes colour
    // while shown. Red 255, green 128 and blue 0 give 0xFFFF8000.
    corners.colour = 0xFF000000u | (uint32_t(red) << 16) | (uint32_t(green) << 8) | uint32_t(blue);
    list.addPrim3D(corners);
}

void CCharacter::addAIDebugToDisplayList(CDisplayList& list)
{
    if (aiController)
        aiController->addDebugToDisplayList(list);
}
