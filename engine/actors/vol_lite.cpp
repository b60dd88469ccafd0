// CVolLite (see vol_lite.h).
//
// The beam description's twelve words map onto the renderer's two layers:
// layer 0 is the inner beam (inner length, inner start and end diameters,
// inner strength, inner and second inner colour), layer 1 the outer one
// (length, outer start and end diameters, outer strength, start and end
// colour). The renderer spaces a layer's quads by its strength.
#include "engine/actors/vol_lite.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/actors/actor_properties.h"
#include "engine/actors/actor_script.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/rwbase.h"
#include "engine/game/gamebase.h"
#include "engine/math/mathutil.h"
#include "engine/math/random.h"
#include "engine/render/display_list.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/light_info.h"
#include "engine/render/mini3d.h"
#include "engine/render/skybox.h"

// Puts a light beam in the world, with an optional flare, dust layers and a real spot light.
// Editor properties are turned into a two-layer beam description during set-up, and the dust beam
// is derived from that. While the light has something to animate, the frame step advances the
// strobe, fade, dust and lightning dimming and writes the results into the two beams. Drawing
// takes a snapshot of that state into a display-list node, and the callback works from the
// snapshot. Script calls only set timers and wake the frame step, which puts itself to rest once
// nothing needs it.
int32_t CVolLite::fileVersion = 6;
CEntityClassType CVolLite::registryEntry("CVolLite", &CVolLite::CreateFunc, &CVolLite::fileVersion, 6,
                                         &CActor::registryEntry, sizeof(CVolLite), nullptr);

namespace {

// The same string exports the script class and looks up its objects in the proxies, so the two
// cannot drift apart.
const char* const kLiteClass = "CVolLite";
const int kLiteCheckFlags = kNodeTransparent | kNodeNoMaterial;
// Spin rates are in quarter pi per second: 0.5 gives about 0.39 radians a second, a full turn in
// 16 seconds, while 0.03 takes over four minutes.
const float kDustSpin0 = 0.5f;
const float kDustSpin1 = 0.03f;
// Scrolls are in texture repeats per second, so 0.25 comes round every four seconds. The two rates
// differ, which keeps the layers from moving in step.
const float kDustScroll0 = 0.25f;
const float kDustScroll1 = 0.30f;
// The spot light's brightness and dynamic mode, passed as they are.
const float kSpotBrightness = 4.0f;
const int kSpotDynamicMode = 1;

// The proxies test the result for null and then do nothing, so a script call that yields no light
// has no effect.
CVolLite* liteObject(void* frame, const char* method)
{
    return actorScriptObject<CVolLite>(frame, kActorScriptObjectNoResult, kLiteClass, method);
}

// Arguments sit four bytes apart starting at offset 4, in the order the signature in kLiteMethods
// declares them. Changing that signature means changing these offsets too.
void CVolLite_stirDust_proxy(void* frame)
{
    if (CVolLite* l = liteObject(frame, "stirDust"))
        l->stirDust(veskoFrameFloat(frame, 4), veskoFrameFloat(frame, 8), veskoFrameFloat(frame, 12));
}

void CVolLite_fadeIn_proxy(void* frame)
{
    if (CVolLite* l = liteObject(frame, "fadeIn"))
        l->fadeIn(veskoFrameFloat(frame, 4));
}

void CVolLite_fadeOut_proxy(void* frame)
{
    if (CVolLite* l = liteObject(frame, "fadeOut"))
        l->fadeOut(veskoFrameFloat(frame, 4));
}

const SActorScriptMethod kLiteMethods[] = {
    {"void stirDust(float rampUpTime, float sustainTime, float rampDownTime)", CVolLite_stirDust_proxy},
    {"void fadeIn(float duration)", CVolLite_fadeIn_proxy},
    {"void fadeOut(float duration)", CVolLite_fadeOut_proxy},
};

// Only the low eight bits of alpha survive the shift: 255 stays 255, but 256 becomes 0. The top
// byte of the colour is thrown away, so alpha comes from the separate property alone.
uint32_t withAlpha(int32_t alpha, uint32_t rgb)
{
    return (uint32_t(alpha) << 24) | (rgb & 0x00FFFFFFu);
}

// A uniform draw in [lo, hi] (one step of the shared generator). Equal
// bounds give that bound, infinite ones too (infinity minus infinity would
// make it NaN).
float drawBetween(float lo, float hi)
{
    // Drawn before the bounds are compared, so the shared generator advances by one step whichever
    // way the function returns.
    const float u = randomUnit();
    if (lo == hi)
        return lo;
    // Reversed bounds still work, since the difference is then negative: 0.15 and 0.05 with a draw
    // of 0.5 give 0.10.
    return lo + (hi - lo) * u;
}

// Without a sky box the level is 0, which leaves the callers' alpha undimmed.
float lightningLevel()
{
    return gSkyBox ? gSkyBox->getLightningIntensity() : 0.0f;
}

uint32_t alphaByte(float a)
{
    if (!(a > 0.0f))
        return 0;
    return a >= 255.0f ? 255u : uint32_t(a);
}

}  // namespace

