// Shared set-up of the ROM font tests: a recorder in the renderer seam and
// the global font's settings put back after each test.
#pragma once

#include "engine/platform/romfont.h"
#include "engine/platform/romfont_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct SROMFontEvent {
    std::string what;            // "getColor", "setColor", "getBlend", "setBlend", "sheet", "texture", "quad"
    float a = 0, r = 0, g = 0, b = 0;
    int blend = 0;
    const void* sheet = nullptr;
    std::string texture;
    SROMFontQuad quad = {};
};

// Records every call of the renderer seam; the renderer's colour starts as
// a half-transparent red and its blend flag as 3, so that restoring can be
// told from setting.
class CROMFontRecorder {
public:
    void install();
    static void uninstall();

    std::vector<SROMFontEvent> events;
    std::vector<SROMFontQuad> quads() const;
    int count(const char* what) const;

    float colorA = 0.5f, colorR = 1.0f, colorG = 0.0f, colorB = 0.0f;
    int blend = 3;
    float nextZ = 0.0f;
};

class ROMFontTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CROMFont& font = myROMFont;
    CROMFontRecorder recorder;

private:
    float savedScale = 1.0f;
    unsigned savedColor = 0, savedShadow = 0;
    float savedAlpha = 1.0f, savedOffsetX = 0, savedOffsetY = 0;
};

// Advance of one character at scale 1.
float charWidth(unsigned char c);
