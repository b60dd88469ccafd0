// The system dialog boxes' panel textures, fonts and drawing: a background,
// a nine-slice frame around the title and body, and one frame per option
// (the selected one glowing blue), all faded by the box's fade.
#include "game/vadiv/dialog_system.h"

#include "engine/platform/gtfo.h"
#include "engine/render/bitfont.h"
#include "engine/render/hud_poly.h"
#include "engine/render/mini3d.h"
#include "game/ui/scaleform.h"
#include "game/vadiv/game.h"

#include <cstdio>

namespace {

// The panel textures: name pattern ("%s" is the extension) and listed size;
// each is drawn at half its listed size. Entries 1-9 are the orange frame
// pieces in nine-slice order (top left, top, top right, left, centre,
// right, bottom left, bottom, bottom right), 10-18 the blue ones.
struct SPanelTextureInfo {
    const char* name;
    int width, height;
};
const SPanelTextureInfo kPanelTextures[kDialogPanelTextures] = {
    {"ui\\Panel\\Dialog_Screen\\Background.%s", 16, 16},
    {"ui\\Panel\\Dialog_Screen\\FrameOrange_02.%s", 32, 32},
    {"ui\\Panel\\Dialog_Screen\\FrameOrange_03.%s", 16, 32},
    {"ui\\Panel\\Dialog_Screen\\FrameOrange_04.%s", 32, 32},
    {"ui\\Panel\\Dialog_Screen\\FrameOrange_06.%s", 32, 128},
    {"ui\\Panel\\Dialog_Screen\\FrameOrange_07.%s", 16, 128},
    {"ui\\Panel\\Dialog_Screen\\FrameOrange_08.%s", 32, 128},
    {"ui\\Panel\\Dialog_Screen\\FrameOrange_09.%s", 32, 32},
    {"ui\\Panel\\Dialog_Screen\\FrameOrange_10.%s", 16, 32},
    {"ui\\Panel\\Dialog_Screen\\FrameOrange_11.%s", 32, 32},
    {"ui\\Panel\\Dialog_Screen\\FrameBlue_02.%s", 32, 32},
    {"ui\\Panel\\Dialog_Screen\\FrameBlue_03.%s", 16, 32},
    {"ui\\Panel\\Dialog_Screen\\FrameBlue_04.%s", 32, 32},
    {"ui\\Panel\\Dialog_Screen\\FrameBlue_06.%s", 32, 128},
    {"ui\\Panel\\Dialog_Screen\\FrameBlue_07.%s", 16, 128},
    {"ui\\Panel\\Dialog_Screen\\FrameBlue_08.%s", 32, 128},
    {"ui\\Panel\\Dialog_Screen\\FrameBlue_09.%s", 32, 32},
    {"ui\\Panel\\Dialog_Screen\\FrameBlue_10.%s", 16, 32},
    {"ui\\Panel\\Dialog_Screen\\FrameBlue_11.%s", 32, 32},
};
// Fills the "%s" of each pattern when init formats the names. The patterns reach snprintf as its
// format string, so a new entry needs exactly one "%s" and no other percent sign.
const char* const kPanelTextureExtension = "tga";
const int kPanelBackground = 0;
const int kPanelOrange = 1;
// The first blue piece. renderFrame steps through nine consecutive entries from here, 10 to 18, so
// the blue pieces must stay in the same order as the orange ones and end within the 19 entries.
const int kPanelBlue = 10;

// Layout fractions of the panel (width PW, height PH).
const float kBackgroundScale = 0.9f;
// Taken off the main frame's width, on top of the two safe-area borders, when the wide-screen flag
// is set; kFrameInset is used otherwise.
const float kFrameInsetWide = 0.11f;
const float kFrameInset = 0.0825f;
const float kTextInset = 0.044f;
// Floor of the wrap width, multiplied by a font scale, so a very narrow panel still passes a
// positive width to the wrapping. At scale 1.33 the floor is 26.6.
const float kMinWrapPerScale = 20.0f;
const float kOptionWidth = 0.42f;
// Three options with the two gaps between them take 3 * 0.186 + 2 * 0.024 = 0.606 of the panel
// height. Raising the option limit or this height has to leave room for the title and body frame
// above.
const float kOptionHeight = 0.186f;
const float kMargin = 0.02f;
const float kGap = 0.024f;
// The blue glow of a highlighted frame, in pixels at scale 1.
const float kGlowPixels = 6.0f;
// The option text sits this fraction of a line above the frame's middle.
const float kOptionTextRaise = 0.4f;
// Twice the size of the body field, since the wrapped copy goes to a buffer of its own and
// m_szBody stays unwrapped for the next frame.
const int kBodyWrapBytes = 512;
// The shadow offset while dialog settings are applied.
const int kDialogShadowX = -2;
const int kDialogShadowY = 2;
const int kClampBoth = 3;

// The 3D layer is up between CMini3D::init and kill.
bool renderLayerExists()
{
    return CMini3D::tempVertexBuffer != nullptr;
}

// Turns a fade of 0 to 1 into the top byte of a colour: 0.5 gives 127, so 0x7F000000. The fade
// must stay in that range, which bProcess keeps by clamping: 256 shifted by 24 would leave 32 bits
// and come out as alpha 0.
unsigned fadeAlpha(float fade)
{
    return unsigned(255.0f * fade) << 24;
}

// Stretches one texture over the given rectangle. The piece's own width and height are not used
// here; renderFrame reads them to size its corners.
void drawPiece(SDialogPanelTexture& piece, float x, float y, float w, float h, unsigned colour)
{
    CHUDPoly quad;
    quad.reset();
    quad.x = x;
    quad.y = y;
    quad.width = w;
    quad.height = h;
    quad.colour = colour;
    quad.texture = &piece.texture;
    // The pieces blend: their see-through texels (the panel's tint, the
    // frames' inner shade) would be cut away by a punch-through alpha test.
    quad.alphaTest = 0;
    quad.draw(ePolyBlend_Alpha, kClampBoth);
}

}  // namespace