CEntity* CVolLite::CreateFunc()
{
    return new (std::nothrow) CVolLite;
}

// A null registry skips only the registration; the properties and the script class are still set
// up.
void CVolLite::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    // Each row ties an editor label and a file tag to a member by offset and byte size, so the
    // type and size must match the member's declaration. Run-time state such as the timers, the
    // fade mode and lightOn is left out.
    const SActorProperty kProperties[] = {
        {P::eDataType_Int, "Color Method", "colorPickType", ENTITY_MEMBER_OFFSET(CVolLite, colorPickType), 4},
        {P::eDataType_Int, "Preset Color", "color", ENTITY_MEMBER_OFFSET(CVolLite, color), 4},
        {P::eDataType_Unsigned, "Start Color", "customStartColor", ENTITY_MEMBER_OFFSET(CVolLite, customStartColor), 4},
        {P::eDataType_Int, "Start Color Alpha", "customStartColorAlpha",
         ENTITY_MEMBER_OFFSET(CVolLite, customStartColorAlpha), 4},
        {P::eDataType_Unsigned, "End Color", "customEndColor", ENTITY_MEMBER_OFFSET(CVolLite, customEndColor), 4},
        {P::eDataType_Int, "End Color Alpha", "customEndColorAlpha", ENTITY_MEMBER_OFFSET(CVolLite, customEndColorAlpha),
         4},
        {P::eDataType_Unsigned, "Inner Color", "customInnerColor", ENTITY_MEMBER_OFFSET(CVolLite, customInnerColor), 4},
        {P::eDataType_Int, "Inner Color Alpha", "customInnerColorAlpha",
         ENTITY_MEMBER_OFFSET(CVolLite, customInnerColorAlpha), 4},
        {P::eDataType_Int, "Diameter Method", "diameterPickType", ENTITY_MEMBER_OFFSET(CVolLite, diameterPickType), 4},
        {P::eDataType_Int, "Diameter Preset", "diameter", ENTITY_MEMBER_OFFSET(CVolLite, diameter), 4},
        {P::eDataType_Float, "Outer Start Diameter", "customDiameterOuterStart",
         ENTITY_MEMBER_OFFSET(CVolLite, customDiameterOuterStart), 4},
        {P::eDataType_Float, "Outer End Diameter", "customDiameterOuterEnd",
         ENTITY_MEMBER_OFFSET(CVolLite, customDiameterOuterEnd), 4},
        {P::eDataType_Float, "Inner Start Diameter", "customDiameterInnerStart",
         ENTITY_MEMBER_OFFSET(CVolLite, customDiameterInnerStart), 4},
        {P::eDataType_Float, "Inner End Diameter", "customDiameterInnerEnd",
         ENTITY_MEMBER_OFFSET(CVolLite, customDiameterInnerEnd), 4},
        {P::eDataType_Int, "Length", "length", ENTITY_MEMBER_OFFSET(CVolLite, length), 4},
        {P::eDataType_Int, "Add Dynamic light (!Expensive!)", "addDynamicLightFlag",
         ENTITY_MEMBER_OFFSET(CVolLite, addDynamicLightFlag), 4},
        {P::eDataType_Int, "Type", "type", ENTITY_MEMBER_OFFSET(CVolLite, type), 4},
        {P::eDataType_Int, "Shaft Thickness", "shaftThickness", ENTITY_MEMBER_OFFSET(CVolLite, shaftThickness), 4},
        {P::eDataType_Int, "Shaft Shape", "shaftShape", ENTITY_MEMBER_OFFSET(CVolLite, shaftShape), 4},
        {P::eDataType_Texture, "Square texture", "squareTex", ENTITY_MEMBER_OFFSET(CVolLite, squareTex),
         int(sizeof(textureStruct))},
        {P::eDataType_Int, "Dust Type", "dustType", ENTITY_MEMBER_OFFSET(CVolLite, dustType), 4},
        {P::eDataType_Texture, "Dust texture", "dustTex", ENTITY_MEMBER_OFFSET(CVolLite, dustTex),
         int(sizeof(textureStruct))},
        {P::eDataType_Int, "Intensity", "intensity", ENTITY_MEMBER_OFFSET(CVolLite, intensity), 4},
        {P::eDataType_Bool, "Fade during lightning", "fadeDuringLightning",
         ENTITY_MEMBER_OFFSET(CVolLite, fadeDuringLightning), int(sizeof(bool))},
        {P::eDataType_Int, "Strobe flash flare", "strobeFlash", ENTITY_MEMBER_OFFSET(CVolLite, strobeFlash), 4},
        {P::eDataType_Float, "Min strobe OFF time", "minOffTime", ENTITY_MEMBER_OFFSET(CVolLite, minOffTime), 4},
        {P::eDataType_Float, "Max strobe OFF time", "maxOffTime", ENTITY_MEMBER_OFFSET(CVolLite, maxOffTime), 4},
        {P::eDataType_Float, "Min strobe ON time", "minOnTime", ENTITY_MEMBER_OFFSET(CVolLite, minOnTime), 4},
        {P::eDataType_Float, "Max strobe ON time", "maxOnTime", ENTITY_MEMBER_OFFSET(CVolLite, maxOnTime), 4},
        {P::eDataType_Int, "Use custom flare color", "useCustomFlareColor",
         ENTITY_MEMBER_OFFSET(CVolLite, useCustomFlareColor), 4},
        {P::eDataType_Int, "Flare color - R", "flareR", ENTITY_MEMBER_OFFSET(CVolLite, flareR), 4},
        {P::eDataType_Int, "Flare color - G", "flareG", ENTITY_MEMBER_OFFSET(CVolLite, flareG), 4},
        {P::eDataType_Int, "Flare color - B", "flareB", ENTITY_MEMBER_OFFSET(CVolLite, flareB), 4},
        {P::eDataType_Bool, "Skip render on PS3", "skipRenderOnPS3", ENTITY_MEMBER_OFFSET(CVolLite, skipRenderOnPS3),
         int(sizeof(bool))},
    };
    addActorProperties(t, kProperties);
    exportScript();
}

