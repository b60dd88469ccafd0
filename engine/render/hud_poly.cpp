// The HUD quad: vertices, culling, texture selection and blending.
#include "engine/render/hud_poly.h"

#include "engine/platform/gtfo.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"

#include <algorithm>
#include <cmath>

namespace {

// Two triangles that share the diagonal from top left to bottom right.
const unsigned short kHUDQuadIndices[6] = {0, 1, 2, 0, 2, 3};

// Source and destination factors of the blended modes 1 to 4.
const int kPolyBlendFactors[5][2] = {{0, 0}, {0, 0}, {1, 1}, {1, 5}, {2, 2}};

// How far alignment moves the anchor back along an axis of the given size.
float alignShift(int align, float size)
{
    // For a quad 100 wide with its anchor at x 300, start puts the left edge at 300, end at 200
    // and centre at 250. Any other value is fatal.
    switch (align) {
    case eHUDAlign_Start:
        return 0.0f;
    case eHUDAlign_End:
        return size;
    case eHUDAlign_Centre:
        return size * 0.5f;
    default:
        GTFO("Invalid alignment in your CHUDPoly");
    }
}

}  // namespace

CHUDPoly::CHUDPoly()
{
    // reset() leaves alphaTest alone, so the constructor has to give it its first value.
    reset();
    alphaTest = 1;
}

void CHUDPoly::reset()
{
    x = y = 0.0f;
    // With no size, draw() does nothing until the caller sets both dimensions.
    width = height = 0.0f;
    leftU = topV = 0.0f;
    rightU = bottomV = 1.0f;
    rotation = 0.0f;
    depth = 1.0f;
    colour = 0xFFFFFFFFu;
    perCornerColours = 0;
    for (uint32_t& c : cornerColours)
        c = 0xFFFFFFFFu;
    alignX = alignY = eHUDAlign_Start;
    texture = nullptr;
    material = nullptr;
    rotateAboutCentre = 1;
    renderTexture = -1;
    dynamicTexture = -1;
    textureStage = 0;
    multiTextureBlend = 0;
}

void CHUDPoly::draw(int blend, int clamp)
{
    if (width <= 0.0f || height <= 0.0f)
        return;
    uint32_t alpha = 0;
    if (perCornerColours) {
        // The alphas are OR-ed together, so the result is zero only when all four corners are
        // fully transparent.
        for (uint32_t c : cornerColours)
            alpha |= c >> 24;
    } else {
        alpha = colour >> 24;
    }
    if (alpha == 0)
        return;
    drawSlow(blend, clamp);
}

SD3DTLVertex* CHUDPoly::generateVertexList()
{
    const float left = x - alignShift(alignX, width);
    const float top = y - alignShift(alignY, height);
    // The vertex loop reads only cornerColours, so the single colour is spread over them. This
    // overwrites stored corner colours: set perCornerColours before drawing if they are to
    // survive.
    if (!perCornerColours)
        std::fill(cornerColours, cornerColours + 4, colour);
    // The buffer is shared scratch space, so the vertices must be drawn before something else
    // writes to it.
    SD3DTLVertex* v = static_cast<SD3DTLVertex*>(CMini3D::tempVertexBuffer);
    const float xs[4] = {left, left + width, left + width, left};
    const float ys[4] = {top, top, top + height, top + height};
    const float us[4] = {leftU, rightU, rightU, leftU};
    const float vs[4] = {topV, topV, bottomV, bottomV};
    // The pivot is the quad's middle or, with rotateAboutCentre off, the anchor itself, whatever
    // the alignment.
    const float pivotX = rotateAboutCentre ? left + width * 0.5f : x;
    const float pivotY = rotateAboutCentre ? top + height * 0.5f : y;
    const float c = std::cos(rotation), s = std::sin(rotation);
    for (int i = 0; i < 4; ++i) {
        v[i].x = xs[i];
        v[i].y = ys[i];
        // An unrotated quad skips the arithmetic and keeps its exact pixel coordinates, free of
        // rounding from the pivot.
        if (rotation != 0.0f) {
            const float dx = xs[i] - pivotX, dy = ys[i] - pivotY;
            // As y grows downwards, a positive angle turns clockwise on screen: at a quarter turn,
            // a corner 10 to the right of the pivot ends up 10 below it.
            v[i].x = pivotX + dx * c - dy * s;
            v[i].y = pivotY + dx * s + dy * c;
        }
        v[i].z = depth;
        // depth must not be zero, since it is the divisor here.
        v[i].rhw = 1.0f / depth;
        v[i].color = cornerColours[i];
        v[i].spare = 0;
        v[i].u = us[i];
        v[i].v = vs[i];
    }
    return v;
}

