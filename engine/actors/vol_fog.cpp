// CVolFog (see vol_fog.h).
#include "engine/actors/vol_fog.h"

#include <cmath>
#include <new>
#include <utility>

#include "engine/actors/actor_script.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/math/mathutil.h"
#include "engine/math/random.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/vertex_desc.h"

// Simulates and draws a box of drifting translucent quads that together read as fog. setup
// scatters the pieces through the box and derives the fade bounds; process drifts and wraps them
// and runs the fill and empty timers. addToDisplayList copies positions, phases and finished
// colours into the display list's user data, and displayListCallback later sorts that copy and
// emits the quads. Piece coordinates are local to the actor, centred on x and z, with y running
// from the floor at 0 up to size.y. setup has to come first, since it sizes the piece arrays and
// fills the sine and cosine tables that drawing reads.
int32_t CVolFog::fileVersion = 6;
CEntityClassType CVolFog::registryEntry("CVolFog", &CVolFog::CreateFunc, &CVolFog::fileVersion, 6,
                                        &CActor::registryEntry, sizeof(CVolFog), nullptr);
float CVolFog::sinTable[CVolFog::kAngleSteps];
float CVolFog::cosTable[CVolFog::kAngleSteps];

namespace {

const char* const kFogClass = "CVolFog";
// The box test asks for the transparent pass without materials.
const int kFogCheckFlags = kNodeTransparent | kNodeNoMaterial;
// Far pieces first: the node sorts behind the rest of the transparent pass.
const float kFogSortKey = 1000.0f;
// The geometry type the sky and the water ask of their materials too.
const int kFogMaterialGeometry = 1;
// Half the diagonal of a unit square. As half the quad's width in texture units, it lets the whole
// texture fit inside the quad at whatever angle it is turned.
const float kHalfDiagonal = 0.707f;
// States of the pieces' pass.
const int kFogClampMode = 3;
const int kFogCullMode = 2;
const int kFogPolyFlag = 0x40;

void CVolFog_startDissipate_proxy(void* frame)
{
    if (CVolFog* fog = actorScriptObject<CVolFog>(frame, kActorScriptObjectNoResult, kFogClass, "startDissipate"))
        fog->dissipateFog();
}

const SActorScriptMethod kFogMethods[] = {
    {"void dissipateFog()", CVolFog_startDissipate_proxy},
};

// The fade factor of one axis: 1 inside [lo, hi], falling linearly to 0
// at the face (faceLo or faceHi) beyond it.
float axisFade(float p, float lo, float hi, float faceLo, float faceHi)
{
    // With lo 1 and faceLo 0, p = 0.25 gives 1 - (-0.75 / -1) = 0.25. The negated test below also
    // sends a factor that is not a number to 0.
    float factor = 1.0f;
    if (p < lo)
        factor = 1.0f - (p - lo) / (faceLo - lo);
    else if (p > hi)
        factor = 1.0f - (p - hi) / (faceHi - hi);
    // A flat box (or a piece that drifted out of one) fades to nothing
    // rather than to a value no byte holds.
    if (!(factor > 0.0f))
        return 0.0f;
    // Bounds that lie outside the face make the ratio negative and the factor larger than 1, hence
    // the cap.
    return factor > 1.0f ? 1.0f : factor;
}

// A piece's coordinate brought back into [low, high] after its drift. A
// step of up to one extent wraps once; a longer one (a drift faster than a
// box a frame) takes the remainder, and one that is not a number or
// infinite puts the piece at the low face, so no piece leaves for good.
float wrapPiece(float value, float low, float high)
{
    value = wrapIntoRange(value, low, high);
    if (value >= low && value <= high)
        return value;
    const float extent = high - low;
    if (!(extent > 0.0f) || !std::isfinite(extent) || !std::isfinite(value))
        return low == low ? low : value;
    // fmod keeps the sign of its first argument, so a value under low lands up to one extent below
    // it and needs the extent added. Over [-10, 10], -75 gives fmod(-65, 20) = -5, then -15, then
    // 5.
    value = low + std::fmod(value - low, extent);
    if (value < low)
        value += extent;
    // Guards against rounding in the addition carrying the result just past high.
    return value > high ? high : value;
}

CVector normalisedOrZero(float x, float y, float z)
{
    // A zero length, or one that is not a number, fails the test and gives the zero vector instead
    // of a division by zero.
    const float len = std::sqrt(x * x + y * y + z * z);
    return len > 0.0f ? CVector(x / len, y / len, z / len) : CVector(0, 0, 0);
}

// The inner fade box of one axis from its drift: a positive drift fades by
// a share of the extent on its side(s), otherwise the given bounds.
void innerSpan(float velocity, float low, float high, float idleLow, float idleHigh, float* outLo, float* outHi,
               bool centred)
{
    if (velocity > 0.0f) {
        // The fading share grows with the drift speed and stops at a tenth of the bound.
        float m = velocity * CVolFog::kFadeVelocityRatio;
        if (m > 0.1f)
            m = 0.1f;
        // With m = 0.1 the centred span [-10, 10] shrinks to [-9, 9], and the floor-based span [0,
        // 10] to [1, 9]. The second form assumes low is 0, as it takes both margins from high.
        if (centred) {
            *outLo = low * (1.0f - m);
            *outHi = high * (1.0f - m);
        } else {
            *outLo = high * m;
            *outHi = high * (1.0f - m);
        }
    } else {
        *outLo = idleLow;
        *outHi = idleHigh;
    }
}

}  // namespace