void CVolLite::exportScript()
{
    VeskoVirtualMachine::exportClass(kLiteClass, "CActor", -1);
    exportActorScriptMethods(kLiteClass, kLiteMethods);
}

// The default preset colour 8 has no row in the colour table and so takes the fallback colours.
// The light starts on with a strobe timer of 0, so a strobing light ends its first on period at
// the first frame step that has a positive dt.
CVolLite::CVolLite()
    : dustAngle{0, 0}, dustOffset{0, 0}, colorPickType(0), color(8), customStartColor(0xFFF0F0F0u),
      customStartColorAlpha(255), customEndColor(0xFF000000u), customEndColorAlpha(0), customInnerColor(0xFFFFFFFFu),
      customInnerColorAlpha(0), diameterPickType(0), diameter(0), customDiameterOuterStart(0.25f),
      customDiameterOuterEnd(0.25f), customDiameterInnerStart(0.15f), customDiameterInnerEnd(0.15f), length(0),
      addDynamicLightFlag(0), type(eVolLite_BeamAndFlare), shaftThickness(0), shaftShape(0),
      dustType(eVolLiteDust_None), dustRampUp(0), dustSustain(0), dustRampDown(0), dustTimer(0), intensity(0),
      fadeDuringLightning(false), lightOn(1), strobeFlash(0), minOffTime(0.05f), maxOffTime(0.15f),
      minOnTime(0.05f), maxOnTime(0.15f), useCustomFlareColor(0), flareR(0), flareG(0), flareB(0), strobeTimer(0),
      baseAlpha(0), fadeDuration(0), fadeTimer(0), fadeMode(eVolLiteFade_None), skipRenderOnPS3(false)
{
    squareTex.setName("vollite_square.tga");
    dustTex.setName("fx\\dust_vollite.tga");
    processPriority = kProcessPriority;
}

bool CVolLite::readPropertyText(const char* tag, CInStream& in, String& error)
{
    // Older files store dust as a yes/no value. It is accepted only up to kAddDustLastVersion and
    // mapped to the always or none dust type; later versions pass the tag on to CActor.
    if (__zel_stricmp(tag, "addDust") == 0 && fileVersion <= kAddDustLastVersion) {
        // A value that cannot be read returns before dustType is touched, leaving the error text
        // to the caller.
        bool addDust = false;
        if (!CRWBase::readText_bool(in, &addDust, error))
            return false;
        dustType = addDust ? eVolLiteDust_Always : eVolLiteDust_None;
        return true;
    }
    return CActor::readPropertyText(tag, in, error);
}

// ---- Look ------------------------------------------------------------------

