// The developer performance meters: frame time, vertices and polygons drawn,
// each a bar against its limit, one under the other at the top left; the
// memory report.
#include "game/vadiv/game.h"

#include "engine/file/qmstream.h"
#include "engine/entity/actorbase.h"
#include "engine/render/bitfont.h"
#include "engine/render/mini3d.h"

#include <cstdio>

// Shows developer figures in two separate ways: bars drawn over the screen and a text report
// written to a stream. The meter path does nothing until the flag below is set; then it formats
// each figure into one reused label buffer and passes it with its limit to the bar drawer, which
// must finish with the label before the next is formatted. The memory report does not depend on
// the flag: it writes a banner and leaves the figures to the base class.
bool renderPerformanceMeterFlag = false;

namespace {

// About 33.8 ms, slightly above a 30 FPS frame, so a steady 33.3 ms stays green while 34.5 ms (29
// FPS) turns red.
const float kFrameTimeLimit = 1.0f / 29.6f;
const float kVertexLimit = 130000.0f;
const float kPolygonLimit = 250000.0f;
const float kMeterFontScale = 1.3f;
const int kMeterPadding = 4;
const int kMeterGap = 3;
const int kMeterLabelX = 2;
const int kMeterLabelY = 1;
const unsigned kMeterFull = 0xFFB00000u;
const unsigned kMeterOk = 0xFF00B000u;
const unsigned kMeterBlack = 0xFF000000u;
const unsigned kMeterWhite = 0xFFFFFFFFu;

void drawMeter(int x, int y, int width, int height, float value, float limit, const char* label)
{
    // The draw colour is shared state: it is saved here and put back at the end, so the caller's
    // colour survives the bar.
    float a, r, g, b;
    CMini3D::getARGB(&a, &r, &g, &b);
    CMini3D::setARGB(kMeterBlack);
    CMini3D::boxFill(x, y, x + width, y + height);
    CMini3D::setARGB(value >= limit ? kMeterFull : kMeterOk);
    // The fill is proportional: 65000 vertices against 130000 fill half the width.
    CMini3D::boxFill(x, y, x + int(value / limit * float(width)), y + height);
    CMini3D::setARGB(kMeterBlack);
    CMini3D::boxOutline(x, y, x + width, y + height);
    if (gDebugFont) {
        const float scale = gDebugFont->scale;
        gDebugFont->setScale(kMeterFontScale);
        gDebugFont->drawText(label, x + kMeterLabelX, y + kMeterLabelY, kMeterWhite, kMeterBlack);
        gDebugFont->flush();
        gDebugFont->setScale(scale);
    }
    CMini3D::setARGB(a, r, g, b);
}

}  // namespace

void CGame::renderPerformanceMeters()
{
    if (!renderPerformanceMeterFlag)
        return;
    const int x = winX1 + getSafeAreaBorderX();
    int y = winY1 + getSafeAreaBorderY();
    // winX2 is inclusive, hence the + 1: a window from 0 to 639 gives 640 / 3 = 213 pixels.
    const int width = (winX2 - winX1 + 1) / 3;
    // Without a debug font the bars are still drawn, just kMeterPadding pixels high and without
    // labels.
    const int lineHeight = gDebugFont ? int(float(gDebugFont->lineHeight) * kMeterFontScale) : 0;
    const int height = lineHeight + kMeterPadding;
    const float frameSeconds = getUnscaledFrameTime();
    char label[64];
    // A frame time of zero prints 0.00 FPS instead of dividing by zero.
    std::snprintf(label, sizeof label, "Time: %.1fms (%.2f FPS)", frameSeconds * 1000.0f,
                  frameSeconds > 0.0f ? 1.0f / frameSeconds : 0.0f);
    drawMeter(x, y, width, height, frameSeconds, kFrameTimeLimit, label);
    y += height + kMeterGap;
    std::snprintf(label, sizeof label, "Vert: %d", int(CMini3D::stats.vertices));
    drawMeter(x, y, width, height, float(CMini3D::stats.vertices), kVertexLimit, label);
    y += height + kMeterGap;
    std::snprintf(label, sizeof label, "Poly: %d", int(CMini3D::stats.polygons));
    drawMeter(x, y, width, height, float(CMini3D::stats.polygons), kPolygonLimit, label);
}

void CGame::getMemoryUsageReport(COutStream& out, bool detail)
{
    static const char* const kStars = "****************************************************\n";
    out.printf("%s", kStars);
    out.printf("\n");
    out.printf("%s", detail ? " Memory usage detail\n" : " Memory usage summary\n");
    out.printf("\n");
    out.printf("%s", kStars);
    CGameBase::getMemoryUsageReport(out, detail);
}