// ---- CDialogFontSettings ----

void CDialogFontSettings::apply()
{
    // The body and both option settings share one font object in init, so the font's state is
    // saved before it is changed, or one text's settings would leak into the next. There is one
    // set of saved values: a second apply before restore would save the changed state over the
    // font's own. The font must not be null here.
    m_fSavedScale = m_poFont->scale;
    m_nSavedLineHeight = m_poFont->lineHeight;
    m_nSavedLineGap = m_poFont->lineGap;
    m_nSavedShadowX = m_poFont->shadowX;
    m_nSavedShadowY = m_poFont->shadowY;
    if (m_fScale > -1.0f)
        m_poFont->setScale(m_fScale);
    // The gap below each line: the spacing fraction of the scaled height.
    m_poFont->lineGap = int(m_fLineSpacing * float(m_poFont->lineHeight) + 0.5f);
    m_poFont->shadowX = kDialogShadowX;
    m_poFont->shadowY = kDialogShadowY;
}

void CDialogFontSettings::restore()
{
    // Puts the fields back directly instead of through setScale, so the font returns to exactly
    // the values apply found, including a line height that does not follow from the scale.
    m_poFont->scale = m_fSavedScale;
    m_poFont->lineHeight = m_nSavedLineHeight;
    m_poFont->lineGap = m_nSavedLineGap;
    m_poFont->shadowX = m_nSavedShadowX;
    m_poFont->shadowY = m_nSavedShadowY;
}

int CDialogFontSettings::lineHeight()
{
    if (!m_poFont)
        return 0;
    // The settings have to be in force while measuring, because both the scale and the spacing
    // change the result. With a scaled height of 30 and a spacing of 0.5 the gap is 15 and the
    // answer 45.
    apply();
    const int height = m_poFont->lineHeight + m_poFont->lineGap;
    restore();
    return height;
}

int CDialogFontSettings::renderText(const char* text, int x, int y, unsigned colourMask, bool bApply)
{
    if (!m_poFont) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CDialogFontSettings::renderText() tried to render text with no font set.");
        return 0;
    }
    if (bApply)
        apply();
    // The mask carries the fade in its alpha byte and leaves the colour bytes alone: 0xFFD1D1D1
    // under a mask of 0x7FFFFFFF becomes 0x7FD1D1D1. The shadow fades along with the text.
    const unsigned colour = m_uColor & colourMask, shadow = m_uShadowColor & colourMask;
    switch (m_nAlignment) {
    case 0: m_poFont->drawText(text, x, y, colour, shadow); break;
    case 2: m_poFont->drawTextR(text, x, y, colour, shadow); break;
    default: m_poFont->drawTextC(text, x, y, colour, shadow); break;
    }
    // Flushed before restore, so that text the font may still hold is drawn while these settings
    // are in force.
    m_poFont->flush();
    // Read before restore, so the answer is the height with the settings applied and not the
    // font's own.
    const int height = m_poFont->lineHeight + m_poFont->lineGap;
    if (bApply)
        restore();
    return height;
}

// ---- CGameDialogSystem: life and textures ----