SBeam CVolLite::mainBeamInfo() const
{
    // Colours, widths and lengths are chosen first and the intensity and thickness factors come
    // after, because those scale whatever was chosen. With diameter 0, length 0 and no extras, the
    // outer layer is 12 long, widens from 0.5 to 5 and has strength 0.5.
    SBeam b;
    SBeamLayer& inner = b.layer[0];
    SBeamLayer& outer = b.layer[1];
    inner.startColour = 0xFF333333u;
    // Neither colour branch writes this again, so the inner beam runs out to zero with custom
    // colours as well as presets.
    inner.endColour = 0;

    if (colorPickType != 0) {
        outer.startColour = withAlpha(customStartColorAlpha, customStartColor);
        outer.endColour = withAlpha(customEndColorAlpha, customEndColor);
        inner.startColour = withAlpha(customInnerColorAlpha, customInnerColor);
    } else {
        static const struct {
            int32_t preset;
            uint32_t start, end, inner;
        } kColours[] = {
            {2, 0xFF280000u, 0, 0xFF111111u},           {4, 0xFF552814u, 0, 0xFF111111u},
            {5, 0xFF000028u, 0, 0xFF111111u},           {7, 0xFF0F0F0Au, 0xFF070704u, 0xFF333333u},
            {9, 0xFF190D07u, 0, 0xFF111111u},           {11, 0xFF080809u, 0xFF070708u, 0xFF111111u},
            {12, 0xFF080A08u, 0xFF070907u, 0xFF111111u}, {13, 0xFF040307u, 0xFF030307u, 0xFF111111u},
        };
        // Set before the search, so a preset without a row, such as 0, 1 or 8, keeps these values.
        outer.startColour = 0xFF060605u;
        outer.endColour = 0xFF050504u;
        inner.startColour = 0xFF333333u;
        // The preset numbers in the table are unique, so at most one row applies even though the
        // loop runs to the end.
        for (const auto& c : kColours)
            if (c.preset == color) {
                outer.startColour = c.start;
                outer.endColour = c.end;
                inner.startColour = c.inner;
            }
    }

    const int len = length;
    if (diameterPickType != 0) {
        inner.startWidth = customDiameterInnerStart;
        inner.endWidth = customDiameterInnerEnd;
        outer.startWidth = customDiameterOuterStart;
        outer.endWidth = customDiameterOuterEnd;
    } else {
        switch (diameter) {
        case 0:
            inner.startWidth = len == 2 ? 0.5f : 0.45f, inner.endWidth = 2.0f;
            outer.startWidth = 0.5f, outer.endWidth = 5.0f;
            break;
        case 1:
            inner.startWidth = 0.7f, inner.endWidth = 3.0f;
            outer.startWidth = 1.25f, outer.endWidth = 6.0f;
            break;
        // Presets 3 and 4 start and end at the same width, giving a straight shaft instead of a
        // cone, with the inner layer half as wide as the outer.
        case 3:
            inner.startWidth = 9.0f, inner.endWidth = 9.0f;
            outer.startWidth = 18.0f, outer.endWidth = 18.0f;
            break;
        case 4:
            inner.startWidth = 12.0f, inner.endWidth = 12.0f;
            outer.startWidth = 24.0f, outer.endWidth = 24.0f;
            break;
        // Presets 5 and 6 are preset 0 at a half and a quarter: the outer end width goes from 5 to
        // 2.5 and 1.25. A change to preset 0 has to be carried over by hand to keep that ratio.
        case 5:
            inner.startWidth = len == 2 ? 0.25f : 0.225f, inner.endWidth = 1.0f;
            outer.startWidth = 0.25f, outer.endWidth = 2.5f;
            break;
        case 6:
            inner.startWidth = len == 2 ? 0.125f : 0.1125f, inner.endWidth = 0.5f;
            outer.startWidth = 0.125f, outer.endWidth = 1.25f;
            break;
        // Takes preset 2 and any number not listed. Length 3 gets wider shafts here, ending at 11
        // instead of 8.
        default:
            inner.startWidth = (len == 2 || len == 3) ? 0.85f : 0.5f;
            inner.endWidth = len == 3 ? 7.0f : 4.0f;
            outer.startWidth = len == 3 ? 3.0f : 1.85f;
            outer.endWidth = len == 3 ? 11.0f : 8.0f;
            break;
        }
    }

    // The strength columns of lengths 3 and "other" follow the diameter
    // preset even when the diameters are custom.
    float innerStrength, outerStrength;
    switch (len) {
    case 0:
        inner.length = 7, outer.length = 12, innerStrength = 0.25f, outerStrength = 0.5f;
        break;
    case 1:
        inner.length = 10, outer.length = 20, innerStrength = 0.35f, outerStrength = 0.6f;
        break;
    case 3:
        inner.length = 50, outer.length = 60;
        innerStrength = diameter == 0 ? 0.25f : diameter == 1 ? 0.55f : 0.85f;
        outerStrength = diameter == 0 ? 0.8f : diameter == 1 ? 1.0f : 1.8f;
        break;
    // Lengths 4 and 5 are length 0 at a half and a quarter, strengths included: 12 becomes 6 and
    // then 3.
    case 4:
        inner.length = 3.5f, outer.length = 6, innerStrength = 0.125f, outerStrength = 0.25f;
        break;
    case 5:
        inner.length = 1.75f, outer.length = 3, innerStrength = 0.0625f, outerStrength = 0.125f;
        break;
    // Takes length 2 and any number not listed.
    default:
        inner.length = 15, outer.length = 40;
        innerStrength = diameter == 0 ? 0.25f : diameter == 1 ? 0.55f : 0.7f;
        outerStrength = diameter == 0 ? 0.8f : diameter == 1 ? 1.0f : 1.7f;
        break;
    }
    // Intensity 1 doubles the strengths and 2 triples them, so an outer strength of 0.5 becomes
    // 1.0 or 1.5. Other values leave them alone.
    if (intensity == 1 || intensity == 2) {
        innerStrength *= float(intensity + 1);
        outerStrength *= float(intensity + 1);
    }
    // Start widths are worked out anew from the end widths, replacing preset and custom ones
    // alike: an outer beam of 0.5 to 5 becomes 3.5 to 5. The factors stack with intensity, so an
    // inner strength of 0.25 at intensity 1 ends as 0.25 * 2 * 1.75 = 0.875. The inner start
    // colour is replaced too, even a custom one.
    if (shaftThickness == 1) {
        inner.startWidth = 0.5f * inner.endWidth;
        outer.startWidth = 0.7f * outer.endWidth;
        innerStrength *= 1.75f;
        outerStrength *= 1.25f;
        inner.startColour = 0xFF111111u;
    }
    inner.segmentLength = innerStrength;
    outer.segmentLength = outerStrength;
    return b;
}

