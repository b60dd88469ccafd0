// The display-list debug primitives: adding a record to the frame's list
// (its copy size, node box, pass flags and callback by type) and drawing it.
#include "engine/render/display_list_prim.h"

#include "engine/core/heap.h"
#include "engine/game/editortools.h"
#include "engine/game/editortools_prims.h"
#include "engine/platform/gtfo.h"
#include "engine/render/bitfont.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Pass flags of a primitive's node: transparent pass, no material, debug;
// the lit kinds drop the no-material bit so that the node is lit.
constexpr int kPrimNodeFlags = kNodeTransparent | kNodeNoMaterial | kNodeDebug;
constexpr int kLitPrimNodeFlags = kNodeTransparent | kNodeDebug;
// The layer of 2D primitives added through addPrim.
constexpr int kPrimLayer2D = 10000;
// Cylinders and cones with fewer segments draw this many.
constexpr int kMinPrimSegments = 3;
constexpr int kDefaultPrimSegments = 12;
// Texts with a background get this many pixels of black around them.
constexpr int kTextBackgroundMargin = 5;
constexpr uint32_t kTextBackgroundColour = 0xFF000000u;
// Textured boxes of transparency kind 1 are alpha-tested at this level.
constexpr int kCutOutAlphaRef = 248;

// Views a node's user data as the record type T without any check. The pairing made in prim2DKind
// and planPrim3D is what keeps this right: a callback must ask for the same struct whose size was
// copied when its type was added. The reference points into the node's copy, which the callback
// does not own.
template <class T>
const T& record(void* userData)
{
    return *static_cast<const T*>(userData);
}

template <class T>
const T& record3D(SDisplayListCallbackInfo* info)
{
    return record<T>(info->node->userData);
}

template <class T>
const T& record2D(SDisplayListCallbackInfo2D* info)
{
    return record<T>(info->node->userData);
}

// The bytes a text record occupies up to and including its terminator.
template <class T>
int textRecordSize(const T& prim)
{
    // The head is measured as the distance from the start of the record to its text, so the text
    // has to stay the last field: whatever followed it would be cut from the copy. A text of "abc"
    // gives head + 4 bytes, and the unused rest of the field takes no room in the list.
    const int head = int(reinterpret_cast<const char*>(prim.text) - reinterpret_cast<const char*>(&prim));
    const int length = int(strnlen(prim.text, kDisplayListPrimTextLength));
    return head + length + 1;
}

// Too small a count falls back to the default, not to the minimum: 0, 2 and negative counts become
// 12, while 3 stays 3. A record can therefore leave its segments at zero to get a reasonably round
// shape.
int primSegments(int segments)
{
    return segments < kMinPrimSegments ? kDefaultPrimSegments : segments;
}

// The common frame of the callbacks: the record's colour and poly flags
// (and lighting off for an unlit one) while drawing, the caller's after.
class CPrimDrawStates
{
public:
    // The initialisers save the three states before the body changes them. The object must be a
    // named local that lives as long as the drawing, since its destructor undoes the states; a
    // temporary would put them back before anything was drawn.
    CPrimDrawStates(uint32_t colour, uint32_t polyFlags, bool unlit = false)
        : savedColour(CMini3D::constantColorARGB), savedPolyFlag(CMini3D::polyFlag),
          savedLighting(CMini3D::useLighting)
    {
        CMini3D::polyFlag = int(polyFlags);
        CMini3D::setARGB(colour);
        if (unlit)
            CMini3D::setLightEnable(0);
    }
    ~CPrimDrawStates()
    {
        // Lighting is put back even when the record was not unlit, so a change made by the drawing
        // itself does not outlast the callback either.
        CMini3D::setLightEnable(savedLighting);
        CMini3D::setARGB(savedColour);
        CMini3D::polyFlag = savedPolyFlag;
    }

private:
    unsigned savedColour;
    int savedPolyFlag;
    int savedLighting;
};

// The 2D callbacks keep the caller's colour and blending.
class CPrim2DStates
{
public:
    // Only saves; the callback sets the colour and blend flag it needs afterwards. Because the
    // destructor restores them, the early returns in the gauge callback need no clean-up of their
    // own.
    CPrim2DStates() : savedColour(CMini3D::constantColorARGB), savedBlend(CMini3D::blendFlag) {}
    ~CPrim2DStates()
    {
        CMini3D::blendFlag = savedBlend;
        CMini3D::setARGB(savedColour);
    }

private:
    unsigned savedColour;
    int savedBlend;
};

