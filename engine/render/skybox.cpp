// The sky box: its layer slots, the block reader, the per-frame step, the
// drawing and the lightning flash.
#include "engine/render/skybox.h"

namespace {
CSkyBox the_SkyBox;
}  // namespace

CSkyBox* gSkyBox = &the_SkyBox;

CSkyBox::CSkyBox() { reset(); }
CSkyBox::~CSkyBox() { reset(); }
bool CSkyBox::LoadBinary(CInStream&, String&, CStrList&) { return true; }
bool CSkyBox::SetLayerType(int, int) { return false; }
void CSkyBox::reset() {}
bool CSkyBox::isEmpty() const { return true; }
bool CSkyBox::cache(String&, CStrList&) { return true; }
bool CSkyBox::reinit(String&, CStrList&) { return true; }
void CSkyBox::process(float) {}
void CSkyBox::setAngles(float, float, float, bool) {}
void CSkyBox::draw(int) {}
void CSkyBox::setLightning(float a, float s, float d)
{
    lightningAttack = a;
    lightningSustain = s;
    lightningDecay = d;
    lightningTime = a + s + d;
}
bool CSkyBox::showLayer(int, bool) { return false; }
void CSkyBox::initClass() {}
void CSkyBox::drawLightning() {}
void DrawQuad(textureStruct*, CMaterial*, const CVector&, const CEulerAngles&, float, float, float) {}
