// The legal screen: one picture by console language, drawn into both frame
// buffers while the system starts; run holds it until 4.5 s have passed.
#include "engine/core/newmsg.h"
#include "engine/platform/rezuv.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"
#include "engine/render/vertex_desc.h"
#include "game/vadiv/game.h"

namespace {

// The pictures are 1024 x 512 texels; the window shows their centre.
const float kLegalPictureWidth = 1024.0f;
const float kLegalPictureHeight = 512.0f;
const int kFrameBuffers = 2;
const int kBlendOpaque = 1;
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
    m_nLegalScreenTime = getTime();
    textureStruct picture;
    picture.setName(legalScreenPicture(static_cast<ELanguage>(getCurrentLanguage())));
    CMini3D::cacheTextureUngracefully(&picture);

    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    const float w = x2 - x1, h = y2 - y1;
    const float u0 = (kLegalPictureWidth - (w < kLegalPictureWidth ? w : kLegalPictureWidth)) /
                     (2.0f * kLegalPictureWidth);
    const float u1 = 1.0f - u0;
    const float v1 = h / kLegalPictureHeight;
    const float xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {0.0f, 0.0f, v1, v1};
    SD3DTLVertex quad[4];
    for (int i = 0; i < 4; ++i)
        quad[i] = SD3DTLVertex{xs[i], ys[i], 1.0f, 1.0f, 0xFFFFFFFFu, 0, us[i], vs[i]};
    static const unsigned short kQuad[6] = {0, 1, 2, 0, 2, 3};

    for (int buffer = 0; buffer < kFrameBuffers; ++buffer) {
        CMini3D::lockMutex();
        CMini3D::beginScene();
        CMini3D::setWindow(x1, y1, x2, y2);
        CMini3D::clear(kClearColour);
        const float savedOpacity = CMini3D::constantColorA;
        CMini3D::setOpacity(1.0f);
        CMini3D::setDestBlend(kBlendOpaque);
        CMini3D::setTextureClamp(kClampBoth, 0);
        CMini3D::texture(&picture, 0);
        CMini3D::polyList(quad, 4, kQuad, 2);
        CMini3D::setOpacity(savedOpacity);
        CMini3D::endScene();
        CMini3D::toggle();
        CMini3D::unlockMutex();
    }
    CMini3D::removeTextureFromCache(&picture);
}