CBitFont* primFont(const CBitFont* font)
{
    return const_cast<CBitFont*>(font);
}

// Draws text with the record's scale (when above 0), then gives the font
// its own scale back.
void drawPrimText(CBitFont* font, float scale, int x, int y, uint32_t colour, uint32_t secondColour,
                  const char* text)
{
    // The font belongs to the caller and may serve other texts, so the scale set here must not
    // stay on it. A record scale of zero or less means the text is drawn at whatever scale the
    // font already has.
    const float saved = font->scale;
    if (scale > 0.0f)
        font->setScale(scale);
    font->drawText(x, y, colour, secondColour, text);
    font->setScale(saved);
}

// ---- Tables of the kinds -----------------------------------------------------------

struct SPrim2DKind {
    int size;
    DisplayListCallback2D callback;
};

// Pairs each 2D type with the number of bytes to copy and the callback that will read them. Most
// kinds copy the whole struct; the two text kinds copy only as far as their terminator. An unknown
// type yields a null callback, which addPrim2D takes as a refusal. A new 2D kind needs its case
// here.
SPrim2DKind prim2DKind(const CDisplayListPrim2D& prim)
{
    switch (prim.type) {
    case eDisplayListPrim_X2D:
        return {int(sizeof(CDisplayListPrim_X2D)), CDisplayListPrim_X2D_callback};
    case eDisplayListPrim_X3DPos:
        return {int(sizeof(CDisplayListPrim_X3DPos)), CDisplayListPrim_X3DPos_callback};
    case eDisplayListPrim_Text2D:
        return {textRecordSize(static_cast<const CDisplayListPrim_Text2D&>(prim)), CDisplayListPrim_Text2D_callback};
    case eDisplayListPrim_Text3DPos:
        return {textRecordSize(static_cast<const CDisplayListPrim_Text3DPos&>(prim)),
                CDisplayListPrim_Text3DPos_callback};
    case eDisplayListPrim_BoxOutline2D:
        return {int(sizeof(CDisplayListPrim_BoxOutline2D)), CDisplayListPrim_BoxOutline2D_callback};
    case eDisplayListPrim_BoxSolid2D:
        return {int(sizeof(CDisplayListPrim_BoxSolid2D)), CDisplayListPrim_BoxSolid2D_callback};
    case eDisplayListPrim_BoxTextured2D:
        return {int(sizeof(CDisplayListPrim_BoxTextured2D)), CDisplayListPrim_BoxTextured2D_callback};
    case eDisplayListPrim_Gauge2D:
        return {int(sizeof(CDisplayListPrim_Gauge2D)), CDisplayListPrim_Gauge2D_callback};
    default:
        return {0, nullptr};
    }
}

// What addPrim3D needs of a 3D record: its node box (in the pushed frame),
// callback, size and flags, and the frame it pushes.
struct SPrim3DPlan {
    // The defaults describe an unlit primitive given directly in the current frame, so a case of
    // planPrim3D sets flags and frame only where it differs. The box, callback and size have no
    // useful default and must be filled by each case that returns true.
    DisplayListCallback callback = nullptr;
    int size = 0;
    int flags = kPrimNodeFlags;
    CBoundingBox3D box;
    enum { eNoFrame, eInstance, eTranslate } frame = eNoFrame;
    CVector position;
    CMatrix orientation;
};

// The size is made positive first, so a negative radius cannot swap the minimum and maximum of the
// box.
CBoundingBox3D boxAround(const CVector& centre, float grow)
{
    const float g = std::fabs(grow);
    return CBoundingBox3D(centre - CVector(g, g, g), centre + CVector(g, g, g));
}

// Grows the box of the two end points by the same amount along each axis, whatever the direction
// of the segment. From (0,0,0) to (0,10,0) with a radius of 2 this gives (-2,-2,-2) to (2,12,2): a
// little too long at the ends, but never too narrow for a slanted cylinder.
CBoundingBox3D boxOfSegment(const CVector& from, const CVector& to, float grow)
{
    const float g = std::fabs(grow);
    CBoundingBox3D box;
    box.empty();
    box.add(from);
    box.add(to);
    box.min -= CVector(g, g, g);
    box.max += CVector(g, g, g);
    return box;
}