void VolFogGlobals::initClass()
{
    VeskoVirtualMachine::exportEnum("EVolFogType");
    VeskoVirtualMachine::exportEnumValue("EVolFogType", "eVolFogBillboard", eVolFogBillboard);
    VeskoVirtualMachine::exportEnumValue("EVolFogType", "eVolFogPlanar", eVolFogPlanar);
    VeskoVirtualMachine::exportEnumValue("EVolFogType", "eVolFogTypeMax", eVolFogTypeMax);
}

CEntity* CVolFog::CreateFunc()
{
    // Gives null when memory runs out, instead of throwing.
    return new (std::nothrow) CVolFog;
}

void CVolFog::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    // The data type and the size have to agree with the member they describe, so changing a
    // field's type means changing its add call as well.
    t.add(P::eDataType_String, "Material (GEN3)", "materialName", ENTITY_MEMBER_OFFSET(CVolFog, materialName), true,
          sizeof(DynamicString));
    t.add(P::eDataType_Texture, "Texture (GEN2)", "fogTex", ENTITY_MEMBER_OFFSET(CVolFog, fogTex), true,
          sizeof(textureStruct));
    t.add(P::eDataType_Int, "Type", "type", ENTITY_MEMBER_OFFSET(CVolFog, type), true, sizeof(int32_t));
    t.add(P::eDataType_CVector, "size", "size", ENTITY_MEMBER_OFFSET(CVolFog, size), true, sizeof(CVector));
    t.add(P::eDataType_Int, "Piece count", "pieceCount", ENTITY_MEMBER_OFFSET(CVolFog, pieceCount), true,
          sizeof(int32_t));
    t.add(P::eDataType_Float, "Piece size", "pieceSize", ENTITY_MEMBER_OFFSET(CVolFog, pieceSize), true,
          sizeof(float));
    t.add(P::eDataType_CVector, "Piece velocity", "pieceVelocity", ENTITY_MEMBER_OFFSET(CVolFog, pieceVelocity),
          true, sizeof(CVector));
    t.add(P::eDataType_Float, "Max opacity", "maxOpacity", ENTITY_MEMBER_OFFSET(CVolFog, maxOpacity), true,
          sizeof(float));
    t.add(P::eDataType_Int, "Rolling fog (requires Y velocity)", "rollingFog",
          ENTITY_MEMBER_OFFSET(CVolFog, rollingFog), true, sizeof(int32_t));
    t.add(P::eDataType_Float, "Fill time", "fillTime", ENTITY_MEMBER_OFFSET(CVolFog, fillTime), true, sizeof(float));
    t.add(P::eDataType_Float, "Empty time", "emptyTime", ENTITY_MEMBER_OFFSET(CVolFog, emptyTime), true,
          sizeof(float));
    t.add(P::eDataType_Unsigned, "Color", "rgb", ENTITY_MEMBER_OFFSET(CVolFog, rgb), true, sizeof(uint32_t));
    t.add(P::eDataType_Bool, "Subtractive color", "useSubtractiveColor",
          ENTITY_MEMBER_OFFSET(CVolFog, useSubtractiveColor), true, sizeof(bool));
    t.add(P::eDataType_Float, "Ambient", "ambient", ENTITY_MEMBER_OFFSET(CVolFog, ambient), true, sizeof(float));
    exportScript();
}

void CVolFog::exportScript()
{
    VeskoVirtualMachine::exportClass(kFogClass, "CActor", -1);
    exportActorScriptMethods(kFogClass, kFogMethods);
}