SBeam CVolLite::dustBeamInfo(const SBeam& main)
{
    const SBeamLayer& outer = main.layer[1];
    SBeam d;
    d.layer[0] = {outer.length, outer.startWidth * 0.85f, outer.endWidth * 0.8f, outer.segmentLength * 1.75f,
                  0xFF404040u, 0u};
    d.layer[1] = {outer.length, outer.startWidth * 0.9f, outer.endWidth * 0.85f, outer.segmentLength * 1.5f,
                  0xFF303030u, 0u};
    return d;
}

// Uses the same preset numbers as the beam's colour table but much brighter values, so a new
// preset needs an entry in both. A custom light uses its start colour with that colour's own top
// byte, not the separate alpha property.
uint32_t CVolLite::dynamicLightColour() const
{
    if (colorPickType != 0)
        return customStartColor;
    switch (color) {
    case 2: return 0xFFFF0000u;
    case 4: return 0xFFFF783Cu;
    case 5: return 0xFF0000FFu;
    case 7: return 0xFF404028u;
    case 9: return 0xFF4B2715u;
    case 11: return 0xFF404080u;
    case 12: return 0xFF408040u;
    case 13: return 0xFF404080u;
    default: return 0xFFFFFFFFu;
    }
}

// Presets 0 to 2 repeat the outer end widths of mainBeamInfo, including the wider 11 at length 3,
// so the lit spot follows the visible cone.
float CVolLite::dynamicLightWidth() const
{
    if (diameterPickType != 0)
        return customDiameterOuterEnd;
    switch (diameter) {
    case 0: return 5.0f;
    case 1: return 6.0f;
    case 2: return length == 3 ? 11.0f : 8.0f;
    default: return 5.0f;
    }
}

// Lengths 0 to 5 repeat the outer beam lengths of mainBeamInfo. Changing a length in one table
// without the other would make the spot light and the shaft reach different distances.
float CVolLite::dynamicLightDepth() const
{
    switch (length) {
    case 5: return 3.0f;
    case 4: return 6.0f;
    case 0: return 12.0f;
    case 1: return 20.0f;
    case 2: return 40.0f;
    case 3: return 60.0f;
    default: return 10.0f;
    }
}

// ---- Set-up and frames -----------------------------------------------------

