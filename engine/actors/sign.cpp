// CSign (see sign.h).
#include "engine/actors/sign.h"

#include <cstring>
#include <new>

#include "engine/actors/actor_game_services.h"
#include "engine/actors/actor_script.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/render/bitfont.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/vertex_desc.h"

// Scrolls a line of text across a sign and draws it as textured quads cut to the sign's edges.
// setup takes the font metrics into shared statics and measures the message, process moves the
// scroll offset, and addToDisplayList queues a node with a snapshot of the text and its scroll
// state. When the node is drawn, signRenderCallback leads to renderData, which resets the shared
// pen and colour and lets addCharacter build the quads. Because those statics serve all signs,
// metrics must be taken before measuring, and one sign's drawing must finish before another's
// begins.
int32_t CSign::fileVersion = 2;
CEntityClassType CSign::registryEntry("CSign", &CSign::CreateFunc, &CSign::fileVersion, 2, &CActor::registryEntry,
                                      sizeof(CSign), nullptr);

float CSign::maxCharHeight = 0.0f;
float CSign::spaceWidth = 0.0f;
float CSign::charScale = 0.0f;
float CSign::mx = 0.0f;
float CSign::my = 0.0f;
uint32_t CSign::clr = 0;
unsigned short CSign::indexList[CSign::kMaxQuads * 6];

namespace {

const char* const kSignClass = "CSign";
const int kSignSceneFlags = kNodeTransparent | kNodeNoMaterial;
const int kSignAlphaRef = 192;

void CSign_getMessage_proxy(void* frame)
{
    if (CSign* sign = actorScriptObject<CSign>(frame, kActorScriptObjectScalarResult, kSignClass, "getMessage"))
        veskoFrameString(frame, 0) = sign->getMessage();
}

void CSign_setMessage_proxy(void* frame)
{
    if (CSign* sign = actorScriptObject<CSign>(frame, kActorScriptObjectNoResult, kSignClass, "setMessage"))
        sign->setMessage(veskoFrameText(frame, 4));
}

const SActorScriptMethod kSignMethods[] = {
    {"string getMessage()", CSign_getMessage_proxy},
    {"void setMessage(string text)", CSign_setMessage_proxy},
};

// One byte as a text the font can look up.
const SChar* glyphOf(CBitFont* font, char c)
{
    // The font looks characters up by string, so the byte is given a terminator of its own.
    const char text[2] = {c, 0};
    return font->getCharInfo(text);
}

}  // namespace

CEntity* CSign::CreateFunc()
{
    return new (std::nothrow) CSign;
}

void CSign::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_CString, "Message", "message", ENTITY_MEMBER_OFFSET(CSign, message), true, kMessageSize);
    t.add(P::eDataType_Float, "Scroll speed X", "scrollX", ENTITY_MEMBER_OFFSET(CSign, scrollX), true, sizeof(float));
    t.add(P::eDataType_Int, "Red", "red", ENTITY_MEMBER_OFFSET(CSign, red), true, sizeof(int32_t));
    t.add(P::eDataType_Int, "Green", "green", ENTITY_MEMBER_OFFSET(CSign, green), true, sizeof(int32_t));
    t.add(P::eDataType_Int, "Blue", "blue", ENTITY_MEMBER_OFFSET(CSign, blue), true, sizeof(int32_t));
    exportScript();
}

void CSign::exportScript()
{
    VeskoVirtualMachine::exportClass(kSignClass, "CActor", -1);
    exportActorScriptMethods(kSignClass, kSignMethods);
}

CSign::CSign()
    : signWidth(10.0f), signHeight(1.0f), scrollX(-3.0f), red(255), green(0), blue(0), scrollOffset(0.0f),
      textWidth(0.0f), messageLength(0)
{
    message[0] = 0;
}

// charScale turns font units into world units: with a sign 1 high and glyphs 16 high at font scale
// 1 it is 0.0625, and a glyph 8 wide takes 0.5 units. The result is shared, so setting up a sign
// of another height would rescale the text of the others as well.
CBitFont* CSign::takeFontMetrics(float height)
{
    CBitFont* font = getGameMatrixFont();
    if (!font) {
        maxCharHeight = spaceWidth = charScale = 0.0f;
        return nullptr;
    }
    maxCharHeight = float(font->maxCharHeight) * font->scale;
    spaceWidth = float(font->getSpaceWidth());
    // A font without glyph heights scales nothing rather than dividing by 0.
    charScale = maxCharHeight > 0.0f ? height / maxCharHeight : 0.0f;
    return font;
}