CVolFog::CVolFog()
    : material(nullptr), type(eVolFogBillboard), size(20, 10, 20), pieceCount(50), pieceSize(10.0f),
      pieceVelocity(0, 0, 0), maxOpacity(0.05f), rollingFog(0), fillTime(0.0f), emptyTime(0.0f), rgb(0xFFFFFF),
      useSubtractiveColor(false), ambient(0.0f), fadeTimer(0.0f), fadeState(eVolFogFull), fadeBoxMin(-9, 1, -9),
      fadeBoxMax(9, 9, 9)
{
    materialName = "volfog";
    fogTex.setName("volfog.tga");
    actorFlags |= kActorFlagRenderable;
}

CVolFog::~CVolFog()
{
    releaseMaterial();
}

void CVolFog::releaseMaterial()
{
    if (material)
        CMaterialCache::removeReference(material);
    // Cleared so that setup and the destructor can both call this without giving the same
    // reference back twice.
    material = nullptr;
}

int CVolFog::getMemorySizeInBytes() const
{
    return CActor::getMemorySizeInBytes() + int(sizeof(CVolFog));
}

long long CVolFog::renderDataBytes(int pieces)
{
    // A negative count is sized as zero pieces. The sum is done in 64 bits so that a huge count
    // cannot wrap round and pass setup's limit test.
    const long long n = pieces < 0 ? 0 : pieces;
    const long long bytes =
        (long long)sizeof(SRenderData) + n * (long long)(sizeof(CVector) + sizeof(int32_t) + sizeof(uint32_t));
    // Rounds up to a multiple of 8: 1001 becomes 1008, and 1000 stays 1000.
    return (bytes + 7) & ~7LL;
}

bool CVolFog::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    if (!CMini3D::cacheTexture(&fogTex, error, warnings))
        return false;
    // The third-generation path draws with the named material; it is looked
    // up here, once, and held until the fog goes.
    releaseMaterial();
    // An empty name leaves material null, and so does a failed load, which adds a warning but does
    // not fail setup. The callback then draws with fogTex.
    if (!materialName.isEmpty()) {
        FastString materialError;
        material = CMaterialCache::loadByName(materialName, kFogMaterialGeometry, materialError);
        if (!material)
            warnings.addf("CVolFog::setup - material '%s': %s", (const char*)materialName,
                          (const char*)materialError);
    }
    // Every frame copies the pieces into the display list's arena; a count
    // whose copy could never fit is refused here rather than ending the
    // program at its first frame in view.
    if (pieceCount < 0 || renderDataBytes(pieceCount) > CDisplayList::kUserDataBytes) {
        error.printf("CVolFog::setup - %d fog pieces: the display list's %d-byte user-data arena cannot hold them",
                     int(pieceCount), CDisplayList::kUserDataBytes);
        return false;
    }

    piecePos.n(pieceCount);
    piecePhase.n(pieceCount);
    for (int i = 0; i < pieceCount; ++i) {
        // Drawn in separate statements because C++ leaves the evaluation order of constructor
        // arguments open, and the axes could otherwise swap their random numbers between builds.
        const float x = randomUnit();
        const float y = randomUnit();
        const float z = randomUnit();
        // For size (20, 10, 20), a draw of 0.25 on each axis gives (-5, 2.5, -5).
        piecePos[i] = CVector(-size.x / 2 + x * size.x, y * size.y, -size.z / 2 + z * size.z);
        // Packs the piece's fixed look into one number: the two lowest bits mirror the quad and
        // the rest picks its texture angle, as displayListCallback unpacks it.
        piecePhase[i] = iRand(0, 65535);
    }
    // One full turn in kAngleSteps equal steps. The tables are static, so each fog's setup writes
    // the same values again.
    for (int i = 0; i < kAngleSteps; ++i) {
        const double a = 2.0 * M_PI * i / kAngleSteps;
        sinTable[i] = float(std::sin(a));
        cosTable[i] = float(std::cos(a));
    }
    // The 0.1 margin on y keeps the box 0.2 high even when size.y is 0.
    setBoundingBox(CBoundingBox3D(CVector(-size.x / 2, -0.1f, -size.z / 2),
                                  CVector(size.x / 2, size.y + 0.1f, size.z / 2)));
    // The timer counts down from fillTime, so the fog starts out invisible. Without a fill time
    // the state is left as it was.
    if (fillTime > 0.0f) {
        fadeState = eVolFogFilling;
        fadeTimer = fillTime;
    }
    // Without a positive drift the x and z bounds lie 0.1 outside the box, so pieces inside it do
    // not fade on those axes.
    innerSpan(pieceVelocity.x, -size.x / 2, size.x / 2, -size.x / 2 - 0.1f, size.x / 2 + 0.1f, &fadeBoxMin.x,
              &fadeBoxMax.x, true);
    // On y the idle bounds still fade the lowest and highest tenth: for size.y = 10 they are 1 and
    // 9.
    innerSpan(pieceVelocity.y, 0.0f, size.y, 0.1f * size.y, 0.9f * size.y, &fadeBoxMin.y, &fadeBoxMax.y, false);
    innerSpan(pieceVelocity.z, -size.z / 2, size.z / 2, -size.z / 2 - 0.1f, size.z / 2 + 0.1f, &fadeBoxMin.z,
              &fadeBoxMax.z, true);
    // Set once the arrays, timers and bounds that process and drawing use are ready.
    actorFlags |= kActorFlagWantsProcessing;
    return true;
}