void CGameDialogSystem::init()
{
    for (int i = 0; i < kDialogPanelTextures; ++i) {
        char name[kTextureNameSize];
        // Entry 0 becomes "ui\Panel\Dialog_Screen\Background.tga".
        std::snprintf(name, sizeof name, kPanelTextures[i].name, kPanelTextureExtension);
        m_aoPanel[i].texture = textureStruct();
        m_aoPanel[i].texture.setName(name);
        // Halved once here; the drawing uses these values as they are. A listed corner of 32 by 32
        // ends up 16 by 16.
        m_aoPanel[i].width = kPanelTextures[i].width / 2;
        m_aoPanel[i].height = kPanelTextures[i].height / 2;
    }
    // The three arrays follow the order of EFont: title, body, option, selected option. The font
    // pointers are copied now, so the fonts have to exist before init runs; a null one leaves its
    // text undrawn.
    CBitFont* const fonts[CGameDialogBox::eFont_Count] = {gTitleFont, gHudFont, gHudFont, gHudFont};
    const float scales[CGameDialogBox::eFont_Count] = {1.33f, 1.0f, 1.0f, 1.0f};
    const unsigned colours[CGameDialogBox::eFont_Count] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFD1D1D1u, 0xFFFFFFFFu};
    for (int i = 0; i < CGameDialogBox::eFont_Count; ++i) {
        // Starts from the struct's defaults, so the line spacing, shadow colour and centring not
        // set below are known even on a second init.
        m_aoFontSettings[i] = CDialogFontSettings();
        m_aoFontSettings[i].m_poFont = fonts[i];
        m_aoFontSettings[i].m_fScale = scales[i];
        m_aoFontSettings[i].m_uColor = colours[i];
    }
    m_bSavedFlashInput = true;
    m_bLoopWasPaused = false;
    m_nInUse = 0;
    m_poCurrent = nullptr;
    for (CGameDialogBox& box : m_aoPool)
        box.reset();
    m_bInitialised = true;
}

void CGameDialogSystem::kill()
{
    // A box still up at shut-down gives the Flash menus their input back:
    // the switch outlives this system, and a later start-up in the process
    // must find the menus answering.
    if (m_poCurrent && m_bSavedFlashInput)
        CScaleformGFx::setAllowInput(true);
    // Without the 3D layer there is no cache to take the textures out of, but the names and boxes
    // below are still cleared.
    if (renderLayerExists()) {
        for (SDialogPanelTexture& piece : m_aoPanel) {
            if (piece.texture.name[0] && CMini3D::isTextureInCache(&piece.texture))
                CMini3D::removeTextureFromCache(&piece.texture);
        }
    }
    // Comes after the removal, which needs the names to find the textures. With the names empty,
    // cacheDialogSystem skips the pieces until init sets them again.
    for (SDialogPanelTexture& piece : m_aoPanel)
        piece.texture = textureStruct();
    for (CGameDialogBox& box : m_aoPool)
        box.reset();
    m_nInUse = 0;
    m_poCurrent = nullptr;
    m_bInitialised = false;
}

void CGameDialogSystem::cacheDialogSystem()
{
    // Has to run after init, which sets the names, and with the layer up. render draws nothing
    // until the panel textures are in the cache.
    if (!renderLayerExists())
        return;
    for (SDialogPanelTexture& piece : m_aoPanel) {
        if (piece.texture.name[0])
            CMini3D::cacheTextureUngracefully(&piece.texture);
    }
}

bool CGameDialogSystem::arePanelTexturesCached()
{
    for (SDialogPanelTexture& piece : m_aoPanel) {
        if (!CMini3D::isTextureInCache(&piece.texture))
            return false;
    }
    return true;
}

void CGameDialogSystem::render()
{
    CGameDialogBox* box = m_poCurrent;
    if (!box)
        return;
    if (box->m_eState == CGameDialogBox::eState_Free) {
        REDTEXT(DEBUG_CHANNEL_GENERAL,
                "CGameDialogBox::renderPanel() Called renderPanel() on a dialog that is not in use.");
        return;
    }
    // A current box can also be suspended and closed for a step, between its fade out and the
    // opening of the next one; nothing is drawn then.
    if (box->m_eState != CGameDialogBox::eState_Opening && box->m_eState != CGameDialogBox::eState_Open &&
        box->m_eState != CGameDialogBox::eState_Closing)
        return;
    if (!renderLayerExists() || !arePanelTexturesCached())
        return;
    CMini3D::lockMutex();
    // The renderer's current colour is saved and put back around the box, inside the lock, so
    // whatever draws next finds it unchanged.
    float a, r, g, b;
    CMini3D::getARGB(&a, &r, &g, &b);
    box->renderDefaultActive();
    CMini3D::setARGB(a, r, g, b);
    CMini3D::unlockMutex();
}