bool CSign::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // The box matches the area the text is cut to, x from -5 to 5 and y from 0 to 1 with the
    // default size, plus a little depth about the text plane. renderData also uses it for
    // clipping.
    setBoundingBox(CBoundingBox3D(CVector(-signWidth / 2, 0, -0.1f), CVector(signWidth / 2, signHeight, 0.1f)));
    actorFlags |= kActorFlagRenderable | kActorFlagWantsProcessing;
    actorFlags &= ~uint32_t(kActorFlagCollidable);
    // Must run before measure, which relies on the scale set here. A missing font is only a
    // warning, and setup still succeeds.
    if (!takeFontMetrics(signHeight))
        warnings.addf("CSign::setup - %s: the dot-matrix font is not loaded; the sign draws nothing", getName());
    measure();
    return true;
}

void CSign::measure()
{
    // The property table exposes the buffer directly, so the text may not have come through
    // setMessage; the terminator is forced before strlen reads it.
    message[kMessageSize - 1] = 0;
    messageLength = int32_t(std::strlen(message));
    textWidth = 0.0f;
    CBitFont* font = getGameMatrixFont();
    if (!font)
        return;
    // Widths are added up just as addCharacter moves its pen: spaces by spaceWidth, glyphs by
    // their width, unknown characters by nothing. The two must agree, or the repeated copies would
    // overlap or drift apart.
    for (int i = 0; i < messageLength; ++i) {
        if (message[i] == ' ') {
            textWidth += spaceWidth * charScale;
        } else if (const SChar* glyph = glyphOf(font, message[i])) {
            textWidth += float(glyph->width) * charScale;
        }
    }
    // A shorter message can leave the old offset beyond the new width, so scrolling starts over at
    // 0.
    if (scrollOffset > textWidth)
        scrollOffset = 0.0f;
}

void CSign::setMessage(const char* text)
{
    // The buffer is cleared before the copy, so text must not point into this sign's own message.
    // Clearing also supplies the final zero that strncpy omits for texts of 255 characters or
    // more.
    std::memset(message, 0, sizeof message);
    if (text)
        std::strncpy(message, text, kMessageSize - 1);
    measure();
}

void CSign::process(float dt)
{
    // The offset stays between 0 and textWidth, and running off one end jumps to the other. With
    // width 6 and speed -3, a 0.1 second step from 0.2 gives -0.1, which becomes 6. Both ends look
    // the same on screen, because the copies lie exactly one width apart.
    scrollOffset += scrollX * dt;
    if (scrollOffset > textWidth)
        scrollOffset = 0.0f;
    if (scrollOffset < 0.0f)
        scrollOffset = textWidth;
}

CDisplayListNode* CSign::addToDisplayList(CDisplayList& list)
{
    if (list.renderMode == CDisplayList::kDisplayListGen3Path)
        return nullptr;
    SRenderData data;
    // Text, offset and width are fixed when the node is queued, but colour, size and box are read
    // through this pointer when it is drawn, so the sign must still exist then.
    data.sign = this;
    std::memcpy(data.message, message, sizeof data.message);
    data.message[kMessageSize - 1] = 0;
    data.scrollOffset = scrollOffset;
    data.textWidth = textWidth;
    data.messageLength = messageLength;
    list.instance(pos, rotation);
    CDisplayListNode* node =
        list.addNode(getBoundingBox(), signRenderCallback, kSignSceneFlags, this, int(sizeof data), &data);
    list.instanceRestore();
    return node;
}

void CSign::signRenderCallback(SDisplayListCallbackInfo* info)
{
    if (!info || !info->node || !info->node->userData)
        return;
    const SRenderData* data = static_cast<const SRenderData*>(info->node->userData);
    if (data->sign)
        data->sign->renderData(data);
}