// Starting from an empty box and adding both points makes their order irrelevant, so a line may
// run either way and an axis may have a negative scale. A line parallel to an axis gives a box
// without thickness.
CBoundingBox3D boxOfCorners(const CVector& a, const CVector& b)
{
    CBoundingBox3D box;
    box.empty();
    box.add(a);
    box.add(b);
    return box;
}

// Records the frame only; addPrim3D pushes it later. A kind planned this way must give its box in
// the primitive's own coordinates, and its callback must draw there as well, without applying
// position or orientation again.
template <class T>
void planInstance(SPrim3DPlan& plan, const T& prim)
{
    plan.frame = SPrim3DPlan::eInstance;
    plan.position = prim.position;
    plan.orientation = prim.orientation;
}

// The axis kinds: their frame, and a box from its origin to scale.
template <class T>
void planAxis(SPrim3DPlan& plan, const T& prim, DisplayListCallback callback)
{
    planInstance(plan, prim);
    plan.box = boxOfCorners(CVector(0.0f, 0.0f, 0.0f), CVector(prim.scale, prim.scale, prim.scale));
    plan.callback = callback;
    plan.size = sizeof prim;
}

int litFlags(uint8_t unlit)
{
    return unlit ? kPrimNodeFlags : kLitPrimNodeFlags;
}