void CHUDPoly::drawQuad(const SD3DTLVertex* vertices, const unsigned short* indices) const
{
    // Unrotated quads go down the quad path, which takes the four corners in order and does not
    // use the indices.
    if (rotation == 0.0f)
        CMini3D::quadList(kSD3DTLVertexDesc, vertices, 4);
    else
        CMini3D::polyList(vertices, 4, indices, 2);
}

void CHUDPoly::drawSlow(int blend, int clamp)
{
    const SD3DTLVertex* v = generateVertexList();
    // The bounds come from the finished corners, so a rotated quad is tested by the area it really
    // covers.
    float minX = v[0].x, maxX = v[0].x, minY = v[0].y, maxY = v[0].y;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, v[i].x);
        maxX = std::max(maxX, v[i].x);
        minY = std::min(minY, v[i].y);
        maxY = std::max(maxY, v[i].y);
    }
    float wl, wt, wr, wb;
    CMini3D::getWindow(&wl, &wt, &wr, &wb);
    // A quad that merely touches the window's edge is still drawn. Returning here needs no
    // clean-up because no render state has changed yet.
    if (maxX < wl || minX > wr || maxY < wt || minY > wb)
        return;

    // A render texture wins over a dynamic one. Either is selected before the material, while
    // clamp, the plain texture and the alpha test apply only without a material.
    if (material) {
        if (renderTexture >= 0)
            CMini3D::selectRenderTexture(renderTexture, textureStage);
        else if (dynamicTexture >= 0)
            CMini3D::selectDynamicTexture(dynamicTexture, textureStage);
        material->select();
    } else {
        CMini3D::setDefaultMaterialStates();
        CMini3D::setTextureClamp(clamp, 0);
        if (renderTexture >= 0) {
            CMini3D::selectRenderTexture(renderTexture, textureStage);
        } else if (dynamicTexture >= 0) {
            CMini3D::selectDynamicTexture(dynamicTexture, textureStage);
        } else if (texture) {
            CMini3D::texture(texture, 0);
            // The threshold follows the constant alpha: 248 at full alpha, 124 at a half. A fixed
            // one could reject texels merely because the constant alpha is low.
            if (alphaTest && getTextureTransparency(texture) == 1)
                CMini3D::setAlphaRef(int(248.0f * CMini3D::constantColorA));
        } else {
            CMini3D::selectWhiteTexture(0);
        }
    }
    const int savedBlend = CMini3D::mtb;
    CMini3D::setMultiTextureBlend(multiTextureBlend);

    // A blend value outside 0 to 4 draws nothing, but the texture and material selection above has
    // still taken place.
    if (blend >= ePolyBlend_Opaque && blend <= ePolyBlend_Multiply) {
        const int savedFlag = CMini3D::blendFlag, savedSrc = CMini3D::srcBlend, savedDest = CMini3D::destBlendFlag;
        CMini3D::blendFlag = blend == ePolyBlend_Opaque ? 0 : 1;
        if (blend != ePolyBlend_Opaque) {
            // The mode is the row of the table, so additive sets both factors to 1. Opaque never
            // gets here and its row is not used.
            CMini3D::setSrcBlend(kPolyBlendFactors[blend][0]);
            CMini3D::setDestBlend(kPolyBlendFactors[blend][1]);
        }
        drawQuad(v, kHUDQuadIndices);
        // Restored for opaque quads too, so that the next draw finds the blending it had before.
        CMini3D::setSrcBlend(savedSrc);
        CMini3D::setDestBlend(savedDest);
        CMini3D::blendFlag = savedFlag;
    }

    // Undoes the threshold a plain texture may have set, which would otherwise cut into later
    // draws. With a material the value is left alone.
    if (!material)
        CMini3D::setAlphaRef(0);
    CMini3D::setMultiTextureBlend(savedBlend);
}