bool CSign::addCharacter(char c, SD3DLVertex* vertices, int& vertexCount, unsigned short* indices,
                         int& triangleCount) const
{
    if (c == ' ') {
        mx += spaceWidth * charScale;
        return true;
    }
    CBitFont* font = getGameMatrixFont();
    const SChar* glyph = font ? glyphOf(font, c) : nullptr;
    if (!glyph)
        return true;
    const float halfWidth = signWidth / 2;
    float x0 = mx, x1 = mx + float(glyph->width) * charScale;
    float y0 = my, y1 = my + float(glyph->height) * charScale;
    // The pen moves by the whole glyph whether it shows, is cut or skipped.
    mx = x1;
    // Glyphs wholly outside the sign cost no quad. The last two tests also reject glyphs without
    // width or height, such as those from a zero charScale, which would cause a division by zero
    // in the cuts below.
    if (x1 < -halfWidth || x0 > halfWidth || y1 < 0.0f || y0 > signHeight || !(x1 > x0) || !(y1 > y0))
        return true;
    // The limit is 512 triangles, or 1536 indices, exactly the size of indexList. Returning false
    // tells renderData to stop.
    if (triangleCount + 2 > kMaxQuads * 2)
        return false;

    float u0 = glyph->u0, u1 = glyph->u1;
    float vTop = glyph->v0, vBottom = glyph->v1;
    if (x0 < -halfWidth) {
        // The texture edge moves by the same share as the quad's edge. With the edge at -5, a
        // glyph from x -6 to -4 with u from 0.2 to 0.4 loses half its width, so u0 becomes 0.3.
        // The other three cuts work alike, each using the edges already moved.
        u0 += (u1 - u0) * (-halfWidth - x0) / (x1 - x0);
        x0 = -halfWidth;
    }
    if (x1 > halfWidth) {
        u1 -= (u1 - u0) * (x1 - halfWidth) / (x1 - x0);
        x1 = halfWidth;
    }
    if (y0 < 0.0f) {
        vBottom += (vTop - vBottom) * (0.0f - y0) / (y1 - y0);
        y0 = 0.0f;
    }
    if (y1 > signHeight) {
        vTop -= (vTop - vBottom) * (y1 - signHeight) / (y1 - y0);
        y1 = signHeight;
    }

    const int n = vertexCount;
    // Corners run bottom left, top left, top right, bottom right, and the two triangles share the
    // diagonal from the first to the third. The second quad starts at vertex 4 and gets indices 4,
    // 5, 6, 4, 6, 7.
    vertices[n + 0] = makeD3DLVertex(CVector(x0, y0, 0), clr, u0, vBottom);
    vertices[n + 1] = makeD3DLVertex(CVector(x0, y1, 0), clr, u0, vTop);
    vertices[n + 2] = makeD3DLVertex(CVector(x1, y1, 0), clr, u1, vTop);
    vertices[n + 3] = makeD3DLVertex(CVector(x1, y0, 0), clr, u1, vBottom);
    unsigned short* t = indices + triangleCount * 3;
    const unsigned short base = (unsigned short)n;
    const unsigned short corners[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k)
        t[k] = (unsigned short)(base + corners[k]);
    vertexCount += 4;
    triangleCount += 2;
    return true;
}

void CSign::renderData(const SRenderData* data) const
{
    CBitFont* font = getGameMatrixFont();
    const int length = data->messageLength;
    if (!font || length <= 0 || length >= kMessageSize)
        return;
    CMini3D::setDefaultMaterialStates();
    // Alpha is full and each channel keeps only its low 8 bits, so red 255 alone gives 0xFFFF0000,
    // while a value of 256 wraps to 0.
    clr = 0xFF000000u | (uint32_t(red) & 0xFF) << 16 | (uint32_t(green) & 0xFF) << 8 | (uint32_t(blue) & 0xFF);
    my = 0.0f;
    // The first of three copies starts two widths left of the offset. With width 6 the text covers
    // -12 to 6 at offset 0 and -6 to 12 at offset 6, filling the sign from -5 to 5 both times.
    mx = data->scrollOffset - 2.0f * data->textWidth;

    SD3DLVertex* vertices = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
    int vertexCount = 0, triangleCount = 0;
    // When the quad list is full the loop stops, and the quads gathered so far are still drawn.
    for (int i = 0; i < 3 * length; ++i)
        if (!addCharacter(data->message[i % length], vertices, vertexCount, indexList, triangleCount))
            break;
    if (triangleCount == 0)
        return;

    font->selectTexture(0, 0);
    // Blend and alpha settings are global to the renderer, so they are saved here and put back
    // below even when setClipping refuses and nothing is drawn.
    const int savedBlend = CMini3D::blendFlag, savedDest = CMini3D::destBlendFlag;
    const int savedAlphaRef = CMini3D::alphaRef;
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(0);
    CMini3D::setAlphaRef(kSignAlphaRef);
    const CBoundingBox3D& box = getBoundingBox();
    if (CMini3D::setClipping(box.min, box.max))
        CMini3D::polyList(vertices, vertexCount, indexList, triangleCount);
    CMini3D::setAlphaRef(savedAlphaRef);
    CMini3D::setDestBlend(savedDest);
    CMini3D::blendFlag = savedBlend;
}
