// The renderer's side of the editor tools: their immediate drawing, the
// frames of their message box and their primitives go to CMini3D, the bit
// fonts and the display list. Installed by installDebugPrimServices.
#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/actor_hooks.h"
#include "engine/game/editortools.h"
#include "engine/game/editortools_prims.h"
#include "engine/game/editortools_render.h"
#include "engine/platform/engineglobals.h"
#include "engine/render/bitfont.h"
#include "engine/render/display_list.h"
#include "engine/render/display_list_prim.h"
#include "engine/render/font.h"
#include "engine/render/mini3d.h"

namespace {

// The most vertices one editor mesh may have (a sphere of the finest
// detail has 2145).
constexpr int kMaxEditorVertices = 4096;

// The editor interface hands fonts over as const, but wrapping and drawing are called on a mutable
// font. Casting here keeps that in one place.
CBitFont* editable(const CBitFont* font)
{
    return const_cast<CBitFont*>(font);
}

// Whether the font's pages are in the texture table and loaded. A fatal
// report can raise the message box during start-up, before the fonts are
// cached; selecting an uncached page is itself fatal, and a second fatal
// error aborts before the first report is shown.
bool pagesReady(const CBitFont* font)
{
    for (const textureStruct& page : font->pages) {
        // A page without a name is an unused place in the font's page array and must not count as
        // missing.
        if (!page.name[0])
            continue;
        textureStruct* handle = const_cast<textureStruct*>(&page);
        // The slot is checked first, so a page that has no place in the texture table is turned
        // down before CMini3D is asked about it.
        if (handle->slot < 1 || !CMini3D::isTextureLoaded(handle))
            return false;
    }
    return true;
}

// Holds no state of its own: each call goes to CMini3D's static state, a font or the display list
// passed in. What differs between the two interfaces (rectangles, null fonts, vertex layout) is
// converted here.
class CMini3DEditorToolsRenderer : public IEditorToolsRenderer
{
public:
    int getScreenWidth() override { return PIXX; }
    int getScreenHeight() override { return PIXY; }
    void lockMutex() override { CMini3D::lockMutex(); }
    void unlockMutex() override { CMini3D::unlockMutex(); }
    void endRendersInProgress() override
    {
        // The three passes have separate flags and each is tested by itself, so only a pass that
        // is really open gets its end call.
        if (CMini3D::inCubeMapRender)
            CMini3D::endCubeMapRender();
        if (CMini3D::inShadowMapRender)
            CMini3D::endShadowMapRender();
        if (CMini3D::renderToTextureFlag)
            CMini3D::endRenderToTexture();
    }
    void beginScene() override { CMini3D::beginScene(); }
    void setValidStates() override { CMini3D::setValidStates(); }
    void clear(int flags) override { CMini3D::clear(flags); }
    void setWindow(float x, float y, float width, float height) override
    {
        // CMini3D takes corners, not a size: x 100 with width 200 gives a right edge of 300.
        CMini3D::setWindow(x, y, x + width, y + height);
    }
    void endScene() override { CMini3D::endScene(); }
    void toggle() override { CMini3D::toggle(); }

    int getFontLineHeight(const CBitFont* font) override
    {
        // The scaled height is cut to whole pixels, so a height of 15 at scale 1.25 gives 18, not
        // 18.75. Without a font it is 0.
        return font ? int(float(font->maxCharHeight) * font->scale) : 0;
    }
    int wrapText(const CBitFont* font, const char* text, char* out, int maxLines, int lineLength,
                 int width) override
    {
        return font ? editable(font)->wrapText(text, out, maxLines, lineLength, width) : 0;
    }
    void drawText(const CBitFont* font, int x, int y, unsigned colour, unsigned flags, const char* text) override
    {
        // Text is silently skipped while the font is missing or its pages are not loaded; the rest
        // of the message box can still be drawn.
        if (font && pagesReady(font))
            editable(font)->drawText(text, x, y, colour, flags);
    }
    // The leading :: picks the global function. Without it the method would call itself without
    // end.
    void flushAllFonts() override { ::flushAllFonts(); }

    void addPrim(CDisplayList& list, const CDisplayListPrim& prim) override { list.addPrim(prim); }