bool CVolLite::dustRuns() const
{
    // The timer matters only to the when-stirred type; process runs it down to exactly 0, which
    // ends the dust here.
    return dustType == eVolLiteDust_Always || (dustType == eVolLiteDust_WhenStirred && dustTimer > 0.0f);
}

bool CVolLite::isBusy() const
{
    // Decides whether the frame step is needed at all. Setup and the end of process both ask it,
    // so a new per-frame effect has to be added here or it will stop after one frame at most.
    return (type == eVolLite_FlareOnly && strobeFlash) || fadeDuringLightning || addDynamicLightFlag || dustRuns() ||
           fadeMode != eVolLiteFade_None;
}

bool CVolLite::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    actorFlags |= kActorFlagRenderable;
    // The flag is cleared as well as set, so a still light costs no frame step. stirDust and the
    // fades set it again later.
    if (isBusy())
        actorFlags |= kActorFlagWantsProcessing;
    else
        actorFlags &= ~uint32_t(kActorFlagWantsProcessing);
    actorFlags &= ~uint32_t(kActorFlagCollidable);

    const SBeam main = mainBeamInfo();
    beam.setBeamInfo(&main);
    if (dustType != eVolLiteDust_None) {
        const SBeam dust = dustBeamInfo(main);
        dustBeam.setBeamInfo(&dust);
    }
    if (!beam.cache(error, warnings) || !dustBeam.cache(error, warnings))
        return false;
    // Textures are cached only for the looks that draw them: the square one for shape 1, the dust
    // one when there is a dust type.
    if (shaftShape == 1 && !CMini3D::cacheTexture(&squareTex, error, warnings))
        return false;
    if (dustType != eVolLiteDust_None && !CMini3D::cacheTexture(&dustTex, error, warnings))
        return false;

    // The beam leaves the origin along positive z. The full outer end width serves as the
    // half-extent, so the box is twice as wide as the beam: width 5 and length 12 give -5 to 5
    // across and 0 to 19 along z.
    const float d = main.layer[1].endWidth;
    const float l = main.layer[1].length;
    setBoundingBox(CBoundingBox3D(CVector(-d, -d, 0), CVector(d, d, l + 2.0f + d)));
    // The alpha that counts as full brightness. Fades and lightning scale this stored value rather
    // than the beam's current alpha, so dimming does not build up from frame to frame.
    baseAlpha = int32_t(main.layer[1].startColour >> 24);
    fadeDuration = fadeTimer = 0.0f;
    return true;
}

// A new call replaces a stir already under way. The timer counts down from the sum, so times of 1,
// 2 and 1 start it at 4. The processing flag has to be raised because the light may be at rest.
void CVolLite::stirDust(float rampUpTime, float sustainTime, float rampDownTime)
{
    dustRampUp = rampUpTime;
    dustSustain = sustainTime;
    dustRampDown = rampDownTime;
    dustTimer = rampUpTime + sustainTime + rampDownTime;
    actorFlags |= kActorFlagWantsProcessing;
}

// Zero, negative and NaN durations are ignored, which guarantees process a positive fadeDuration
// to divide by. The beam's alpha changes only at the next frame step.
void CVolLite::fadeIn(float duration)
{
    if (!(duration > 0.0f))
        return;
    actorFlags |= kActorFlagWantsProcessing;
    fadeDuration = fadeTimer = duration;
    fadeMode = eVolLiteFade_In;
}

// Runs like fadeIn, but its end disables the actor. Calling it during a fade in starts from full
// alpha, not from the level reached so far.
void CVolLite::fadeOut(float duration)
{
    if (!(duration > 0.0f))
        return;
    actorFlags |= kActorFlagWantsProcessing;
    fadeDuration = fadeTimer = duration;
    fadeMode = eVolLiteFade_Out;
}

// The timer counts down, so its highest values are the ramp up. With times 1, 2 and 1, a timer of
// 3.5 gives (4 - 3.5) / 1 = 0.5, a timer of 2 gives 1, and 0.5 gives 0.5 on the way down. A ramp
// of zero length never meets its condition, so neither division is by zero.
float CVolLite::stirStrength() const
{
    float s = 1.0f;
    if (dustTimer > dustSustain + dustRampDown)
        s = (dustRampUp + dustSustain + dustRampDown - dustTimer) / dustRampUp;
    else if (dustTimer < dustRampDown)
        s = dustTimer / dustRampDown;
    // The negated test also catches NaN, which an infinite ramp up produces as infinity minus
    // infinity.
    if (!(s > 0.0f))
        return 0.0f;
    return s > 1.0f ? 1.0f : s;
}

