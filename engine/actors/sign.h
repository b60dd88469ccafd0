// CSign: a dot-matrix marquee 10 units wide and 1 high (x from -5 to 5 about
// the actor, y from 0 up, text on z = 0) in which a one-line message, set in
// the level or by script, scrolls sideways in one colour. It draws with the
// game's dot-matrix font, one textured quad per character, laying the
// message out three times in a row so that it repeats seamlessly; glyphs
// crossing the sign's edges are cut along with their texture, and at most
// 256 quads are drawn. Without the game's font (tools, tests without the
// game shell) a sign measures and draws nothing.
//
// The font metrics, the pen and the index list are shared by all signs.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/entity/actor.h"

class CBitFont;
class CDisplayList;
class CEntityClassTypeRegistry;
struct SD3DLVertex;
struct SDisplayListCallbackInfo;

class CSign : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class and its methods (part of initClass).
    static void exportScript();

    static constexpr int kMessageSize = 256;
    static constexpr int kMaxQuads = 256;

    // What a node carries.
    struct SRenderData {
        const CSign* sign;
        char message[kMessageSize];
        float scrollOffset;
        float textWidth;
        int32_t messageLength;
    };

    // Shared by every sign.
    static float maxCharHeight;
    static float spaceWidth;
    static float charScale;
    static float mx, my;
    static uint32_t clr;
    static unsigned short indexList[kMaxQuads * 6];

    CSign();

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;

    const char* getMessage() const { return message; }
    // Keeps at most 255 characters of text (null: empty) and measures it.
    void setMessage(const char* text);
    // Recomputes messageLength and textWidth from the shared metrics.
    void measure();

    // Adds one character's quad at the pen (a space only moves the pen),
    // cut to the sign; false when the quad list is full.
    bool addCharacter(char c, SD3DLVertex* vertices, int& vertexCount, unsigned short* indices,
                      int& triangleCount) const;
    void renderData(const SRenderData* data) const;
    static void signRenderCallback(SDisplayListCallbackInfo* info);

    float signWidth;
    float signHeight;
    char message[kMessageSize];
    float scrollX;
    int32_t red, green, blue;
    float scrollOffset;
    float textWidth;
    int32_t messageLength;

private:
    // The game's font with the shared metrics taken from it; null without.
    static CBitFont* takeFontMetrics(float signHeight);
};
