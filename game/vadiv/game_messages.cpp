// The game's message slots: what scripts display, the per-frame countdown.
#include "game/vadiv/game_messages.h"

#include "game/vadiv/game.h"

#include "engine/core/qmstring.h"
#include "engine/render/bitfont.h"
#include "engine/render/hud_poly.h"
#include "engine/render/mini3d.h"

#include <cstring>

namespace {

// How long a subtitle line without a duration of its own stays, and how
// long a timed line may outlast its duration: the cinematic, whose clock
// may follow its sound rather than the frames, clears it on time.
const float kSubtitleHoldSeconds = 10.0f;
const float kSubtitleSlackSeconds = 0.5f;

// A script sets a slot's scale, wrap width and place to any number. The
// scale is kept within this factor (more shows nothing of a glyph on any
// screen) so that the font's pixel sizes stay integers, and the layout's
// places and widths within this many pixels of the origin; a NaN scale is
// not drawn.
const float kMaxMessageScale = 64.0f;
const float kMessagePixelLimit = float(1 << 20);

float clampMagnitude(float value, float limit)
{
    return value < -limit ? -limit : (value > limit ? limit : value);
}

// A layout value in whole pixels; NaN is 0.
int toPixel(float value)
{
    return value == value ? int(clampMagnitude(value, kMessagePixelLimit)) : 0;
}

// The text, cut to the slot's length.
void copyMessageText(SMessageSlot& m, const char* text)
{
    const size_t characters = std::strlen(text);
    const size_t length = characters < size_t(kMessageTextLength) ? characters : size_t(kMessageTextLength);
    std::memcpy(m.text, text, length);
    m.text[length] = 0;
}

}  // namespace

void CGame::displayMessage(const char* text, float duration, int slot, int x, int y, ETextAlignX align, bool boxed,
                           unsigned int colour, CBitFont* font, float scale)
{
    if (unsigned(slot) >= unsigned(kMessageSlots))
        slot = 0;
    SMessageSlot& m = m_aMessages[slot];
    if (!text || !text[0]) {
        m.timeLeft = 0.0f;
        return;
    }
    m.colour = colour;
    m.scale = scale;
    m.x = float(x);
    m.y = float(y);
    m.align = align;
    m.boxed = boxed;
    m.font = font ? font : gMediumFont;
    const size_t characters = std::strlen(text);
    m.timeLeft = duration < 0.0f ? float(characters) / kMessageCharactersPerSecond + kMessageBaseDuration : duration;
    copyMessageText(m, text);
}

void CGame::setSubtitle(const char* text, float duration)
{
    SMessageSlot& m = m_subtitle;
    if (!text || !text[0]) {
        m.text[0] = 0;
        m.timeLeft = 0.0f;
        return;
    }
    m.colour = 0xFFFFFFFFu;
    m.scale = 1.0f;
    m.x = -1.0f;
    m.y = kSubtitleLayoutY;
    m.maxWidth = -1.0f;
    m.align = eTextAlignX_Center;
    m.boxed = true;
    m.font = gMediumFont;
    m.timeLeft = duration > 0.0f ? duration + kSubtitleSlackSeconds : kSubtitleHoldSeconds;
    copyMessageText(m, text);
}

void CGame::resetMessages()
{
    m_subtitle.text[0] = 0;
    m_subtitle.timeLeft = 0.0f;
    for (SMessageSlot& m : m_aMessages) {
        m.text[0] = 0;
        m.timeLeft = 0.0f;
        m.align = eTextAlignX_Center;
        m.font = gTitleFont;
        m.boxed = false;
        m.colour = 0xFFFFFFFFu;
        m.x = m.y = -1.0f;
        m.scale = 1.0f;
        m.maxWidth = -1.0f;
    }
}

void CGame::processMessages(float dt)
{
    for (SMessageSlot& m : m_aMessages) {
        m.timeLeft -= dt;
        if (!(m.timeLeft > 0.0f))
            m.timeLeft = 0.0f;
    }
    m_subtitle.timeLeft -= dt;
    if (!(m_subtitle.timeLeft > 0.0f))
        m_subtitle.timeLeft = 0.0f;
}

