// Tagged text: text with inline tags in angle brackets (line breaks, colour
// changes, controller button, axis and arrow icons) broken into lines that
// fit a width, placed in a box and drawn through a bitmap font.
//
// A parser lives for one text: configure it (font, colours, opacity), then
// parse, position and render. Main thread only.
#pragma once

#include "engine/render/texture.h"

#include <cstdint>

class CBitFont;
class String;

enum ETextAlignX { eTextAlignX_Left = 0, eTextAlignX_Center = 1, eTextAlignX_Right = 2 };
enum ETextAlignY { eTextAlignY_Top = 0, eTextAlignY_Center = 1, eTextAlignY_Bottom = 2 };

constexpr int kTaggedTextLength = 128;

class CTaggedTextElement {
public:
    enum EKind { eText = 0, eIcon = 1 };

    int x = 0, y = 0;
    int width = 0, height = 0;
    int line = 0;
    int kind = eText;
    uint32_t colour = 0xFFFFFFFFu;
    float opacity = 1.0f;
    CBitFont* font = nullptr;
    uint32_t shadowColour = 0xFF000000u;
    char text[kTaggedTextLength] = {};
    textureStruct texture;  // icons: the controller icon sheet
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    uint8_t arrowUp = 0, arrowDown = 0, arrowLeft = 0, arrowRight = 0;

    // Draws the element: text through its font, an icon (and the arrows
    // over a direction pad) as quads of the icon sheet.
    void render() const;

private:
    void renderIcon(uint32_t colour) const;
};

// One icon of the controller sheet.
struct STagIconLayout {
    const char* name;
    int index;
    float width, height;
    float u0, u1, v0, v1;
    uint8_t up, down, left, right;
    const char* textKey;  // empty: an icon; otherwise the message shown instead
};

extern textureStruct controllerIconsTexture;
extern const char* const kWiiControllerIconFilename;

class CTaggedTextParser {
public:
    CTaggedTextParser();
    ~CTaggedTextParser();

    void setFont(CBitFont* f) { font = f; }
    void setOpacity(float o) { opacity = o; }
    void setColor(unsigned c) { baseColour = currentColour = c; }
    void setShadowColor(unsigned c) { shadowColour = c; }

    bool parse(const char* text, int maxWidth, String& error);
    bool parseTag(const char* tag, CTaggedTextElement* element, String& error);
    bool fillInPhysicalButtonElement(int button, CTaggedTextElement* element);
    bool fillInPhysicalAxisElement(int axis, CTaggedTextElement* element);
    bool fillInBigArrowElement(int arrow, CTaggedTextElement* element);

    void position(int x, int y, int width, ETextAlignX alignX, ETextAlignY alignY);
    void render();

    static void cache();

    CTaggedTextElement* elements = nullptr;
    int elementCount = 0;
    CBitFont* font = nullptr;
    float opacity = 1.0f;
    uint32_t baseColour = 0xFFFFFFFFu, currentColour = 0xFFFFFFFFu;
    uint32_t shadowColour = 0xFF000000u;

private:
    CTaggedTextElement* append();
    void fillText(CTaggedTextElement* element, const char* text);
    bool fillIcon(const STagIconLayout* table, int count, int index, CTaggedTextElement* element);
    bool parseBody(const char* text, int maxWidth, String& error);

    int capacity = 0;

    CTaggedTextParser(const CTaggedTextParser&) = delete;
    CTaggedTextParser& operator=(const CTaggedTextParser&) = delete;
};

// Exports the two alignment enumerations to scripts.
class TaggedTextGlobals {
public:
    static void initClass();
};