void CVolFog::dissipateFog()
{
    // Without an empty time the call does nothing. Otherwise the countdown begins at full
    // strength, whatever a running fill had reached, and a repeated call restarts it.
    if (emptyTime > 0.0f) {
        fadeTimer = emptyTime;
        fadeState = eVolFogEmptying;
    }
}

void CVolFog::process(float dt)
{
    // Drift and timers both stand still while this test fails, so a dissipating fog holds its fade
    // and is not disabled until it passes again.
    if (!wasVisible(1))
        return;
    if (fadeState == eVolFogFilling) {
        fadeTimer -= dt;
        if (fadeTimer <= 0.0f) {
            fadeTimer = 0.0f;
            fadeState = eVolFogFull;
        }
    } else if (fadeState == eVolFogEmptying) {
        fadeTimer -= dt;
        if (fadeTimer <= 0.0f) {
            fadeTimer = 0.0f;
            // Sets the state for the next time the actor is enabled, before disabling it here:
            // with a fill time the fog fades in again, otherwise it returns at full strength.
            if (fillTime > 0.0f) {
                fadeState = eVolFogFilling;
                fadeTimer = fillTime;
            } else {
                fadeState = eVolFogFull;
            }
            if (gGameBase)
                gGameBase->enableActor(this, false);
            return;
        }
    }
    const CVector step = pieceVelocity * dt;
    for (int i = 0; i < piecePos.n(); ++i) {
        CVector& p = piecePos[i];
        p += step;
        // In a box 20 wide, a piece at 9.9 moved by 0.3 reappears at -9.8. On an axis with
        // positive drift the fade bounds bring its alpha to 0 at the faces, which hides the jump.
        p.x = wrapPiece(p.x, -size.x / 2, size.x / 2);
        p.y = wrapPiece(p.y, 0.0f, size.y);
        p.z = wrapPiece(p.z, -size.z / 2, size.z / 2);
    }
}

float CVolFog::fadeStrength() const
{
    // An infinite fade has all of its time still to run (not infinity over
    // infinity).
    if (fadeState == eVolFogFilling && fillTime > 0.0f) {
        // With 1.5 of 2 seconds left a fill gives 1 - 0.75 = 0.25, while an emptying fog at the
        // same point gives 0.75.
        const float left = fadeTimer / fillTime;
        return std::isnan(left) ? 0.0f : 1.0f - left;
    }
    if (fadeState == eVolFogEmptying && emptyTime > 0.0f) {
        const float left = fadeTimer / emptyTime;
        return std::isnan(left) ? 1.0f : left;
    }
    return 1.0f;
}

