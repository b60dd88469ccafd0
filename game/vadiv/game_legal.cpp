// The legal screen: one picture by console language, drawn into both frame
// buffers while the system starts; run holds it until 4.5 s have passed.
#include "engine/core/newmsg.h"
#include "engine/platform/rezuv.h"
#include "engine/render/hud_poly.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"
#include "game/ui/run_progress.h"
#include "game/vadiv/game.h"

namespace {

// The pictures are 1024 x 512 texels; the window shows their centre.
const float kLegalPictureWidth = 1024.0f;
const float kLegalPictureHeight = 512.0f;
const int kFrameBuffers = 2;
const int kClampBoth = 3;
const int kClearColour = 1;

}  // namespace

const char* legalScreenPicture(ELanguage language)
{
    switch (language) {
    case eLanguage_French: return "ui\\legalscreen_french.tga";
    case eLanguage_Dutch: return "ui\\legalscreen_dutch.tga";
    case eLanguage_Spanish: return "ui\\legalscreen_spanish.tga";
    default: return "ui\\legalscreen.tga";
    }
}

void CGame::DisplayLegalScreen()
{
    runProgress("legal screen");
    m_nLegalScreenTime = getTime();
    textureStruct picture;
    picture.setName(legalScreenPicture(static_cast<ELanguage>(getCurrentLanguage())));
    CMini3D::cacheTextureUngracefully(&picture);

    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    const float w = x2 - x1, h = y2 - y1;
    const float u0 = (kLegalPictureWidth - (w < kLegalPictureWidth ? w : kLegalPictureWidth)) /
                     (2.0f * kLegalPictureWidth);
    // One white quad over the window, alpha-blended (polygon blend 1: the
    // source and destination factors 0, source alpha over its inverse).
    CHUDPoly quad;
    quad.x = x1;
    quad.y = y1;
    quad.width = w;
    quad.height = h;
    quad.leftU = u0;
    quad.rightU = 1.0f - u0;
    quad.topV = 0.0f;
    quad.bottomV = h / kLegalPictureHeight;
    quad.colour = 0xFFFFFFFFu;
    quad.texture = &picture;

    for (int buffer = 0; buffer < kFrameBuffers; ++buffer) {
        CMini3D::lockMutex();
        CMini3D::beginScene();
        CMini3D::setWindow(x1, y1, x2, y2);
        CMini3D::clear(kClearColour);
        const float savedOpacity = CMini3D::constantColorA;
        CMini3D::setOpacity(1.0f);
        quad.draw(ePolyBlend_Alpha, kClampBoth);
        CMini3D::setOpacity(savedOpacity);
        CMini3D::endScene();
        CMini3D::toggle();
        CMini3D::unlockMutex();
    }
    CMini3D::removeTextureFromCache(&picture);
}
