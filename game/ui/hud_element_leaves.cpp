// The element tree's leaves: text, image, model, message, and the root.
#include "game/ui/hud_element.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/qmstring.h"
#include "engine/math/box3d.h"
#include "engine/render/bitfont.h"
#include "engine/render/font_game.h"
#include "engine/render/hud_poly.h"
#include "engine/render/mini3d.h"
#include "engine/render/model_cache.h"
#include "engine/render/tagged_text.h"

namespace {

// Element alignments (1 start, 3 centre, 2 end) as the text layout's.
ETextAlignX textAlignX(EHAlignment align)
{
    // A value other than centre or right falls back to left, so the result is a valid layout
    // alignment even for an unset number.
    return align == eHAlign_Center ? eTextAlignX_Center : (align == eHAlign_Right ? eTextAlignX_Right : eTextAlignX_Left);
}

ETextAlignY textAlignY(EVAlignment align)
{
    // The vertical case works the same way, with top as the fallback.
    return align == eVAlign_Center ? eTextAlignY_Center : (align == eVAlign_Bottom ? eTextAlignY_Bottom : eTextAlignY_Top);
}

// The HUD model's drawing state.
const int kModelMultiTextureBlend = 41;
const int kModelPolyFlags = 0xC0;
const int kModelProjectionMode = 1;
const float kModelNearPlane = 1.0f;
const float kModelFarPlane = 2550.0f;
const int kClearDepth = 2;

}  // namespace

// ---- CHudText ----

void CHudText::reset()
{
    // The base part is reset first, then the text takes the shared HUD font. A width of 0 marks
    // the text as unmeasured, which lets the next setText measure it.
    CHudElement::reset();
    m_szText[0] = '\0';
    m_poFont = getHudFont();
    m_eHAlign = eHAlign_Left;
    m_eVAlign = eVAlign_Center;
    m_uShadowColor = 0;
    m_fWidth = 0.0f;
}

void CHudText::setText(const char* text, CBitFont* font, EHAlignment hAlign, EVAlignment vAlign)
{
    // Without a font nothing could be measured or drawn, so the text is emptied. That also
    // protects the width measurement below, which uses the font only when a character was stored.
    if (text && font)
        std::snprintf(m_szText, sizeof m_szText, "%s", text);
    else
        m_szText[0] = '\0';
    m_poFont = font;
    m_eHAlign = hAlign;
    m_eVAlign = vAlign;
    // The width is measured once and then kept: a later, longer text is still laid out in the
    // first text's width until reset puts it back to 0.
    if (m_szText[0] && m_fWidth <= 0.0f)
        m_fWidth = font->getTextWidth(m_szText);
}

bool CHudText::parseText(CTaggedTextParser& parser, String& error)
{
    // Position, scale and opacity are taken through the parents, but the colour is the element's
    // own. The font is expected to carry the screen scale already, as render arranges before
    // calling this.
    const float screenScale = getScreenScale();
    parser.setFont(m_poFont);
    parser.setOpacity(getScreenOpacity());
    parser.setColor(m_oColor.current);
    parser.setShadowColor(m_uShadowColor);
    // The stored width is unscaled, so it is brought to screen size and cut to whole units: 201 at
    // a scale of 0.5 gives 100. Parsing and positioning must use the same width, or wrapping and
    // alignment would disagree.
    const int width = int(m_fWidth * screenScale);
    if (!parser.parse(m_szText, width, error))
        return false;
    const CVector at = getScreenPosition();
    parser.position(int(at.x), int(at.y), width, textAlignX(m_eHAlign), textAlignY(m_eVAlign));
    return true;
}

void CHudText::render()
{
    CHudElement::render();
    if (!isActive() || !m_szText[0] || !m_poFont)
        return;
    // The font object is shared with other texts, so its scale is changed only for this draw.
    // Multiplying keeps the font's own scale: 2.0 on an element at 0.5 is drawn at 1.0.
    const float savedScale = m_poFont->scale;
    m_poFont->setScale(savedScale * getScreenScale());
    CTaggedTextParser parser;
    FastString error;
    if (parseText(parser, error))
        parser.render();
    // This must be reached on a parse error too, so the failure above only skips the drawing and
    // does not return.
    m_poFont->setScale(savedScale);
}

// ---- CHudImage ----