void CVolLite::process(float dt)
{
    if (strobeFlash) {
        strobeTimer -= dt;
        // A period that is not a number (drawn from such times, or left by
        // such a frame) ends like one that ran out; kept, it would hold the
        // light on or off for good.
        if (!(strobeTimer > 0.0f)) {
            // lightOn still holds the state that is ending, so a light that was on draws an off
            // time; the flip must come after. Time overshot is dropped, and there is at most one
            // flip per frame however long dt is.
            strobeTimer = lightOn ? drawBetween(minOffTime, maxOffTime) : drawBetween(minOnTime, maxOnTime);
            lightOn = !lightOn;
        }
    }

    if (fadeMode != eVolLiteFade_None) {
        fadeTimer -= dt;
        if (fadeTimer > 0.0f) {
            // An infinite fade has all of its time still to run.
            float left = fadeTimer / fadeDuration;
            // Infinity over infinity is NaN. Taking it as 1 holds an endless fade out at full
            // alpha and an endless fade in at 0.
            if (std::isnan(left))
                left = 1.0f;
            // With 0.5 of a 2-second fade left, left is 0.25: from a base alpha of 255 a fade out
            // shows 63 and a fade in 191.
            const float share = fadeMode == eVolLiteFade_Out ? left : 1.0f - left;
            beam.setAlpha(alphaByte(float(baseAlpha) * share));
        } else {
            // Remembered first because the mode is cleared before it is acted on. By the time the
            // actor is disabled no fade is pending any more.
            const bool out = fadeMode == eVolLiteFade_Out;
            fadeMode = eVolLiteFade_None;
            fadeTimer = 0.0f;
            if (out) {
                if (gGameBase)
                    gGameBase->enableActor(this, false);
            } else {
                // The last step of a fade in stopped just short of full, so the exact base alpha
                // is written once at the end.
                beam.setAlpha(uint32_t(baseAlpha));
            }
        }
    }

    if (dustType != eVolLiteDust_None) {
        // Taken before the timer moves, so the frame in which the stir runs out still writes its
        // closing alpha.
        const bool stirring = dustType == eVolLiteDust_WhenStirred && dustTimer > 0.0f;
        const float total = dustRampUp + dustSustain + dustRampDown;
        if (stirring) {
            // Held at 0 so that a long frame cannot leave a negative time for stirStrength.
            dustTimer = std::max(dustTimer - dt, 0.0f);
            float s = stirStrength();
            if (fadeDuringLightning)
                s *= 1.0f - lightningLevel();
            // The stir's end lets the light rest only when nothing else
            // (lightning, the spot light, a fade) still needs the frames:
            // the last step below decides.
            dustBeam.setAlpha(alphaByte(255.0f * s));
        }
        // A frame that is not a number or is infinite turns nothing: the
        // angles and scrolls would stay NaN for good.
        if ((dustType == eVolLiteDust_Always || stirring) && std::isfinite(dt)) {
            // A stir turns the layers twice as fast at its start, easing to
            // the normal speed at its end; a stir of infinite length has no
            // such share and turns at the normal speed.
            float k = (stirring && total > 0.0f) ? 1.0f + dustTimer / total : 1.0f;
            // For a 4-second stir with 2 seconds left the factor is 1 + 2 / 4 = 1.5. It speeds up
            // only the spin; the scrolls below keep their rate.
            if (!std::isfinite(k))
                k = 1.0f;
            const float quarterPi = float(M_PI) / 4.0f;
            // The opposite signs make the two layers turn against each other.
            dustAngle[0] = wrap2Pi(dustAngle[0] - quarterPi * (kDustSpin0 * k) * dt);
            dustAngle[1] = wrap2Pi(dustAngle[1] + quarterPi * (kDustSpin1 * k) * dt);
            dustOffset[0] += kDustScroll0 * dt;
            // One subtraction is enough for frames of up to four seconds: 0.95 + 0.25 * 0.4 = 1.05
            // becomes 0.05.
            if (dustOffset[0] >= 1.0f)
                dustOffset[0] -= 1.0f;
            dustOffset[1] += kDustScroll1 * dt;
            if (dustOffset[1] >= 1.0f)
                dustOffset[1] -= 1.0f;
        }
    }

    // Full lightning hides the beam, and a level of 0.25 leaves 191 of 255.
    if (fadeDuringLightning)
        beam.setAlpha(alphaByte(float(baseAlpha) * (1.0f - lightningLevel())));

    // Follows the strobe, so the spot light goes out with the beam. It is queued again on every
    // step, which is why addDynamicLightFlag alone keeps the light busy.
    if (lightOn && addDynamicLightFlag)
        queueDynamicLight();

    // Has to come last, once the stir and the fade have moved on, so that the step which finishes
    // them can also put the light to rest.
    if (!isBusy())
        actorFlags &= ~uint32_t(kActorFlagWantsProcessing);
}