    void setARGB(unsigned colour) override { CMini3D::setARGB(colour); }
    unsigned getARGB() override { return CMini3D::constantColorARGB; }
    unsigned getPolyFlag() override { return unsigned(CMini3D::polyFlag); }
    void setPolyFlag(unsigned flags) override { CMini3D::polyFlag = int(flags); }
    void selectWhiteTexture() override { CMini3D::selectWhiteTexture(); }
    void setDefaultMaterialStates() override { CMini3D::setDefaultMaterialStates(); }
    void selectWhiteDiffuseMaterial() override { CMini3D::selectWhiteDiffuseMaterial(); }
    void selectWhiteSelfIlluminatedMaterial() override { CMini3D::selectWhiteSelfIlluminatedMaterial(); }
    bool getLighting() override { return CMini3D::useLighting != 0; }
    void setLightEnable(bool on) override { CMini3D::setLightEnable(on ? 1 : 0); }
    void line(const CVector& a, const CVector& b) override { CMini3D::line(a, b); }
    void polyList(const SEditorVertex* vertices, int vertexCount, const unsigned short* indices,
                  int indexCount) override
    {
        // A mesh that is too large is dropped whole, since cutting its vertices would leave
        // indices that point past the converted array. Fewer than 3 indices make no triangle.
        if (vertexCount <= 0 || vertexCount > kMaxEditorVertices || indexCount < 3)
            return;
        // Static because 4096 vertices of eight floats would take about 128 KB of stack. Each call
        // overwrites the array, so calls must not overlap.
        static SVertex converted[kMaxEditorVertices];
        for (int i = 0; i < vertexCount; ++i) {
            const CVector& p = vertices[i].position;
            const CVector& n = vertices[i].normal;
            // Editor vertices carry no texture coordinates, so each one samples the middle of the
            // selected texture.
            converted[i] = SVertex{p.x, p.y, p.z, n.x, n.y, n.z, 0.5f, 0.5f};
        }
        // CMini3D counts triangles, not indices: 36 indices become 12 triangles, and a remainder
        // of one or two indices is ignored.
        CMini3D::polyList(converted, vertexCount, indices, indexCount / 3);
    }
    bool checkSphereVis(const CVector& centre, float radius) override
    {
        // Passes the address of x as an array of three floats, which relies on CVector keeping x,
        // y and z next to each other.
        return CMini3D::checkSphereVis(&centre.x, radius);
    }
    float getPixelHeight(float size, const CVector& point) override
    {
        return CMini3D::getPixelHeight(size, &point.x);
    }
    bool setClipping(const CVector& min, const CVector& max) override { return CMini3D::setClipping(min, max); }
    bool isClippingEnabled() override { return CMini3D::getClipEnable() != 0; }
    void enableClipping() override { CMini3D::enableClipping(); }
    void disableClipping() override { CMini3D::disableClipping(); }
    int getCullMode() override { return CMini3D::cullMode; }
    void setCullMode(int mode) override { CMini3D::setCullMode(mode); }
    bool projectPoint(const CVector& point, float* screenX, float* screenY) override
    {
        STVertex v;
        CMini3D::rotatePoint(&point.x, &v);
        // A point on the wrong side of the near plane has no usable screen position. The outputs
        // are left untouched, so callers must look at the result before they read them.
        if (v.clipCode & eClip_Near)
            return false;
        *screenX = v.screenX;
        *screenY = v.screenY;
        return true;
    }
};

CMini3DEditorToolsRenderer theEditorToolsRenderer;

// Stands behind the actors' addSolidBox hook. The defaults go in first, so that fields not given
// here still have values and the given ones are not overwritten.
void addActorSolidBox(CDisplayList& list, const CBoundingBox3D& box, uint32_t argb, const CVector& position,
                      const CMatrix& rotation)
{
    CDisplayListPrim_BoxSolid3D prim;
    prim.setDefaults();
    prim.box = box;
    prim.colour = argb;
    prim.position = position;
    prim.orientation = rotation;
    list.addPrim3D(prim);
}

// Clamps to 0 to 255: -5 becomes 0 and 300 becomes 255. Without this, a value over 255 would spill
// into the neighbouring channel when the bytes are packed.
unsigned colourByte(int value)
{
    return unsigned(value < 0 ? 0 : (value > 255 ? 255 : value));
}

void setActorDebugColour(int alpha, int red, int green, int blue)
{
    // Packs alpha into the top byte, then red, green and blue: 255, 255, 128, 0 gives 0xFFFF8000.
    CMini3D::setARGB(colourByte(alpha) << 24 | colourByte(red) << 16 | colourByte(green) << 8 | colourByte(blue));
}

}  // namespace

void installDebugPrimServices()
{
    gEditorToolsRenderer = &theEditorToolsRenderer;
    gActorRenderHooks.addSolidBox = addActorSolidBox;
    gActorDebugDrawHooks.setARGB = setActorDebugColour;
    // The lambda captures nothing, so it converts to a plain function pointer. gEd is read at each
    // call, not here, so it need not exist yet when the hooks are installed.
    gActorDebugDrawHooks.drawAnX3D = [](const CVector& point, int size) { gEd->drawAnX3D(point, size); };
}

void uninstallDebugPrimServices()
{
    gActorDebugDrawHooks.drawAnX3D = nullptr;
    gActorDebugDrawHooks.setARGB = nullptr;
    gActorRenderHooks.addSolidBox = nullptr;
    // Cleared only while it still points at this renderer, so one that was installed later stays
    // in place.
    if (gEditorToolsRenderer == &theEditorToolsRenderer)
        gEditorToolsRenderer = nullptr;
}