uint32_t CVolFog::pieceColour(const CVector& p, float f) const
{
    // Written as a negation so that a strength that is not a number also returns 0 and does not
    // reach the integer conversions.
    if (!(f > 0.0f))
        return 0;
    if (f > 1.0f)
        f = 1.0f;
    float a = maxOpacity * f;
    a *= axisFade(p.x, fadeBoxMin.x, fadeBoxMax.x, -size.x / 2, size.x / 2);
    // On y the floor is the face below (the factor is p / min there).
    a *= axisFade(p.y, fadeBoxMin.y, fadeBoxMax.y, 0.0f, size.y);
    a *= axisFade(p.z, fadeBoxMin.z, fadeBoxMax.z, -size.z / 2, size.z / 2);
    // Level opacities above 1 (or below 0) stay inside the alpha byte; one
    // that is not a number (or an infinite one met by a factor of 0) draws
    // nothing rather than reaching the conversion.
    a = a > 0.0f ? (a > 1.0f ? 1.0f : a) : 0.0f;
    // The conversion truncates: a maxOpacity of 0.05 at full strength in the middle of the box
    // gives 12.75, stored as 12.
    const uint32_t alpha = uint32_t(255.0f * a);
    // The colour channels follow the fade strength f but not the axis fades, which act on alpha
    // alone. At f = 0.5 a channel of 255 becomes 127.
    const uint32_t r = uint32_t(float((rgb >> 16) & 0xFF) * f);
    const uint32_t g = uint32_t(float((rgb >> 8) & 0xFF) * f);
    const uint32_t b = uint32_t(float(rgb & 0xFF) * f);
    return alpha << 24 | r << 16 | g << 8 | b;
}

CDisplayListNode* CVolFog::addToDisplayList(CDisplayList& list)
{
    // Paired with instanceRestore at the end, which is why the failure paths below fall through
    // instead of returning early.
    list.instance(pos, rotation);
    const int result = list.checkBox(getBoundingBox(), kFogCheckFlags);
    CDisplayListNode* node = nullptr;
    if (result & kNodeTransparent) {
        // Comes before the allocation, so the fog counts as seen even when the arena is full and
        // no node is added.
        markVisible();
        const int n = piecePos.n();
        // The narrowing to int loses nothing, because setup refused counts whose size exceeds
        // kUserDataBytes.
        SRenderData* data = static_cast<SRenderData*>(list.allocUserData(int(renderDataBytes(n))));
        if (data) {
            data->fog = this;
            // Null on the other paths, which makes the callback choose the plain texture.
            data->material = list.renderMode == CDisplayList::kDisplayListGen3Path ? material : nullptr;
            // Points into the fog itself, unlike the copied arrays, so the fog has to outlive the
            // drawing of this list.
            data->texture = &fogTex;
            data->count = n;
            data->pieceSize = pieceSize;
            const float f = fadeStrength();
            CVector* positions = data->positions();
            int32_t* phases = data->phases();
            uint32_t* colours = data->colours();
            for (int i = 0; i < n; ++i) {
                // Copied because the callback reorders the arrays while sorting; piecePos and
                // piecePhase keep their own order.
                positions[i] = piecePos[i];
                phases[i] = piecePhase[i];
                colours[i] = pieceColour(piecePos[i], f);
            }
            node = list.addNodeNoTrivialReject(getBoundingBox(), displayListCallback, result, this, 0, data);
            if (node)
                node->sortBias = kFogSortKey;
        }
    }
    list.instanceRestore();
    return node;
}

