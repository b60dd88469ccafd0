// A renderer for the editor tools' tests: every call through
// IEditorToolsRenderer is recorded (as a short text, with the lines,
// meshes, texts and primitives kept for inspection), and the answers the
// editor tools ask for (screen size, visibility, projections, keys pressed
// at a given swap) are set by the test.
#pragma once

#include <gtest/gtest.h>

#include "engine/game/editortools.h"
#include "engine/game/editortools_render.h"

#include <functional>
#include <string>
#include <vector>

struct SRecordedText {
    std::string text;
    int x, y;
    unsigned colour;
};

struct SRecordedMesh {
    std::vector<SEditorVertex> vertices;
    std::vector<unsigned short> indices;
    unsigned colour;
    bool lighting;
};

class CRecordingEditorRenderer : public IEditorToolsRenderer {
public:
    // Answers.
    int width = 640;
    int height = 480;
    int lineHeight = 16;
    bool sphereVisible = true;
    bool boxVisible = true;
    float pixelHeight = 0.0f;
    // Projection: x, y scaled by pixelsPerUnit; behind the eye when z < 0
    // and behindWhenNegativeZ is set.
    float pixelsPerUnit = 100.0f;
    bool behindWhenNegativeZ = false;
    // Key pressed (set in the key table) at the swap with this number
    // (1 for the first); 0 never.
    int pressAtSwap = 0;
    int keyToPress = 28;

    // Records.
    std::vector<std::string> calls;
    std::vector<SRecordedText> texts;
    std::vector<std::pair<CVector, CVector>> lines;
    std::vector<SRecordedMesh> meshes;
    std::vector<int> primTypes;
    std::vector<std::string> primTexts;
    std::string wrappedText;
    int swaps = 0;
    int mutexDepth = 0;
    int maxMutexDepth = 0;

    // State.
    unsigned colour = 0;
    unsigned polyFlag = 0x55;
    bool lighting = true;
    bool clipping = false;
    int cullMode = 0;

    int getScreenWidth() override { return width; }
    int getScreenHeight() override { return height; }
    void lockMutex() override;
    void unlockMutex() override;
    void endRendersInProgress() override { calls.push_back("endRendersInProgress"); }
    void beginScene() override { calls.push_back("beginScene"); }
    void setValidStates() override { calls.push_back("setValidStates"); }
    void clear(int flags) override { calls.push_back("clear " + std::to_string(flags)); }
    void setWindow(float x, float y, float w, float h) override;
    void endScene() override { calls.push_back("endScene"); }
    void toggle() override;
    int getFontLineHeight(const CBitFont*) override { return lineHeight; }
    int wrapText(const CBitFont*, const char* text, char* out, int maxLines, int lineLength, int width) override;
    void drawText(const CBitFont*, int x, int y, unsigned colour, unsigned flags, const char* text) override;
    void flushAllFonts() override { calls.push_back("flushAllFonts"); }
    void addPrim(CDisplayList& list, const CDisplayListPrim& prim) override;
    void setARGB(unsigned c) override { colour = c; }
    unsigned getARGB() override { return colour; }
    unsigned getPolyFlag() override { return polyFlag; }
    void setPolyFlag(unsigned flags) override { polyFlag = flags; }
    void selectWhiteTexture() override { calls.push_back("selectWhiteTexture"); }
    void setDefaultMaterialStates() override { calls.push_back("setDefaultMaterialStates"); }
    void selectWhiteDiffuseMaterial() override { calls.push_back("selectWhiteDiffuseMaterial"); }
    void selectWhiteSelfIlluminatedMaterial() override { calls.push_back("selectWhiteSelfIlluminatedMaterial"); }
    bool getLighting() override { return lighting; }
    void setLightEnable(bool on) override;
    void line(const CVector& a, const CVector& b) override;
    void polyList(const SEditorVertex* vertices, int vertexCount, const unsigned short* indices,
                  int indexCount) override;
    bool checkSphereVis(const CVector&, float) override { return sphereVisible; }
    float getPixelHeight(float, const CVector&) override { return pixelHeight; }
    bool setClipping(const CVector&, const CVector&) override;
    bool isClippingEnabled() override { return clipping; }
    void enableClipping() override { clipping = true; }
    void disableClipping() override { clipping = false; }
    int getCullMode() override { return cullMode; }
    void setCullMode(int mode) override { cullMode = mode; }
    bool projectPoint(const CVector& point, float* x, float* y) override;

    // Number of recorded calls equal to text.
    int count(const std::string& text) const;
};

// Installs a recorder as gEditorToolsRenderer with a font for the message
// box, and puts everything back afterwards.
class EditorToolsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CRecordingEditorRenderer recorder;
};