void CHudImage::reset()
{
    CHudElement::reset();
    m_eHAlign = eHAlign_Center;
    m_eVAlign = eVAlign_Center;
    m_poPrevImage = m_poImage = nullptr;
    m_fFadeTime = m_fFadeDuration = 0.0f;
}

void CHudImage::setImage(const SHudImage* image, float fadeTime)
{
    // Only pointers are kept, so both pictures must outlive their use here. A picture that was
    // still fading out from an earlier call is dropped at once, and a null image fades the present
    // one out to nothing.
    m_poPrevImage = m_poImage;
    m_poImage = image;
    m_fFadeTime = m_fFadeDuration = fadeTime > 0.0f ? fadeTime : 0.0f;
}

void CHudImage::process(float dt)
{
    // The fade runs down whatever the element's state is, and stops at 0 so that the weights in
    // render stay between 0 and 1.
    m_fFadeTime = m_fFadeTime - dt > 0.0f ? m_fFadeTime - dt : 0.0f;
    CHudElement::process(dt);
}

void CHudImage::vDrawImage(const SHudImage& image, float weight)
{
    const float opacity = getScreenOpacity();
    if (weight <= 0.0f || opacity <= 0.0f)
        return;
    const CVector at = getScreenPosition();
    const float scale = getScreenScale();
    CHUDPoly quad;
    quad.x = at.x;
    quad.y = at.y;
    quad.alignX = m_eHAlign;
    quad.alignY = m_eVAlign;
    quad.rotation = getScreenBank();
    quad.texture = image.texture;
    quad.leftU = image.u0;
    quad.topV = image.v0;
    quad.rightU = image.u1;
    quad.bottomV = image.v1;
    quad.width = image.width * scale;
    quad.height = image.height * scale;
    // The weight and the opacity together replace the alpha byte of the element's colour; only its
    // RGB part is used. A weight of 0.5 at an opacity of 0.5 gives 63.75, cut to 63.
    const uint32_t alpha = uint32_t(std::min(255.0f, weight * opacity * 255.0f));
    quad.colour = (m_oColor.current & 0x00FFFFFFu) | (alpha << 24);
    quad.draw(ePolyBlend_Alpha, 3);
}

void CHudImage::render()
{
    CHudElement::render();
    if (!isActive())
        return;
    // The share of the fade still left is the old picture's weight and the rest is the new one's:
    // with 0.5 left of 2.0 the old has 0.25 and the new 0.75. Without a fade the old weight is 0
    // and vDrawImage skips it.
    const float w = (m_fFadeTime > 0.0f && m_fFadeDuration > 0.0f) ? m_fFadeTime / m_fFadeDuration : 0.0f;
    if (m_poPrevImage)
        vDrawImage(*m_poPrevImage, w);
    if (m_poImage)
        vDrawImage(*m_poImage, 1.0f - w);
}

// ---- CHudModel ----

void CHudModel::reset()
{
    // The constructor runs this as well, and it is what gives the light and ambient arrays their
    // first values, as they have no initialisers in the class.
    CHudElement::reset();
    m_fHideDelay = m_fDisplayCountdown = 0.0f;
    m_poModel = nullptr;
    m_vPosition = CVector(0, 0, 0);
    m_oOrientation = CEulerAngles(0, 0, 0);
    m_oSpin = CEulerAngles(0, 0, 0);
    m_fFitScale = 1.0f;
    for (int i = 0; i < 3; ++i) {
        m_avLightDir[i] = CVector(0, 0, 1);
        m_afLightColor[i][0] = m_afLightColor[i][1] = m_afLightColor[i][2] = 1.0f;
        // The index is a colour channel here and a light above; both happen to run to 3.
        m_afAmbient[i] = 1.0f;
    }
    m_fWindowLeft = 0.0f;
    m_fWindowRight = 1.0f;
    m_fWindowTop = 0.0f;
    m_fWindowBottom = 1.0f;
}

void CHudModel::setupLight(CVector direction, float r, float g, float b, int index)
{
    // There are three lights, and an index outside 0 to 2 is ignored.
    if (index < 0 || index > 2)
        return;
    m_avLightDir[index] = direction;
    m_afLightColor[index][0] = r;
    m_afLightColor[index][1] = g;
    m_afLightColor[index][2] = b;
}

void CHudModel::setDisplayTime(float time, float hideDelay)
{
    m_fDisplayCountdown = time;
    m_fHideDelay = hideDelay;
}

