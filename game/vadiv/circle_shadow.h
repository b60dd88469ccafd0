// CCircleShadow: the soft round shadow under a dancer, a textured square
// laid across the floor normal, faded by an opacity and drawn through a
// display-list callback. Nothing is drawn before the first setPos. A
// missing material draws the square untextured (white, faded). The shadow
// holds one counted reference on its material. Main thread only.
#pragma once

#include "engine/math/dirmat.h"
#include "engine/math/vector.h"

class CDisplayList;
class CMaterial;
class CStrList;
class String;
struct SDisplayListCallbackInfo;

extern const char* const c_szDefaultCircleShadowMaterialName;
// Edge length of a new shadow's square, in world units.
constexpr float kCircleShadowDefaultSize = 5.0f;

class CCircleShadow {
public:
    CCircleShadow();
    virtual ~CCircleShadow();

    // Loads and prepares the material by name when none is held; true when
    // a material is held afterwards.
    bool cache(String& error, CStrList& warnings);
    void release();
    // Places the shadow; the normal becomes the square's local forward axis.
    void setPos(const CVector& position, const CVector& normal, float height);
    void addToDisplayList(CDisplayList& list);
    static void vCircleShadowCallBack(SDisplayListCallbackInfo* info);

    const char* m_szMaterialName;
    float m_fSize;
    CMaterial* m_poMaterial;
    CVector m_vecPos;
    CVector m_vecNormal;
    CMatrix m_matOrient;
    float m_fHeight;
    bool m_bPlaced;
    // Written by the owner; drawn clamped to at most 1.
    float m_fOpacity;

private:
    CCircleShadow(const CCircleShadow&) = delete;
    CCircleShadow& operator=(const CCircleShadow&) = delete;
};