SMessageLayout layoutMessage(const SMessageSlot& m, float left, float top, float right, float bottom)
{
    const float width = right - left, height = bottom - top;
    SMessageLayout out;
    out.align = m.align;
    if (m.x < 0.0f) {
        out.align = eTextAlignX_Center;
        out.x = left + width * 0.5f;
        out.wrapWidth = width;
    } else {
        out.x = left + m.x * width / kMessageLayoutWidth;
        if (m.maxWidth > 0.0f)
            out.wrapWidth = m.maxWidth;
        else if (m.align == eTextAlignX_Left)
            out.wrapWidth = right - out.x;
        else if (m.align == eTextAlignX_Right)
            out.wrapWidth = out.x - left;
        else
            out.wrapWidth = width;
    }
    out.y = m.y < 0.0f ? top + kMessageDefaultHeight * height : top + m.y * height / kMessageLayoutHeight;
    return out;
}

namespace {

// The box behind a boxed message: around every laid-out element, 8 pixels
// wider on each side, black at the text's alpha but never above 0x88.
void drawMessageBox(const CTaggedTextParser& parser, uint32_t colour, float right, float bottom)
{
    float x = right, y = bottom, w = 1.0f, h = 1.0f;
    for (int i = 0; i < parser.elementCount; ++i) {
        const CTaggedTextElement& e = parser.elements[i];
        if (e.x < x)
            x = float(e.x);
        if (e.y < y)
            y = float(e.y);
        if (float(e.x + e.width) > x + w)
            w += float(e.width);
        if (float(e.y + e.height) > y + h)
            h += float(e.height);
    }
    const uint32_t alpha = colour >> 24 < kMessageBoxMaxAlpha ? colour >> 24 : kMessageBoxMaxAlpha;
    CHUDPoly box;
    box.reset();
    box.x = x - kMessageBoxMargin;
    box.y = y - kMessageBoxMargin;
    box.width = w + 2.0f * kMessageBoxMargin;
    box.height = h + 2.0f * kMessageBoxMargin;
    box.colour = alpha << 24;
    box.draw(ePolyBlend_Alpha, kMessageBoxClamp);
}

// One living slot's text at the opacity, in the safe area's bounds.
void renderMessageSlot(const SMessageSlot& m, float opacity, float left, float top, float right, float bottom)
{
    if (!(m.timeLeft > 0.0f) || !m.text[0] || !m.font || m.scale != m.scale)
        return;
    CTaggedTextParser parser;
    parser.setFont(m.font);
    parser.setColor(m.colour);
    parser.setOpacity(opacity);
    const SMessageLayout layout = layoutMessage(m, left, top, right, bottom);
    const float savedScale = m.font->scale;
    m.font->setScale(savedScale * clampMagnitude(m.scale, kMaxMessageScale));
    const int wrapWidth = toPixel(layout.wrapWidth);
    FastString error;
    if (parser.parse(m.text, wrapWidth, error)) {
        parser.position(toPixel(layout.x), toPixel(layout.y), wrapWidth, layout.align, eTextAlignY_Top);
        if (m.boxed)
            drawMessageBox(parser, m.colour, right, bottom);
        parser.render();
    }
    m.font->setScale(savedScale);
}

}  // namespace

void CGame::renderMessages()
{
    float a, r, g, b;
    CMini3D::getARGB(&a, &r, &g, &b);
    const float left = float(getSafeAreaBorderX()), top = float(getSafeAreaBorderY());
    const float right = left + float(getSafeAreaSizeX()), bottom = top + float(getSafeAreaSizeY());
    for (const SMessageSlot& m : m_aMessages)
        renderMessageSlot(m, m.timeLeft < 1.0f ? m.timeLeft : 1.0f, left, top, right, bottom);
    renderMessageSlot(m_subtitle, 1.0f, left, top, right, bottom);
    CGameBase::renderMessages();
    CMini3D::setARGB(a, r, g, b);
}
