// The blob shadow: a faded, textured square across the floor normal.
#include "game/vadiv/circle_shadow.h"

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/math/box3d.h"
#include "engine/math/mathutil.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/vertex_desc.h"

// Puts the shadow on screen in two stages. cache() obtains the material and setPos() turns the
// floor normal into an orientation; addToDisplayList() then packs size, clamped alpha and material
// into a small node under that transform. The static callback draws from the node's data alone,
// without access to the shadow object.
const char* const c_szDefaultCircleShadowMaterialName = "objects\\shadow_card";

namespace {

// Polygon flag word of the shadow's draw.
constexpr int kShadowPolyFlag = 64;
// Display-list flag of a blended node.
constexpr int kShadowNodeFlags = 0x2;

// What a shadow node draws with.
struct SCircleShadowNode {
    float size;
    float alpha;
    CMaterial* material;
};

}  // namespace

CCircleShadow::CCircleShadow()
    : m_szMaterialName(c_szDefaultCircleShadowMaterialName), m_fSize(kCircleShadowDefaultSize), m_poMaterial(nullptr),
      m_vecPos(0.0f, 0.0f, 0.0f), m_vecNormal(0.0f, 0.0f, 0.0f), m_fHeight(0.0f), m_bPlaced(false), m_fOpacity(1.0f)
{
    m_matOrient.identity();
}

CCircleShadow::~CCircleShadow()
{
    release();
}

// A held material makes this a no-op, so a changed m_szMaterialName takes effect only after
// release(). If preparing the material fails, the reference just taken is given back and the
// result is false.
bool CCircleShadow::cache(String& error, CStrList& warnings)
{
    if (!m_poMaterial && m_szMaterialName) {
        m_poMaterial = CMaterialCache::loadByName(m_szMaterialName, 0, error);
        if (m_poMaterial && !m_poMaterial->cache(error, warnings))
            release();
    }
    return m_poMaterial != nullptr;
}

void CCircleShadow::release()
{
    if (m_poMaterial)
        CMaterialCache::removeReference(m_poMaterial);
    // Clearing the pointer keeps a second release(), such as the destructor's, from dropping the
    // reference twice.
    m_poMaterial = nullptr;
}

void CCircleShadow::setPos(const CVector& position, const CVector& normal, float height)
{
    m_vecPos = position;
    m_vecNormal = normal;
    m_fHeight = height;
    m_matOrient.genMatrix(delta2Orient(normal));
    m_bPlaced = true;
}

void CCircleShadow::addToDisplayList(CDisplayList& list)
{
    if (!m_bPlaced)
        return;
    const float alpha = m_fOpacity < 1.0f ? m_fOpacity : 1.0f;
    // The negated comparisons also turn away a NaN size, which a plain "<= 0" test would let
    // through.
    if (!(m_fSize > 0.0f) || !(alpha > 0.0f))
        return;
    list.instance(m_vecPos, m_matOrient);
    CBoundingBox3D box;
    box.min = CVector(-m_fSize, 0.0f, -m_fSize);
    box.max = CVector(m_fSize, 1.0f, m_fSize);
    // The node carries a bare material pointer and takes no reference of its own. Null is allowed
    // and selects the white texture.
    const SCircleShadowNode data = {m_fSize, alpha, m_poMaterial};
    list.addNodeNoTrivialReject(box, &CCircleShadow::vCircleShadowCallBack, kShadowNodeFlags, nullptr,
                                int(sizeof data), &data);
    list.instanceRestore();
}

void CCircleShadow::vCircleShadowCallBack(SDisplayListCallbackInfo* info)
{
    const SCircleShadowNode* data = static_cast<const SCircleShadowNode*>(info->node->userData);
    if (!data)
        return;
    if (data->material)
        data->material->select();
    else
        CMini3D::selectWhiteTexture(0);
    CSavePolyType savedPolyFlag;
    CMini3D::polyFlag = kShadowPolyFlag;
    // Alpha is above 0 and at most 1 here, so the byte fits; 0.5 gives 127 and the colour
    // 0x7FFFFFFF.
    const uint32_t alphaByte = uint32_t(255.0f * data->alpha);
    const uint32_t colour = (alphaByte << 24) | 0xFFFFFFu;
    const float h = 0.5f * data->size;
    const CVector x = kUnitVectorX * h;
    const CVector y = kUnitVectorY * h;
    SD3DLVertex* v = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
    // The corners run round the square's edge; size 5 puts them 2.5 from the centre along each
    // axis.
    v[0] = makeD3DLVertex(x + y, colour, 1.0f, 0.0f);
    v[1] = makeD3DLVertex(y - x, colour, 0.0f, 0.0f);
    v[2] = makeD3DLVertex(CVector(0.0f, 0.0f, 0.0f) - x - y, colour, 0.0f, 1.0f);
    v[3] = makeD3DLVertex(x - y, colour, 1.0f, 1.0f);
    CMini3D::quadList(kSD3DLVertexDesc, v, 4);
}