void CHudModel::process(float dt)
{
    // Without a model the base update is skipped too, so transitions, animations and the countdown
    // all stand still until one is set.
    if (!isActive() || !m_poModel)
        return;
    CHudElement::process(dt);
    // The check comes before the subtraction, so the step that uses up the time still shows the
    // model and the next one starts hiding it. The countdown stays at or below 0, so deactivate is
    // called again on each step until the element is inactive.
    if (m_fDisplayCountdown <= 0.0f)
        deactivate(m_fHideDelay);
    // The spin is an angle per call and not per second; dt plays no part in it.
    m_oOrientation.pitch += m_oSpin.pitch;
    m_oOrientation.heading += m_oSpin.heading;
    m_oOrientation.bank += m_oSpin.bank;
    m_fDisplayCountdown -= dt;
}

float CHudModel::fitScale(const CBoundingBox3D& box, float zoomY)
{
    // Extents are measured from the model's origin and not the box's centre, so a box from -1 to 3
    // counts as 3. x and z are then taken together, because a turn about the vertical axis trades
    // one for the other.
    const float x = std::max(std::fabs(box.min.x), std::fabs(box.max.x));
    const float y = std::max(std::fabs(box.min.y), std::fabs(box.max.y));
    const float z = std::max(std::fabs(box.min.z), std::fabs(box.max.z));
    const float widest = std::max(x, z);
    // The scale is chosen so that the larger side comes out as 1. With y = 2, widest = 1 and zoomY
    // = 1.5, 3 > 1 gives 1 / (2 * 2.25) = 0.222; render multiplies y by zoomY again, and 2 * 0.222
    // * 1.5 * 1.5 = 1.
    if (y * zoomY > widest)
        return 1.0f / (y * zoomY * zoomY);
    // A box of no size keeps the model's own scale.
    return widest > 0.0f ? 1.0f / widest : 1.0f;
}

void CHudModel::render()
{
    CHudElement::render();
    if (!isActive() || !m_poModel)
        return;
    // The renderer's state is global, so what is read here is put back at the end for whatever
    // draws next.
    const int savedMtb = CMini3D::mtb;
    const int savedBlend = CMini3D::blendFlag;
    float savedA, savedR, savedG, savedB;
    CMini3D::getARGB(&savedA, &savedR, &savedG, &savedB);
    const int savedPolyFlag = CMini3D::polyFlag;
    const int savedLighting = CMini3D::useLighting;
    float wx1, wy1, wx2, wy2;
    CMini3D::getWindow(&wx1, &wy1, &wx2, &wy2);

    CMini3D::setMultiTextureBlend(kModelMultiTextureBlend);
    CMini3D::blendFlag = 0;
    CMini3D::setARGB(1.0f, 1.0f, 1.0f, 1.0f);
    CMini3D::polyFlag = kModelPolyFlags;
    CMini3D::setLightEnable(1);
    CMini3D::setProjectionMode(kModelProjectionMode);
    CMini3D::setZoom(1.0f);
    CMini3D::setNearFarClippingPlane(kModelNearPlane, kModelFarPlane);
    const float w = wx2 - wx1, h = wy2 - wy1;
    // The model's window is given as fractions of the present one: a left of 0.25 in a window from
    // 100 to 500 starts at 200. The defaults cover it whole.
    CMini3D::setWindow(wx1 + w * m_fWindowLeft, wy1 + h * m_fWindowTop, wx1 + w * m_fWindowRight,
                       wy1 + h * m_fWindowBottom);
    CMini3D::clear(kClearDepth);
    CMini3D::setViewPosition(CVector(0, 0, 0));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::setAmbientLight(m_afAmbient[0], m_afAmbient[1], m_afAmbient[2]);
    for (int i = 0; i < 3; ++i) {
        CMini3D::setLightColor(m_afLightColor[i][0], m_afLightColor[i][1], m_afLightColor[i][2], i);
        CMini3D::setLightVector(m_avLightDir[i], i);
    }
    // Read after setZoom, so the fit uses the zoom the model is drawn with. The fit is worked out
    // anew on each draw and follows a change of model.
    const float zoomY = CMini3D::zoomY;
    m_fFitScale = fitScale(m_poModel->getBoundingBox(), zoomY);
    CXForm scale;
    scale.setupScale(1.0f);
    scale.m[0][0] = m_fFitScale;
    scale.m[1][1] = m_fFitScale * zoomY;
    scale.m[2][2] = m_fFitScale;
    CXForm place;
    place.setupLocalToParent(m_vPosition, m_oOrientation);
    CMini3D::instance(scale * place);
    m_poModel->render();
    CMini3D::instanceRestore();
    CMini3D::setValidStates();

    CMini3D::setWindow(wx1, wy1, wx2, wy2);
    CMini3D::setLightEnable(savedLighting);
    CMini3D::polyFlag = savedPolyFlag;
    CMini3D::setARGB(savedA, savedR, savedG, savedB);
    CMini3D::blendFlag = savedBlend;
    CMini3D::setMultiTextureBlend(savedMtb);
}