void CVolLite::queueDynamicLight() const
{
    if (!gDynamicLightQueue)
        return;
    const float w = dynamicLightWidth();
    const float d = dynamicLightDepth();
    CDynamicLightInfo light;
    // Defaults go in first so that the assignments below override them.
    light.setDefaults();
    light.lightType = eLightType_Spot;
    // The light volume is larger than the beam it matches: width 5 and depth 12 give 15 by 15 by
    // 13.2.
    light.size = CVector(3.0f * w, 3.0f * w, 1.1f * d);
    light.position = pos;
    light.angles = orient;
    light.orientation = rotation;
    light.colour = dynamicLightColour();
    light.intensity = kSpotBrightness;
    light.blendMode = kSpotDynamicMode;
    light.setDefaultGoboTexture();
    light.setDefaultFalloffTexture();
    light.precomputeStuff();
    gDynamicLightQueue->addDynamicLightNextFrame(light);
    light.freeMemory();
}

// ---- Drawing ---------------------------------------------------------------

CDisplayListNode* CVolLite::addToDisplayList(CDisplayList& list)
{
    // Leaves before the instance is set, so the set and restore calls below stay paired. Any new
    // early return between them would break that.
    if (!lightOn)
        return nullptr;
    list.instance(pos, rotation);
    const int result = list.checkBox(getBoundingBox(), kLiteCheckFlags);
    CDisplayListNode* node = nullptr;
    if (result & kNodeTransparent) {
        // Gathers the look by value, with dustRuns already worked out, so the callback reads
        // nothing from the light itself. A new setting that affects drawing has to be added here
        // as well as in the callback.
        SRenderData data;
        data.light = this;
        data.beam = beam.beam;
        data.dustBeam = dustBeam.beam;
        data.type = type;
        data.shaftShape = shaftShape;
        data.useCustomFlareColor = useCustomFlareColor;
        data.flareR = flareR;
        data.flareG = flareG;
        data.flareB = flareB;
        data.strobeFlash = strobeFlash;
        data.dustRuns = dustRuns();
        for (int i = 0; i < 2; ++i) {
            data.dustAngle[i] = dustAngle[i];
            data.dustOffset[i] = dustOffset[i];
        }
        data.squareTex = squareTex;
        data.dustTex = dustTex;
        node = list.addNodeNoTrivialReject(getBoundingBox(), displayListCallback, result, this, int(sizeof data),
                                           &data);
        // The node can be null, and the function then returns null after restoring the instance.
        if (node)
            node->sortBias = 2.0f * boundingSphereRadius;
    }
    list.instanceRestore();
    return node;
}

void CVolLite::displayListCallback(SDisplayListCallbackInfo* info)
{
    if (!info || !info->node || !info->node->userData)
        return;
    // The cast relies on addToDisplayList having passed exactly this structure with the node.
    SRenderData* data = static_cast<SRenderData*>(info->node->userData);
    CBeamEffect shaft;
    shaft.setBeamInfo(&data->beam);

    CMini3D::setDefaultMaterialStates();
    if (data->type != eVolLite_BeamOnly) {
        // Channels are cut to their low byte and alpha is forced to 255, so 255, 128, 0 becomes
        // 0xFFFF8000. Without a custom colour, 0 is passed.
        const uint32_t colour = data->useCustomFlareColor ? 0xFF000000u | (uint32_t(data->flareR & 0xFF) << 16) |
                                                                (uint32_t(data->flareG & 0xFF) << 8) |
                                                                uint32_t(data->flareB & 0xFF)
                                                          : 0u;
        shaft.renderFlare(colour, 1.0f);
        // Set again so the shaft starts from the same states whether or not a flare was drawn
        // before it.
        CMini3D::setDefaultMaterialStates();
    }
    if (data->type == eVolLite_FlareOnly)
        return;
    // Returns before the dust, so a shaft of shape 1 shows none even when dustRuns is set.
    if (data->shaftShape == 1) {
        shaft.render(&data->squareTex, 1, false, 0.0f, 0.0f);
        return;
    }
    shaft.render(nullptr, -1, true, 0.0f, 0.0f);
    if (data->dustRuns) {
        CBeamEffect dust;
        dust.setBeamInfo(&data->dustBeam);
        // The layers are drawn one at a time because each has its own angle and scroll.
        for (int layer = 0; layer < 2; ++layer)
            dust.render(&data->dustTex, layer, true, data->dustAngle[layer], data->dustOffset[layer]);
    }
}