void CVolFog::displayListCallback(SDisplayListCallbackInfo* info)
{
    if (!info || !info->node || !info->node->userData || !CMini3D::vptr)
        return;
    // The fog is left out of scenes that render to a texture.
    if (info->scene && (info->scene->kind == kSceneRenderToTexture || info->scene->rttGizmo))
        return;
    SRenderData* data = static_cast<SRenderData*>(info->node->userData);
    const int n = data->count;
    if (n <= 0)
        return;
    CVector* positions = data->positions();
    int32_t* phases = data->phases();
    uint32_t* colours = data->colours();

    const float(*m)[4] = CMini3D::vptr->matrix;
    // Columns 0 and 1 of the matrix give the view's horizontal and vertical directions in the
    // pieces' own space, so the quads face the viewer. Normalising drops the matrix's scale. The
    // vectors reach from centre to edge, so a pieceSize of 10 makes a quad 20 across.
    const CVector right = normalisedOrZero(m[0][0], m[1][0], m[2][0]) * data->pieceSize;
    const CVector up = normalisedOrZero(m[0][1], m[1][1], m[2][1]) * data->pieceSize;
    // The transformed z of a piece centre. The sort needs just the order of these values, so no
    // division follows.
    auto depthOf = [m](const CVector& p) { return p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]; };

    // Far to near by an exchange sort; the depths live in scratch memory
    // when it has room, else they are worked out at each comparison.
    const int depthBytes = n * int(sizeof(float));
    // Checked before the push, with 32 bytes to spare, so that a large piece count falls back to
    // the slower path instead of overrunning the scratch area.
    const bool scratchRoom = gScratchMemory && gScratchMemoryStackPtr + depthBytes + 32 <=
                                                   gScratchMemory + kScratchMemorySize;
    float* depth = scratchRoom ? static_cast<float*>(pushScratchMemory(depthBytes)) : nullptr;
    if (depth)
        for (int i = 0; i < n; ++i)
            depth[i] = depthOf(positions[i]);
    // After pass i, slot i holds the farthest piece left. The work grows with the square of the
    // count: 50 pieces take 50 * 49 / 2 = 1225 comparisons.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            // Read again for each j, since a swap in this loop may have put another piece in slot
            // i.
            const float di = depth ? depth[i] : depthOf(positions[i]);
            const float dj = depth ? depth[j] : depthOf(positions[j]);
            if (dj > di) {
                // Position, phase, colour and cached depth have to move together, or a piece would
                // take on another's look or sort key.
                std::swap(positions[i], positions[j]);
                std::swap(phases[i], phases[j]);
                std::swap(colours[i], colours[j]);
                if (depth)
                    std::swap(depth[i], depth[j]);
            }
        }
    // Gives back the same number of bytes as was pushed, and just when the push took place.
    if (depth)
        popScratchMemory(depthBytes);

    // These states are static and shared with whatever draws next, so they are saved here and put
    // back at the end.
    const int savedBlend = CMini3D::blendFlag, savedDest = CMini3D::destBlendFlag, savedFog = CMini3D::fogFlag;
    const int savedCull = CMini3D::cullMode, savedPoly = CMini3D::polyFlag, savedAlphaRef = CMini3D::alphaRef;
    if (data->material) {
        data->material->select();
    } else {
        CMini3D::setDefaultMaterialStates();
        CMini3D::texture(data->texture, 0);
        CMini3D::setMultiTextureBlend(0);
        CMini3D::setTextureTransform(nullptr, -1);
        CMini3D::setTextureClamp(kFogClampMode, 0);
        CMini3D::setAlphaRef(0);
    }
    // Set after both branches, so these values override what the material's select or the defaults
    // chose.
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(0);
    CMini3D::fogFlag = 0;
    CMini3D::setCullMode(kFogCullMode);
    CMini3D::polyFlag = kFogPolyFlag;

    SD3DLVertex* v = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
    int gathered = 0;
    const float h = kHalfDiagonal;
    for (int i = 0; i < n; ++i) {
        const CVector& p = positions[i];
        const int phase = phases[i];
        // Bits 0 and 1 mirror the quad across and up, and the remaining bits choose the angle.
        // Phase 7 is mirrored both ways and uses 7 / 4 = 1, the table's second angle.
        const float sx = (phase & 1) ? -1.0f : 1.0f;
        const float sy = (phase & 2) ? -1.0f : 1.0f;
        const int k = (phase / 4) % kAngleSteps;
        const float s = sinTable[k], c = cosTable[k];
        const CVector r = right * sx, u = up * sy;
        const uint32_t colour = colours[i];
        // The corners go round the quad in order, with texture coordinates turned about the centre
        // (0.5, 0.5). At angle 0 this corner gets (1.207, -0.207) and the opposite one (-0.207,
        // 1.207), so the coordinates run past the texture's edges and the clamp setting matters.
        v[gathered + 0] = makeD3DLVertex(p + r - u, colour, 0.5f + h * (s + c), 0.5f + h * (s - c));
        v[gathered + 1] = makeD3DLVertex(p - r - u, colour, 0.5f + h * (s - c), 0.5f - h * (s + c));
        v[gathered + 2] = makeD3DLVertex(p - r + u, colour, 0.5f - h * (c + s), 0.5f + h * (c - s));
        v[gathered + 3] = makeD3DLVertex(p + r + u, colour, 0.5f + h * (c - s), 0.5f + h * (s + c));
        gathered += 4;
        // Sends a batch when the shared buffer reaches its limit and again at the last piece,
        // without which a partly filled batch would be lost. The test follows the write of four
        // vertices, so the buffer needs room for whole quads up to that limit.
        if (gathered >= kFlushVertices || i == n - 1) {
            CMini3D::quadList(kSD3DLVertexDesc, v, gathered);
            gathered = 0;
        }
    }

    // Puts the saved states back through the same setters or fields that changed them.
    CMini3D::setAlphaRef(savedAlphaRef);
    CMini3D::polyFlag = savedPoly;
    CMini3D::setCullMode(savedCull);
    CMini3D::fogFlag = savedFog;
    CMini3D::setDestBlend(savedDest);
    CMini3D::blendFlag = savedBlend;
}