// ---- CHudMessage ----

void CHudMessage::reset()
{
    CHudElement::reset();
    m_aoText[0].reset();
    m_aoText[1].reset();
    m_fFadeOutTime = m_fDisplayCountdown = 0.0f;
    m_bPulse = false;
    m_nPulsePhase = 0;
    m_fPulseCountdown = 0.0f;
    m_afPulseDuration[0] = m_afPulseDuration[1] = 0.0f;
    m_afPulseScale[0] = m_afPulseScale[1] = 1.0f;
    // A child is added after its own reset, so the parent link made here stands. Each reset adds
    // both texts again, so the child list must be empty by then or it would grow by two each time
    // toward kMaxChildren.
    addChild(&m_aoText[0]);
    addChild(&m_aoText[1]);
}

void CHudMessage::setDisplayTime(float time, float fadeOut)
{
    m_fDisplayCountdown = time;
    m_fFadeOutTime = fadeOut;
}

void CHudMessage::setPulse(bool on, float duration0, float scale0, float duration1, float scale1)
{
    // A countdown of 0 makes the next process start the first move from whatever scale the text
    // has then; scale0 is not applied at once. Switching the pulse off leaves the last move to
    // finish at its target.
    m_bPulse = on;
    m_nPulsePhase = 0;
    m_fPulseCountdown = 0.0f;
    m_afPulseDuration[0] = duration0;
    m_afPulseScale[0] = scale0;
    m_afPulseDuration[1] = duration1;
    m_afPulseScale[1] = scale1;
}

void CHudMessage::process(float dt)
{
    if (m_eState == eInactive)
        return;
    // A reset message has no time, so setDisplayTime must be called before the first update after
    // activation, or that update already starts the fade-out.
    if (m_fDisplayCountdown <= 0.0f)
        deactivate(m_fFadeOutTime);
    m_fDisplayCountdown -= dt;
    if (m_bPulse) {
        m_fPulseCountdown -= dt;
        if (m_fPulseCountdown <= 0.0f) {
            // Phase 0 grows toward the second scale over the first
            // duration, phase 1 returns over the second.
            const float duration = m_afPulseDuration[m_nPulsePhase];
            // With durations 0.5 and 0.25 and scales 1.0 and 1.2, the text goes to 1.2 over 0.5,
            // back to 1.0 over 0.25, and repeats every 0.75.
            m_aoText[0].scaleTo(m_afPulseScale[1 - m_nPulsePhase], duration);
            m_fPulseCountdown = duration;
            m_nPulsePhase = 1 - m_nPulsePhase;
        }
    }
    // Runs last, so that a fade or scale move started above can already advance in this step.
    CHudElement::process(dt);
}

void CHudMessage::enter(EState state, float time)
{
    // The fade is on the message itself and its texts take it over through their screen opacity.
    // The settled states jump to the end value, which also covers a transition that skips its
    // timed state.
    switch (state) {
    case eActivating:
        fadeTo(1.0f, time);
        break;
    case eDeactivating:
        fadeTo(0.0f, time);
        break;
    case eActive:
        fadeTo(1.0f, 0.0f);
        break;
    case eInactive:
        fadeTo(0.0f, 0.0f);
        break;
    }
}

// ---- CHudRootElement ----

void CHudRootElement::reset()
{
    CHudElement::reset();
    m_oModel.reset();
    // The model and the first image start hidden and draw nothing until they are activated.
    m_oModel.deactivate(0.0f);
    addChild(&m_oModel);
    m_aoImage[0].reset();
    m_aoImage[0].deactivate(0.0f);
    addChild(&m_aoImage[0]);
    // This image is no child, so the root passes it no updates or draws; whoever uses it through
    // getImage must do both.
    m_aoImage[1].reset();
}