// ---- CGameDialogBox: drawing ----

void CGameDialogBox::renderFrame(int x, int y, int w, int h, bool bHighlight)
{
    const int borderX = gGame.getSafeAreaBorderX(), borderY = gGame.getSafeAreaBorderY();
    const int safeW = gGame.getSafeAreaSizeX(), safeH = gGame.getSafeAreaSizeY();
    // Cutting at the left or top border moves the edge inward and shortens the frame by the same
    // amount, so the far edge stays put. With a border of 32, x 10 and width 200 become x 32 and
    // width 178, still ending at 210.
    if (x < borderX) {
        w -= borderX - x;
        x = borderX;
    }
    if (w > safeW)
        w = safeW;
    if (y < borderY) {
        h -= borderY - y;
        y = borderY;
    }
    if (h > safeH)
        h = safeH;
    if (w <= 0 || h <= 0)
        return;

    const unsigned colour = 0x00FFFFFFu | fadeAlpha(m_fFade);
    const int glow = int(kGlowPixels * m_fScale);
    // Layer 0 is the blue glow, layer 1 the orange frame. The blue one is drawn first and 6 pixels
    // larger on each side at scale 1, so it shows around the orange one. Without a highlight the
    // loop starts at layer 1.
    for (int layer = bHighlight ? 0 : 1; layer < 2; ++layer) {
        const int first = layer == 0 ? kPanelBlue : kPanelOrange;
        const int grow = layer == 0 ? glow : 0;
        // The reference is used as the start of an array: the nine pieces must lie next to each
        // other in m_aoPanel.
        SDialogPanelTexture* pieces = &gDialogSystem.getPanelTexture(first);
        // Corner sizes: the top left and bottom right pieces.
        const float left = float(pieces[0].width), top = float(pieces[0].height);
        const float right = float(pieces[8].width), bottom = float(pieces[8].height);
        const float x0 = float(x - grow), y0 = float(y - grow);
        const float x3 = float(x + w + grow), y3 = float(y + h + grow);
        // The corners keep their size and the middle column and row take up the rest. A frame at x
        // 100, 200 wide, with 16 pixel corners has columns at 100, 116 and 284, the middle one 168
        // wide. A frame narrower or lower than its two corners together would give the middle a
        // negative size.
        const float x1 = x0 + left, x2 = x3 - right;
        const float y1 = y0 + top, y2 = y3 - bottom;
        const float xs[3] = {x0, x1, x2}, ws[3] = {left, x2 - x1, right};
        const float ys[3] = {y0, y1, y2}, hs[3] = {top, y2 - y1, bottom};
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col)
                drawPiece(pieces[row * 3 + col], xs[col], ys[row], ws[col], hs[row], colour);
        }
    }
}