// Fills the plan for one 3D record and returns false for a type it does not know. Kinds with a
// frame give a box in local coordinates; the others give their box in the coordinates of the
// record, which are also the ones their callbacks draw with. Box and callback must agree on this,
// or the node would be placed in one spot and drawn in another.
bool planPrim3D(const CDisplayListPrim3D& prim, SPrim3DPlan& plan)
{
    const CVector zero(0.0f, 0.0f, 0.0f);
    switch (prim.type) {
    case eDisplayListPrim_Axis:
        planAxis(plan, static_cast<const CDisplayListPrim_Axis&>(prim), CDisplayListPrim_Axis_callback);
        return true;
    case eDisplayListPrim_ColoredAxis:
        planAxis(plan, static_cast<const CDisplayListPrim_ColoredAxis&>(prim), CDisplayListPrim_ColoredAxis_callback);
        return true;
    case eDisplayListPrim_Sphere: {
        const auto& p = static_cast<const CDisplayListPrim_Sphere&>(prim);
        // A sphere needs no orientation, so its frame is a plain translation to the centre. That
        // is why the box lies around zero and why the callback passes on only radius and detail.
        plan.frame = SPrim3DPlan::eTranslate;
        plan.position = p.centre;
        plan.box = boxAround(zero, p.radius);
        plan.callback = CDisplayListPrim_Sphere_callback;
        plan.size = sizeof p;
        plan.flags = litFlags(p.unlit);
        return true;
    }
    case eDisplayListPrim_Ellipsoid: {
        const auto& p = static_cast<const CDisplayListPrim_Ellipsoid&>(prim);
        planInstance(plan, p);
        // Absolute values keep the box the right way round: radii of 1, -2 and 3 give (-1,-2,-3)
        // to (1,2,3). The callback still hands the radii on with their signs.
        const CVector r(std::fabs(p.radiusX), std::fabs(p.radiusY), std::fabs(p.radiusZ));
        plan.box = CBoundingBox3D(-r, r);
        plan.callback = CDisplayListPrim_Ellipsoid_callback;
        plan.size = sizeof p;
        plan.flags = litFlags(p.unlit);
        return true;
    }
    case eDisplayListPrim_BoxSolid3D: {
        const auto& p = static_cast<const CDisplayListPrim_BoxSolid3D&>(prim);
        planInstance(plan, p);
        plan.box = p.box;
        plan.callback = CDisplayListPrim_BoxSolid3D_callback;
        plan.size = sizeof p;
        plan.flags = litFlags(p.unlit);
        return true;
    }
    case eDisplayListPrim_Cross3D: {
        const auto& p = static_cast<const CDisplayListPrim_Cross3D&>(prim);
        plan.box = boxAround(p.position, p.size);
        plan.callback = CDisplayListPrim_Cross3D_callback;
        plan.size = sizeof p;
        return true;
    }
    case eDisplayListPrim_Line3D: {
        const auto& p = static_cast<const CDisplayListPrim_Line3D&>(prim);
        plan.box = boxOfCorners(p.from, p.to);
        plan.callback = CDisplayListPrim_Line3D_callback;
        plan.size = sizeof p;
        return true;
    }
    case eDisplayListPrim_Circle3D: {
        const auto& p = static_cast<const CDisplayListPrim_Circle3D&>(prim);
        // The cube ignores the circle's axis, so it holds the circle at any tilt at the price of
        // being deeper than the flat shape needs.
        plan.box = boxAround(p.centre, p.radius);
        plan.callback = CDisplayListPrim_Circle3D_callback;
        plan.size = sizeof p;
        return true;
    }
    case eDisplayListPrim_Ellipse3D: {
        const auto& p = static_cast<const CDisplayListPrim_Ellipse3D&>(prim);
        // The longer of the two axes serves as the half width in every direction: lengths of 3 and
        // 5 give a cube reaching 5 each way, independent of the plane the ellipse lies in.
        plan.box = boxAround(p.centre, std::max(p.firstAxis.length(), p.secondAxis.length()));
        plan.callback = CDisplayListPrim_Ellipse3D_callback;
        plan.size = sizeof p;
        return true;
    }
    case eDisplayListPrim_BoxCorners: {
        const auto& p = static_cast<const CDisplayListPrim_BoxCorners&>(prim);
        planInstance(plan, p);
        plan.box = p.box;
        plan.callback = CDisplayListPrim_BoxCorners_callback;
        plan.size = sizeof p;
        return true;
    }
    case eDisplayListPrim_Cylinder: {
        const auto& p = static_cast<const CDisplayListPrim_Cylinder&>(prim);
        plan.box = boxOfSegment(p.from, p.to, p.radius);
        plan.callback = CDisplayListPrim_Cylinder_callback;
        plan.size = sizeof p;
        return true;
    }
    case eDisplayListPrim_EllipticCylinder: {
        const auto& p = static_cast<const CDisplayListPrim_EllipticCylinder&>(prim);
        plan.box = boxOfSegment(p.from, p.to, std::max(p.firstAxis.length(), p.secondAxis.length()));
        plan.callback = CDisplayListPrim_EllipticCylinder_callback;
        plan.size = sizeof p;
        return true;
    }
    case eDisplayListPrim_Cone: {
        const auto& p = static_cast<const CDisplayListPrim_Cone&>(prim);
        // The larger radius is applied at both ends, so a cone from radius 1 to radius 4 gets the
        // box of a cylinder of radius 4.
        plan.box = boxOfSegment(p.from, p.to, std::max(std::fabs(p.firstRadius), std::fabs(p.secondRadius)));
        plan.callback = CDisplayListPrim_Cone_callback;
        plan.size = sizeof p;
        return true;
    }
    case eDisplayListPrim_SimpleMesh: {
        const auto& p = static_cast<const CDisplayListPrim_SimpleMesh&>(prim);
        plan.box.empty();
        // The same clamp as in the mesh's callback, so the box covers the vertices that can be
        // drawn. Vertices that no polygon uses still widen it, and a count of zero or less leaves
        // it empty.
        const int count = std::min(std::max(p.vertexCount, 0), kSimpleMeshMaxVertices);
        for (int i = 0; i < count; ++i)
            plan.box.add(p.vertices[i]);
        plan.callback = CDisplayListPrim_SimpleMesh_callback;
        plan.size = sizeof p;
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

// ---- Adding ------------------------------------------------------------------------

void* CDisplayList::addPrim(const CDisplayListPrim& prim)
{
    // The split relies on the order of the type values: those below eDisplayListPrim_First3D are
    // 2D records. The casts are unchecked, so the type must match the struct the caller really
    // built. The result is a void pointer because the two branches return different node types.
    if (prim.type < eDisplayListPrim_First3D)
        return addPrim2D(static_cast<const CDisplayListPrim2D&>(prim), kPrimLayer2D);
    return addPrim3D(static_cast<const CDisplayListPrim3D&>(prim));
}

SDisplayList2DNode* CDisplayList::addPrim2D(const CDisplayListPrim2D& prim, int layer)
{
    const SPrim2DKind kind = prim2DKind(prim);
    if (!kind.callback)
        return nullptr;
    // The list copies kind.size bytes of the record, so the callback later reads the copy and not
    // the caller's struct. The last of those bytes is the terminator's place in a text record; for
    // a text that ended early the write below merely puts a zero over a zero.
    SDisplayList2DNode* node = addNode2D(kind.callback, kind.size, &prim, layer);
    // A text that filled its whole field still ends in a zero in the copy.
    if (node && node->userData && (prim.type == eDisplayListPrim_Text2D || prim.type == eDisplayListPrim_Text3DPos))
        static_cast<char*>(node->userData)[kind.size - 1] = 0;
    return node;
}

CDisplayListNode* CDisplayList::addPrim3D(const CDisplayListPrim3D& prim)
{
    SPrim3DPlan plan;
    if (!planPrim3D(prim, plan))
        return nullptr;
    // The depth is remembered so that the frame pushed below can be dropped again once the node
    // has been added.
    const int depth = transformDepth;
    if (plan.frame != SPrim3DPlan::eNoFrame) {
        // The stack has no room for the primitive's frame.
        if (transformDepth + 1 >= kTransformStackSize)
            return nullptr;
        // The frame has to be pushed before addNode, because the planned box is expressed in it.
        if (plan.frame == SPrim3DPlan::eInstance)
            instance(plan.position, plan.orientation);
        else
            translate(plan.position);
    }
    CDisplayListNode* node = addNode(plan.box, plan.callback, plan.flags, nullptr, plan.size, &prim);
    // Restored whether or not addNode gave a node, so that a primitive never shifts the ones added
    // after it.
    transformDepth = depth;
    return node;
}

// ---- 2D callbacks ------------------------------------------------------------------

void CDisplayListPrim_X2D_callback(SDisplayListCallbackInfo2D* info)
{
    const auto& p = record2D<CDisplayListPrim_X2D>(info);
    gEd->drawAnX(p.x, p.y, p.size);
}

void CDisplayListPrim_X3DPos_callback(SDisplayListCallbackInfo2D* info)
{
    const auto& p = record2D<CDisplayListPrim_X3DPos>(info);
    gEd->drawAnX3D(p.position, p.size);
}

void CDisplayListPrim_Text2D_callback(SDisplayListCallbackInfo2D* info)
{
    const auto& p = record2D<CDisplayListPrim_Text2D>(info);
    if (!p.font)
        return;
    drawPrimText(primFont(p.font), p.scale, p.x, p.y, p.colour, p.secondColour, p.text);
}

void CDisplayListPrim_Text3DPos_callback(SDisplayListCallbackInfo2D* info)
{
    const auto& p = record2D<CDisplayListPrim_Text3DPos>(info);
    if (!p.font)
        return;
    CBitFont* font = primFont(p.font);
    // The position is projected with the origin moved to zero, and the caller's origin is put back
    // at the end. That restore stands outside the clip test so that it also runs when the point is
    // off screen and nothing is drawn.
    const CVector savedOrigin = CMini3D::getOrigin();
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    STVertex projected;
    CMini3D::rotatePoint(&p.position.x, &projected);
    if (projected.clipCode == 0) {
        // The offsets are added after the projection, so they are in pixels and keep the label at
        // the same distance from its point however far away that is.
        const int x = int(projected.screenX + p.xOffset);
        const int y = int(projected.screenY + p.yOffset);
        // The scale is set here and not through drawPrimText because the background is measured
        // with the font: width and height must be taken at the scale the text will be drawn with.
        const float savedScale = font->scale;
        if (p.scale > 0.0f)
            font->setScale(p.scale);
        if (p.background) {
            // This scope ends before the text is drawn, so the black of the background is gone
            // from the current colour by then. With x at 100 and a width of 40 the box runs from
            // 95 to 145.
            CPrim2DStates states;
            const int width = int(font->getTextWidth(p.text));
            const int height = font->getTextHeight(p.text);
            CMini3D::setARGB(kTextBackgroundColour);
            CMini3D::boxFill(x - kTextBackgroundMargin, y - kTextBackgroundMargin, x + width + kTextBackgroundMargin,
                             y + height + kTextBackgroundMargin);
        }
        font->drawText(x, y, p.colour, p.secondColour, p.text);
        font->setScale(savedScale);
    }
    CMini3D::setOrigin(savedOrigin);
}

void CDisplayListPrim_BoxOutline2D_callback(SDisplayListCallbackInfo2D* info)
{
    const auto& p = record2D<CDisplayListPrim_BoxOutline2D>(info);
    CPrim2DStates states;
    CMini3D::setARGB(p.colour);
    CMini3D::boxOutline(p.x1, p.y1, p.x2, p.y2);
}

void CDisplayListPrim_BoxSolid2D_callback(SDisplayListCallbackInfo2D* info)
{
    const auto& p = record2D<CDisplayListPrim_BoxSolid2D>(info);
    CPrim2DStates states;
    CMini3D::blendFlag = 1;
    CMini3D::setARGB(p.colour);
    // The far corner is pulled in by one before truncation: a box from 10 to 20 is filled with
    // corners 10 and 19, and a far edge of 20.5 also gives 19.
    CMini3D::boxFill(int(p.x1), int(p.y1), int(p.x2 - 1.0f), int(p.y2 - 1.0f));
}

void CDisplayListPrim_BoxTextured2D_callback(SDisplayListCallbackInfo2D* info)
{
    const auto& p = record2D<CDisplayListPrim_BoxTextured2D>(info);
    CPrim2DStates states;
    CMini3D::blendFlag = 1;
    CMini3D::setDefaultMaterialStates();
    // Set after the default material states, and only for this transparency kind. The end of the
    // callback puts the level to 0, not to the value the caller had.
    if (p.texture && getTextureTransparency(p.texture) == 1)
        CMini3D::setAlphaRef(kCutOutAlphaRef);
    CMini3D::setTextureClamp(p.clampMode, 0);
    if (p.texture)
        CMini3D::texture(p.texture, 0);
    else
        CMini3D::selectWhiteTexture(0);
    // The corners go round the box from (x1, y1), and u and v of the record follow the same order.
    // The index list splits the quad along the diagonal from corner 0 to corner 2.
    const float xs[4] = {p.x1, p.x2, p.x2, p.x1};
    const float ys[4] = {p.y1, p.y1, p.y2, p.y2};
    SD3DTLVertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = SD3DTLVertex{xs[i], ys[i], p.z, p.rhw, p.colour, 0, p.u[i], p.v[i]};
    static const unsigned short kQuad[6] = {0, 1, 2, 0, 2, 3};
    CMini3D::polyList(v, 4, kQuad, 2);
    CMini3D::setAlphaRef(0);
}

void CDisplayListPrim_Gauge2D_callback(SDisplayListCallbackInfo2D* info)
{
    const auto& p = record2D<CDisplayListPrim_Gauge2D>(info);
    CPrim2DStates states;
    CMini3D::setARGB(p.outlineColour);
    CMini3D::boxOutline(p.x1, p.y1, p.x2, p.y2);
    CMini3D::setARGB(p.backgroundColour);
    CMini3D::boxFill(p.x1 + 1, p.y1 + 1, p.x2 - 1, p.y2 - 1);
    // The test below is written as a negation so that it also catches a NaN: when value, minimum
    // and maximum are all equal, 0 / 0 compares false with everything and no bar is drawn.
    float f = (p.value - p.minimum) / (p.maximum - p.minimum);
    // A value below the range, or a range of no width, shows no bar.
    if (!(f > 0.0f))
        return;
    if (f > 1.0f)
        f = 1.0f;
    // The outline's two pixels are taken off, and the bar's length is rounded to the nearest
    // pixel. With x1 at 10 and x2 at 112 the extent is 100; a fraction of 0.25 gives a length of
    // 25 and a bar from 11 to 35. A vertical bar grows from the y1 edge.
    const int extent = p.vertical ? p.y2 - p.y1 - 2 : p.x2 - p.x1 - 2;
    const int length = int(std::floor(0.5f + f * float(extent)));
    if (length <= 0)
        return;
    CMini3D::setARGB(p.barColour);
    if (p.vertical)
        CMini3D::boxFill(p.x1 + 1, p.y1 + 1, p.x2 - 1, p.y1 + length);
    else
        CMini3D::boxFill(p.x1 + 1, p.y1 + 1, p.x1 + length, p.y2 - 1);
}

// ---- 3D callbacks ------------------------------------------------------------------

void CDisplayListPrim_Axis_callback(SDisplayListCallbackInfo* info)
{
    const auto& p = record3D<CDisplayListPrim_Axis>(info);
    CPrimDrawStates states(p.colour, p.polyFlags);
    gEd->drawAxis(p.scale);
}

void CDisplayListPrim_ColoredAxis_callback(SDisplayListCallbackInfo* info)
{
    const auto& p = record3D<CDisplayListPrim_ColoredAxis>(info);
    // This record brings no colour of its own to the states, so the current one is passed in and
    // the setter leaves it as it was; only the poly flags change.
    CPrimDrawStates states(CMini3D::constantColorARGB, p.polyFlags);
    gEd->drawColoredAxis(p.scale);
}

void CDisplayListPrim_Sphere_callback(SDisplayListCallbackInfo* info)
{
    const auto& p = record3D<CDisplayListPrim_Sphere>(info);
    CPrimDrawStates states(p.colour, p.polyFlags, p.unlit != 0);
    gEd->drawSphere(p.radius, p.detail);
}

void CDisplayListPrim_Ellipsoid_callback(SDisplayListCallbackInfo* info)
{
    const auto& p = record3D<CDisplayListPrim_Ellipsoid>(info);
    CPrimDrawStates states(p.colour, p.polyFlags, p.unlit != 0);
    gEd->drawEllipsoid(p.radiusX, p.radiusY, p.radiusZ, p.detail);
}

void CDisplayListPrim_BoxSolid3D_callback(SDisplayListCallbackInfo* info)
{
    const auto& p = record3D<CDisplayListPrim_BoxSolid3D>(info);
    CPrimDrawStates states(p.colour, p.polyFlags, p.unlit != 0);
    CMini3D::setDefaultMaterialStates();
    gEd->drawBoxSolid(p.box);
}

void CDisplayListPrim_Cross3D_callback(SDisplayListCallbackInfo* info)
{
    const auto& p = record3D<CDisplayListPrim_Cross3D>(info);
    CPrimDrawStates states(p.colour, p.polyFlags);
    gEd->draw3DCross(p.position, p.size, p.colour);
}

void CDisplayListPrim_Line3D_callback(SDisplayListCallbackInfo* info)
{
    const auto& p = record3D<CDisplayListPrim_Line3D>(info);
    CPrimDrawStates states(p.colour, p.polyFlags);
    CMini3D::line(p.from, p.to);
}

void CDisplayListPrim_Circle3D_callback(SDisplayListCallbackInfo* info)
{
    const auto& p = record3D<CDisplayListPrim_Circle3D>(info);
    CPrimDrawStates states(p.colour, p.polyFlags);
    gEd->drawCircle(p.centre, p.axis, p.radius, p.tolerance);
}

void CDisplayListPrim_Ellipse3D_callback(SDisplayListCallbackInfo* info)
{
    const auto& p = record3D<CDisplayListPrim_Ellipse3D>(info);
    CPrimDrawStates states(p.colour, p.polyFlags);
    gEd->drawEllipse(p.centre, p.firstAxis, p.secondAxis, p.tolerance);
}

void CDisplayListPrim_BoxCorners_callback(SDisplayListCallbackInfo* info)
{
    const auto& p = record3D<CDisplayListPrim_BoxCorners>(info);
    CPrimDrawStates states(p.colour, p.polyFlags);
    gEd->drawBoxCorners(p.box);
}

void CDisplayListPrim_Cylinder_callback(SDisplayListCallbackInfo* info)
{
    const auto& p = record3D<CDisplayListPrim_Cylinder>(info);
    CPrimDrawStates states(p.colour, p.polyFlags);
    // The record stores wire, while the last argument asks for the opposite, hence the negation.
    // The segment count passes through primSegments here, at drawing time, so the copied record
    // keeps the caller's number.
    gEd->drawCylinder(p.from, p.to, p.radius, p.firstCap != 0, p.secondCap != 0, primSegments(p.segments), !p.wire);
}

void CDisplayListPrim_EllipticCylinder_callback(SDisplayListCallbackInfo* info)
{
    const auto& p = record3D<CDisplayListPrim_EllipticCylinder>(info);
    CPrimDrawStates states(p.colour, p.polyFlags);
    gEd->drawElliptalCylinder(p.from, p.to, p.firstAxis, p.secondAxis, p.firstCap != 0, p.secondCap != 0,
                              primSegments(p.segments), !p.wire);
}

void CDisplayListPrim_Cone_callback(SDisplayListCallbackInfo* info)
{
    const auto& p = record3D<CDisplayListPrim_Cone>(info);
    CPrimDrawStates states(p.colour, p.polyFlags);
    gEd->drawCone(p.from, p.to, p.firstRadius, p.secondRadius, p.firstCap != 0, p.secondCap != 0,
                  primSegments(p.segments), !p.wire);
}

// Draws the mesh in three walks over polygonData, where each polygon is a count followed by that
// many vertex indices. The first walk checks and counts, the second turns polygons into triangles,
// and the third draws the outlines. The later walks read counts and indices unchecked and depend
// on the first having set polygonEnd.
void CDisplayListPrim_SimpleMesh_callback(SDisplayListCallbackInfo* info)
{
    const auto& p = record3D<CDisplayListPrim_SimpleMesh>(info);
    const int vertexCount = std::min(std::max(p.vertexCount, 0), kSimpleMeshMaxVertices);
    const int polygonCount = std::max(p.polygonCount, 0);
    // A polygon is drawn when its data lies inside the record and each of
    // its indices names a vertex; the walk stops at the first that does not.
    auto polygonFits = [&](int at, int n) {
        if (n < 0 || at + 1 + n > kSimpleMeshMaxPolyData)
            return false;
        for (int k = 0; k < n; ++k)
            if (p.polygonData[at + 1 + k] < 0 || p.polygonData[at + 1 + k] >= vertexCount)
                return false;
        return true;
    };
    int triangles = 0;
    int at = 0;
    for (int i = 0; i < polygonCount && at < kSimpleMeshMaxPolyData; ++i) {
        const int n = p.polygonData[at];
        if (!polygonFits(at, n))
            break;
        // A polygon of n corners makes n - 2 triangles; counts of 0 to 2 make none but are still
        // stepped over. For the data 4,0,1,2,3,3,0,2,4 with two polygons and five vertices, the
        // position goes 0, 5, 9 and the total is 2 + 1 = 3.
        triangles += std::max(n - 2, 0);
        at += 1 + n;
    }
    const int polygonEnd = at;
    // Leaves before any state is changed or memory taken, so there is nothing to undo.
    if (vertexCount == 0)
        return;
    CPrimDrawStates states(p.colour, p.polyFlags);
    SD3DLVertex* vertices = static_cast<SD3DLVertex*>(ourMalloc2(int(sizeof(SD3DLVertex)) * vertexCount));
    // Three indices for each counted triangle, which is exactly what the fan loop writes. At least
    // one triangle's worth is requested so that a mesh without triangles does not ask for zero
    // bytes.
    unsigned short* indices =
        static_cast<unsigned short*>(ourMalloc2(int(sizeof(unsigned short)) * 3 * std::max(triangles, 1)));
    if (!vertices || !indices)
        GTFO("CDisplayListPrim_SimpleMesh_callback - Out of memory");
    // The colour is read after the states object has set the record's colour, so the vertices
    // carry that one and not the caller's.
    for (int i = 0; i < vertexCount; ++i)
        vertices[i] = SD3DLVertex{p.vertices[i].x, p.vertices[i].y, p.vertices[i].z, 0, CMini3D::constantColorARGB,
                                  0, 0.5f, 0.5f};
    int k = 0;
    for (at = 0; at < polygonEnd; at += 1 + p.polygonData[at]) {
        const int n = p.polygonData[at];
        const int* v = &p.polygonData[at + 1];
        // Splits the polygon into a fan around its first corner: corners 0,1,2,3 give 0,1,2 and
        // 0,2,3. This fills convex polygons correctly. The narrowing to unsigned short keeps
        // indices whole only while kSimpleMeshMaxVertices is at most 65536.
        for (int j = 1; j + 1 < n; ++j) {
            indices[k++] = (unsigned short)v[0];
            indices[k++] = (unsigned short)v[j];
            indices[k++] = (unsigned short)v[j + 1];
        }
    }
    CMini3D::setDefaultMaterialStates();
    CMini3D::selectWhiteTexture();
    if (triangles > 0)
        CMini3D::polyList(vertices, vertexCount, indices, triangles);
    if (p.outline) {
        for (at = 0; at < polygonEnd; at += 1 + p.polygonData[at]) {
            const int n = p.polygonData[at];
            const int* v = &p.polygonData[at + 1];
            // The remainder joins the last corner to the first: with four corners, the line for j
            // = 3 runs from corner 3 to corner 0. A polygon of two corners has no triangles but
            // still shows as a line here.
            for (int j = 0; j < n; ++j)
                gEd->drawLine(p.vertices[v[j]], p.vertices[v[(j + 1) % n]], p.colour);
        }
    }
    ourFree2(indices);
    ourFree2(vertices);
}
