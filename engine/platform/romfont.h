// The console's ROM font for the screens that must work without the game's
// own fonts: measuring and drawing text in screen pixels with an optional
// drop shadow, and the button tags ("{A}", "{GZ}", ...) drawn as pictures of
// the controllers' buttons cut from one texture.
//
// One instance, myROMFont, reached through gROMFont, is created and loaded
// by this unit's static initialiser (after the platform heaps exist), so the
// font is there before main runs. The screens that draw with it set scale,
// colours and shadow before drawing. Main thread only.
//
// Text is scanned the same way for measuring and drawing: at each position a
// button tag (tried in the order of the button table) takes precedence and
// the scan goes on after its closing brace; a newline ends the line; any
// other character is one ROM-font character advancing by its font width
// times `scale`. Text that starts with '{' but matches no tag is plain
// characters.
//
// Drawing goes through gROMFontRenderer (romfont_render.h); with its slots
// null, measuring still works and nothing is drawn.
#pragma once

#include "sdk/os/os_font.h"

// The button tags, tried in this order.
extern const char* const kWiiDPADUpButton;     // "{^}"
extern const char* const kWiiDPADDownButton;   // "{v}"
extern const char* const kWiiDPADLeftButton;   // "{<}"
extern const char* const kWiiDPADRightButton;  // "{>}"
extern const char* const kWiiAButton;          // "{A}"
extern const char* const kWiiBButton;          // "{B}"
extern const char* const kWii1Button;          // "{1}"
extern const char* const kWii2Button;          // "{2}"
extern const char* const kWiiPlusButton;       // "{+}"
extern const char* const kWiiMinusButton;      // "{-}"
extern const char* const kWiiCButton;          // "{C}"
extern const char* const kWiiZButton;          // "{Z}"
extern const char* const kWiiCCAButton;        // "{a}"
extern const char* const kWiiCCBButton;        // "{b}"
extern const char* const kWiiCCXButton;        // "{x}"
extern const char* const kWiiCCYButton;        // "{y}"
extern const char* const kWiiCCLButton;        // "{L}"
extern const char* const kWiiCCRButton;        // "{R}"
extern const char* const kWiiCCZLButton;       // "{ZL}"
extern const char* const kWiiCCZRButton;       // "{ZR}"
extern const char* const kWiiGCAButton;        // "{GA}"
extern const char* const kWiiGCBButton;        // "{GB}"
extern const char* const kWiiGCXButton;        // "{GX}"
extern const char* const kWiiGCYButton;        // "{GY}"
extern const char* const kWiiGCZButton;        // "{GZ}"
extern const char* const kWiiGCLButton;        // "{GL}"
extern const char* const kWiiGCRButton;        // "{GR}"

// The texture the button pictures are cut from; their rectangles are given
// in a kButtonTexSpaceWidth x kButtonTexSpaceHeight pixel space.
constexpr const char* kROMFontButtonTexture = "ui\\wii_controller_buttons.tga";
const float kButtonTexSpaceWidth = 255.0f;
const float kButtonTexSpaceHeight = 127.0f;
// Every button's own size factor multiplies this one.
const float kDefaultButtonSize = 0.74f;

class CROMFont {
public:
    constexpr CROMFont() {}
    ~CROMFont();

    // Loads the font and sets the defaults below; nothing when already
    // loaded. Out of memory or a console without the font halt (OSPanic).
    void init();

    // Width in pixels of the widest line. A newline closes a line and its
    // own character width is counted at the start of the next line.
    float getTextWidth(const char* text) const;

    // True when text starts with a button tag; then the picture's texture
    // coordinates (mirrored when u0 > u1 or v0 > v1) and its size factor.
    bool getButtonTex(const char* text, float& u0, float& v0, float& u1, float& v1,
                      float& size) const;
    // Draws one button picture in a text line whose top is y, its left edge
    // at x and centred vertically in the line; with measureOnly nothing is
    // drawn. Returns its width.
    float drawButton(float x, float y, float u0, float v0, float u1, float v1, float size,
                     bool measureOnly) const;

    // Left-aligned text from (x, y), the top of the first line.
    void drawString(float x, float y, const char* text);
    // Each line centred on x.
    void drawStringC(float x, float y, const char* text);
    // One glyph cell of the selected sheet: the cell whose top-left texel is
    // (cellX, cellY), drawn at (x, y) at the font's scale and colour.
    void drawChar(float x, float y, int cellX, int cellY);

    OSFontHeader* fontData = nullptr;  // the loaded font, MEM2
    float scale = 1.0f;                // multiplies glyph widths, line heights and buttons
    unsigned color = 0xFFFFFFFFu;      // RGBA
    unsigned shadowColor = 0;          // RGBA; 0: no shadow
    float alphaScale = 1.0f;           // multiplies the alpha of characters and buttons
    float shadowOffsetX = 2.0f;
    float shadowOffsetY = 2.0f;
    bool initialized = false;
    const char* buttons = nullptr;     // name of the button texture

private:
    CROMFont(const CROMFont&) = delete;
    CROMFont& operator=(const CROMFont&) = delete;

    struct SDrawState;
    // Measures the line [p, end), which holds no newline, and draws it from
    // (x, y) when draw is given; returns its width.
    float scanLine(float x, float y, const char* p, const char* end, SDrawState* draw) const;
    void drawText(float x, float y, const char* text, bool centred);
    void emitChar(float x, float y, int cellX, int cellY) const;
    // The alpha of what is drawn: the font colour's times alphaScale.
    unsigned drawAlpha() const;
};

extern CROMFont myROMFont;
extern CROMFont* gROMFont;
// True while the shadow pass of a string is drawn.
extern bool drawingShadow;