void CGameDialogBox::renderDefaultActive()
{
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    // W and H are the window size. S is 1 for a shown box, since open sets it so; the panel then
    // fills the window, and a smaller S would shrink it around the window's centre.
    const float W = x2 - x1, H = y2 - y1, S = m_fScale;
    m_fPosX = 0.5f * (1.0f - m_fSizeX);
    m_fPosY = 0.5f * (1.0f - m_fSizeY);

    // 1. The panel.
    const float PW = W * S, PH = H * S;
    const float PX = 0.5f * W * (1.0f - S), PY = 0.5f * H * (1.0f - S);
    const float CX = PX + PW / 2.0f;
    const float SBX = float(gGame.getSafeAreaBorderX()) * S, SBY = float(gGame.getSafeAreaBorderY()) * S;

    // 2. Measures.
    const float FW = PW - 2.0f * SBX - (CMini3D::wideScreenFlag ? kFrameInsetWide : kFrameInset) * PW;
    CDialogFontSettings& title = m_aoFontSettings[eFont_Title];
    CDialogFontSettings& body = m_aoFontSettings[eFont_Body];
    CDialogFontSettings& option = m_aoFontSettings[eFont_Option];
    CDialogFontSettings& selected = m_aoFontSettings[eFont_SelectedOption];
    // At 1280 wide with a border of 64 and no wide screen, the frame is 1280 - 128 - 105.6 =
    // 1046.4 wide and the body wraps at 1046.4 - 56.3, about 990.
    float bodyWrap = FW - kTextInset * PW;
    if (bodyWrap < kMinWrapPerScale * title.m_fScale)
        bodyWrap = kMinWrapPerScale * title.m_fScale;
    const float OW = kOptionWidth * PW, OH = kOptionHeight * PH;
    float optionWrap = OW - kTextInset * PW;
    if (optionWrap < kMinWrapPerScale * option.m_fScale)
        optionWrap = kMinWrapPerScale * option.m_fScale;
    const float M = kMargin * PH, G = kGap * PH;
    const unsigned mask = 0x00FFFFFFu | fadeAlpha(m_fFade);

    // 3. The background.
    SDialogPanelTexture& background = gDialogSystem.getPanelTexture(kPanelBackground);
    // The background covers the middle nine tenths of the window: about 1152 by 648 at (64, 36) in
    // a window of 1280 by 720.
    drawPiece(background, float(int(0.5f * W * (1.0f - kBackgroundScale * S))),
              float(int(0.5f * H * (1.0f - kBackgroundScale * S))), float(int(kBackgroundScale * S * W)),
              float(int(kBackgroundScale * S * H)), 0x00FFFFFFu | fadeAlpha(m_fFade));

    // 4. Heights and the main frame.
    const int TH = m_szTitle[0] ? title.lineHeight() : 0;
    char wrapped[kBodyWrapBytes] = {};
    int BH = 0;
    if (body.m_poFont) {
        // Wrapping measures with the font's current scale, so the body settings must be applied
        // around it and around reading the line height.
        body.apply();
        const int lines = body.m_poFont->wrapText2(m_szBody, wrapped, sizeof wrapped, int(bodyWrap));
        // Half a pixel is added for each line and the sum is cut: 3 lines of 30 give int(91.5) =
        // 91.
        BH = int(float(lines) * (float(body.m_poFont->lineHeight + body.m_poFont->lineGap) + 0.5f));
        body.restore();
    }
    // The frame grows with its text: at a panel height of 720 the margins add 14.4 each, so a
    // title of 40 and a body of 90 give 158.8. The options below are placed from this height.
    const float FH = 2.0f * M + float(TH) + float(BH);
    renderFrame(int(PX + (PW - FW) / 2.0f + 0.5f), int(SBY), int(FW), int(FH), false);

    // 5. Title and body.
    if (m_szTitle[0])
        title.renderText(m_szTitle, int(CX), int(SBY + M), mask, true);
    if (wrapped[0])
        body.renderText(wrapped, int(CX), int(SBY + M) + TH, mask, true);

    // 6. Options.
    if (m_nOptions <= 0)
        return;
    // The options' height with a gap between neighbours but none at the ends. At 720 high, two
    // options take 2 * 133.92 + 17.28 = 285.12.
    const float block = float(m_nOptions) * OH + float(m_nOptions - 1) * G;
    // Centres the options between the main frame and the lower safe-area border. With a frame
    // height of 158.8 and a border of 36 the middle is 430, and two options start at 430 - 142.56
    // = 287.44.
    const float middle = float(int((PY + FH + G + PH - SBY) / 2.0f + 0.5f));
    const float top = middle - block / 2.0f;
    const int frameX = int(PX + (PW - OW) / 2.0f + 0.5f);
    for (int i = 0; i < m_nOptions; ++i) {
        const bool isSelected = m_poSelected == &m_aoOptions[i];
        const float frameY = top + float(i) * (OH + G);
        renderFrame(frameX, int(frameY), int(OW), int(OH), isSelected);
        CDialogFontSettings& settings = isSelected ? selected : option;
        // Without a font the option still gets its frame, but no text.
        if (!settings.m_poFont)
            continue;
        char text[kDialogOptionBytes * 2] = {};
        // Applied once around wrapping, measuring and drawing, which must agree on the scale.
        // renderText is therefore called with bApply false, since applying again would lose the
        // font's saved state.
        settings.apply();
        settings.m_poFont->wrapText2(m_aoOptions[i].text, text, sizeof text, int(optionWrap));
        const int textHeight = settings.m_poFont->getTextHeight(text);
        const int line = settings.m_poFont->lineHeight + settings.m_poFont->lineGap;
        const int frameMiddle = int(frameY + OH / 2.0f + 0.5f);
        // For one line of 45 the offset is (45 - 18) / 2 = 13.5, rounded to 14, so the text starts
        // 14 above the frame's middle.
        const int y = frameMiddle - int((float(textHeight) - kOptionTextRaise * float(line)) / 2.0f + 0.5f);
        settings.renderText(text, int(CX), y, mask, false);
        settings.restore();
    }
}
