// CWaterActorBase (see water_actor_base.h): the class, its level text,
// set-up, raising and lowering, queries, collision and damage. The wave
// step and the bodies in the water are in water_sim.cpp, the drawing in
// water_actor_draw.cpp.
#include "engine/actors/water_actor_base.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/actors/actor_properties.h"
#include "engine/collide/collision_info.h"
#include "engine/core/heap.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/rwbase.h"
#include "engine/file/writer.h"
#include "engine/game/gamebase.h"
#include "engine/math/random.h"
#include "engine/platform/gtfo.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/script/vesko_vm.h"

// The patch is a height field moved by set-up, a per-frame step and hits. Set-up rounds the grid
// sides, allocates the three parallel grids, levels the heights and derives the cell sizes, in
// that order, because each step uses the one before. The frame step turns the level conditions
// into a raise state, places the actor from baseY and param, and then runs the bodies and the
// waves over the grid. Height queries and damage share one path from a world point to a cell: into
// the local frame, over the rectangle, then divided by the cell size. A hit only alters heights
// and leaves prevHeights alone, so the difference between them carries its speed.
int32_t CWaterActorBase::fileVersion = 21;
CEntityClassType CWaterActorBase::registryEntry("CWaterActorBase", nullptr, &CWaterActorBase::fileVersion, 21,
                                                &CActor::registryEntry, sizeof(CWaterActorBase), nullptr);

// One set of textures, filter value and bow wave radius serves all patches; resetShared gives them
// their start values.
textureStruct CWaterActorBase::waterTex[kWaterTextureCount];
float CWaterActorBase::filt = 0.0f;
float CWaterActorBase::rad = 2.0f;

namespace {

const char* const kWaterClass = "CWaterActorBase";
// Frame of a raise condition: the patch and the answer.
const int kWaterConditionFrame = 8;
const float kDefaultBowWaveRadius = 2.0f;
// Largest grid side: the rounded size is kept within 16 bits.
const int kMaxGridSide = 0x7FF8;
// Query purposes the patch answers.
const int kQueryCameraPush = eCollisionPurpose_Camera;
const int kQueryVisibility = 5;
const int kQueryBoundingBox = 7;
// Reach of getWaterHeight above and below the box.
const float kHeightReachAbove = 5.0f;
const float kHeightReachBelow = 20.0f;
// The visible-water box keeps this much above the calm surface.
const float kVisibleTopMargin = 0.5f;
// Splashes: the cap on a hit's strength, its scale and the hit's spread.
const float kHitStrengthCap = 20.0f;
// A hit of strength 10 gives 3, and anything from 20 upwards gives 6, before the continuous
// strength is added.
const float kHitStrengthScale = 0.3f;
// Render modes with a surface material.
const int kRenderModeTexture = 1;
const int kRenderModeMaterial = 2;
const int kRenderModeMaterialOnly = 3;
// Geometry type asked of the material (as the sky and the global water).
const int kWaterMaterialGeometry = 1;

// A grid side rounded up to the drawing block; sizes below one block (a
// bad level value) take one block, so the cell sizes stay finite.
int roundGridSide(int32_t n)
{
    if (n < kWaterBlock)
        return kWaterBlock;
    // The cap is itself a multiple of 8, so it can be returned without rounding, and the addition
    // below cannot overflow.
    if (n > kMaxGridSide)
        return kMaxGridSide;
    // Works because the block is a power of two: 8 stays 8, while 9 becomes 16 & ~7 = 16.
    return (n + kWaterBlock - 1) & ~(kWaterBlock - 1);
}

// A grid of cells floats from the MEM2 heap; null when it cannot be had.
float* allocGrid(int64_t cells)
{
    // The product needs 64 bits: two sides at the cap give about 1.07 billion cells, over 4
    // billion bytes, which an int would wrap.
    const int64_t bytes = cells * int64_t(sizeof(float));
    // No cells also gives null, so the caller treats an empty grid like a failed allocation.
    return static_cast<float*>(bytes > 0 && bytes <= INT32_MAX ? ourMalloc2(int(bytes)) : nullptr);
}

// The older colour keys replace one byte of the colour; a value above 255
// is clamped to the byte rather than spilling into the next one.
void setColourByte(uint32_t* colour, int shift, int value)
{
    // With shift 8, a value of 300 turns 0x245240 into 0x24FF40; negative values become 0.
    const uint32_t v = value < 0 ? 0u : (value > 255 ? 255u : uint32_t(value));
    *colour = (*colour & ~(0xFFu << shift)) | (v << shift);
}

} // namespace

// ---- Class -----------------------------------------------------------------------------

void CWaterActorBase::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    typedef CWaterActorBase W;
    // Without a registry only the registration is skipped; the properties and the script class are
    // still set up.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    // Each row ties a level key to a member by offset and byte size, so a change of a member's
    // type must be matched here. State and param are among them, which lets a level start a patch
    // part of the way up.
    const SActorProperty kProperties[] = {
        {P::eDataType_CVector, "Size", "size", ENTITY_MEMBER_OFFSET(W, size), int(sizeof(CVector))},
        {P::eDataType_Int, "Size x (mult of 8)", "maxWaterX", ENTITY_MEMBER_OFFSET(W, maxWaterX), 4},
        {P::eDataType_Int, "Size z (mult of 8)", "maxWaterZ", ENTITY_MEMBER_OFFSET(W, maxWaterZ), 4},
        {P::eDataType_String, "Material", "materialName", ENTITY_MEMBER_OFFSET(W, materialName),
         int(sizeof(DynamicString))},
        {P::eDataType_Int, "Is a circle ?", "circleFlag", ENTITY_MEMBER_OFFSET(W, circleFlag), 4},
        {P::eDataType_Int, "Visible from underneath ?", "underneathFlag", ENTITY_MEMBER_OFFSET(W, underneathFlag), 4},
        {P::eDataType_Int, "Ground Type", "groundType", ENTITY_MEMBER_OFFSET(W, groundType), 4},
        {P::eDataType_Float, "Wave frequency (waterV)", "waterV", ENTITY_MEMBER_OFFSET(W, waterV), 4},
        {P::eDataType_Float, "Wave amplitude (initRandDH)", "initRandDH", ENTITY_MEMBER_OFFSET(W, initRandDH), 4},
        {P::eDataType_Float, "Wave dampen", "dampen", ENTITY_MEMBER_OFFSET(W, dampen), 4},
        {P::eDataType_Float, "Calm height (calmH)", "calmH", ENTITY_MEMBER_OFFSET(W, calmH), 4},
        {P::eDataType_Float, "Speed water is flowing", "flowSpeed", ENTITY_MEMBER_OFFSET(W, flowSpeed), 4},
        {P::eDataType_Float, "Headind of flow", "flowHeading", ENTITY_MEMBER_OFFSET(W, flowHeading), 4},
        {P::eDataType_Bool, "Render ambient only", "renderAmbientOnly", ENTITY_MEMBER_OFFSET(W, renderAmbientOnly),
         1},
        {P::eDataType_Int, "Render mode", "basePassFlag", ENTITY_MEMBER_OFFSET(W, basePassFlag), 4},
        {P::eDataType_Unsigned, "Color", "color", ENTITY_MEMBER_OFFSET(W, color), 4},
        {P::eDataType_Float, "Opacity", "opacity", ENTITY_MEMBER_OFFSET(W, opacity), 4},
        {P::eDataType_Int, "Is reflective?", "isReflective", ENTITY_MEMBER_OFFSET(W, isReflective), 4},
        {P::eDataType_Texture, "Reflection map", "reflectionMap", ENTITY_MEMBER_OFFSET(W, reflectionMap),
         int(sizeof(textureStruct))},
        {P::eDataType_Int, "Auto-generate reflection maps", "autogenEnvMaps", ENTITY_MEMBER_OFFSET(W, autogenEnvMaps),
         4},
        {P::eDataType_Int, "State", "state", ENTITY_MEMBER_OFFSET(W, state), 4},
        {P::eDataType_Float, "Height delta", "heightDelta", ENTITY_MEMBER_OFFSET(W, heightDelta), 4},
        {P::eDataType_Float, "Time to move up", "timeToMoveUp", ENTITY_MEMBER_OFFSET(W, timeToMoveUp), 4},
        {P::eDataType_Float, "Time to move down", "timeToMoveDown", ENTITY_MEMBER_OFFSET(W, timeToMoveDown), 4},
        {P::eDataType_CEventCondition, "Move up condition", "moveUpCondition", ENTITY_MEMBER_OFFSET(W, moveUpCondition),
         int(sizeof(CEventCondition))},
        {P::eDataType_CEventCondition, "Move down condition", "moveDownCondition",
         ENTITY_MEMBER_OFFSET(W, moveDownCondition), int(sizeof(CEventCondition))},
        {P::eDataType_Float, "Raise sequence progress", "param", ENTITY_MEMBER_OFFSET(W, param), 4},
    };
    addActorProperties(t, kProperties);
    VeskoVirtualMachine::exportClass(kWaterClass, "CActor", -1);
}

void CWaterActorBase::resetShared()
{
    filt = 0.0f;
    rad = kDefaultBowWaveRadius;
    // Only the names water00 to water15 are given here; cacheRenderResources caches the textures
    // when a patch needs them.
    for (int i = 0; i < kWaterTextureCount; ++i) {
        waterTex[i] = textureStruct();
        char name[32];
        std::snprintf(name, sizeof name, "water\\water%02d.tga", i);
        waterTex[i].setName(name);
    }
}

// The grids start null, which freeGrids and allocMemory rely on to tell that there is nothing to
// release. prevDeltaT starts at a thirtieth of a second so that the first wave step has a finite
// time ratio.
CWaterActorBase::CWaterActorBase()
    : size(10, 2, 10), maxWaterX(8), maxWaterZ(8), material(nullptr), circleFlag(0), underneathFlag(0),
      groundType(6), waterV(400.0f), initRandDH(0.5f), dampen(0.1f), calmH(128.0f), flowSpeed(0.0f),
      flowHeading(0.0f), renderAmbientOnly(false), basePassFlag(0), color(0x245240), opacity(0.25f),
      isReflective(1), autogenEnvMaps(0), heights(nullptr), prevHeights(nullptr), shade(nullptr),
      prevDeltaT(1.0f / 30.0f), cellSizeX(0.0f), cellSizeZ(0.0f), allocX(0), allocZ(0), state(eWaterState_Down),
      heightDelta(0.0f), timeToMoveUp(1.0f), timeToMoveDown(1.0f),
      moveUpCondition("bool <actor>_shouldMoveUp(@CWaterActorBase waterActor)", kWaterConditionFrame),
      moveDownCondition("bool <actor>_shouldMoveDown(@CWaterActorBase waterActor)", kWaterConditionFrame),
      param(0.0f), baseY(0.0f), texFrame(0)
{
    materialName = "church_water";
    reflectionMap.setName("default_refmap.tga");
    // An empty first name means the shared values have not been set up yet, so the first patch
    // does it and later ones leave them alone.
    if (!waterTex[0].name[0])
        resetShared();
    actorFlags |= kActorFlagRenderable | kActorFlagCollidable | kActorFlagAllRooms;
}

CWaterActorBase::~CWaterActorBase()
{
    freeGrids();
    releaseMaterial();
    materialName = "";
}

void CWaterActorBase::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CActor::createNetworkEntity(mode, templateEntity);
}

// Null grids are skipped, so this also clears up after an allocation that got only some of the
// three. Zeroing the allocated sizes keeps them in step with the pointers.
void CWaterActorBase::freeGrids()
{
    for (float** grid : {&heights, &prevHeights, &shade}) {
        if (*grid)
            ourFree2(*grid);
        *grid = nullptr;
    }
    allocX = allocZ = 0;
}

// Gives back the one reference this actor holds; clearing the pointer makes a second call do
// nothing.
void CWaterActorBase::releaseMaterial()
{
    if (material)
        CMaterialCache::removeReference(material);
    material = nullptr;
}

// Called by set-up and also while level text is read, when the sizes may not be rounded yet. Only
// shade gets values here; heights and prevHeights are filled by setup.
bool CWaterActorBase::allocMemory(String& error)
{
    if (allocX == maxWaterX && allocZ == maxWaterZ && heights)
        return true;
    // The shade of the old grid survives where both grids have cells (a
    // level's shade read before set-up rounds the sizes up).
    float* oldShade = shade;
    // The old sizes are taken before freeGrids zeroes them, as the copy below needs the old row
    // length.
    const int oldX = allocX, oldZ = allocZ;
    // Detaching the shade keeps freeGrids from releasing it; from here on oldShade owns it and
    // both ways out must free it.
    shade = nullptr;
    freeGrids();
    // The material reference goes with the old grids; setup calls cacheRenderResources afterwards,
    // which loads it again in the modes that use one.
    releaseMaterial();
    // A negative side counts as 0, which gives no cells and ends in the error below.
    const int nx = maxWaterX > 0 ? maxWaterX : 0, nz = maxWaterZ > 0 ? maxWaterZ : 0;
    const int64_t cells = int64_t(nx) * int64_t(nz);
    heights = allocGrid(cells);
    prevHeights = allocGrid(cells);
    shade = allocGrid(cells);
    if (!heights || !prevHeights || !shade) {
        // A size the heap cannot hold refuses the patch, not the program.
        freeGrids();
        if (oldShade)
            ourFree2(oldShade);
        error.printf("CWaterActorBase::allocMemory - %s: Out of memory allocating water (%d x %d cells)", getName(),
                     nx, nz);
        return false;
    }
    for (int64_t i = 0; i < cells; ++i)
        shade[i] = 1.0f;
    if (oldShade) {
        // Cells are matched by coordinates, not by index, because the row length changes. When 10
        // x 10 grows to 16 x 16, cell (3, 2) moves from index 23 to index 35.
        for (int z = 0; z < oldZ && z < nz; ++z)
            for (int x = 0; x < oldX && x < nx; ++x)
                shade[int64_t(z) * nx + x] = oldShade[int64_t(z) * oldX + x];
        ourFree2(oldShade);
    }
    // The sizes are recorded only once all three grids exist, so matching sizes can be taken as
    // proof of usable grids.
    allocX = nx;
    allocZ = nz;
    return true;
}

// ---- Level text --------------------------------------------------------------------------

bool CWaterActorBase::readPropertyText(const char* tag, CInStream& in, String& error)
{
    if (tag && __zel_stricmp(tag, "waterShadow") == 0) {
        // The grids follow the sizes read so far; the values fill the
        // allocated grid, so a short or overlong list can never run past it.
        if (!allocMemory(error))
            return false;
        // The values run along x first, then z, the same order as cellIndex and writeText. If
        // reading fails part way, the cells already read keep their new values.
        const int64_t cells = int64_t(allocX) * allocZ;
        for (int64_t i = 0; i < cells; ++i)
            if (!CRWBase::readText_float(in, &shade[i], error, false))
                return false;
        return true;
    }
    // The colour is packed as 0xRRGGBB, so each key names the shift of its byte.
    const struct {
        const char* key;
        int shift;
    } kColourKeys[] = {{"waterR", 16}, {"waterG", 8}, {"waterB", 0}};
    for (const auto& k : kColourKeys)
        if (tag && __zel_stricmp(tag, k.key) == 0) {
            int value = 0;
            if (!CRWBase::readText_int(in, &value, error))
                return false;
            setColourByte(&color, k.shift, value);
            return true;
        }
    return CActor::readPropertyText(tag, in, error);
}

bool CWaterActorBase::writeText(CWriter& writer, String& error)
{
    if (!CActor::writeText(writer, error))
        return false;
    COutStream* out = writer.beginProperty("waterShadow", error);
    if (!out)
        return false;
    // Without a grid the property is still written, with no values in it.
    const int64_t cells = shade ? int64_t(allocX) * allocZ : 0;
    bool written = true;
    for (int64_t i = 0; i < cells && written; ++i) {
        written = CRWBase::writeText_float(*out, &shade[i], error);
        if (written && out->write("\n", 1) != 1) {
            error = "Failed to write to output stream";
            written = false;
        }
    }
    // The property is closed even after a failed write. Its own error then goes to a spare string,
    // so that the first cause is the one reported.
    FastString closeError;
    const bool closed = writer.endProperty(written ? error : closeError);
    return written && closed;
}

// ---- Set-up and processing ---------------------------------------------------------------

bool CWaterActorBase::setup(String& error, CStrList& warnings)
{
    // Rounding must come before allocMemory and the cell sizes, or the grid and its geometry would
    // disagree.
    maxWaterX = roundGridSide(maxWaterX);
    maxWaterZ = roundGridSide(maxWaterZ);
    // A raise state the level gives out of range fails here rather than
    // stopping the program in the first frame.
    if (state < eWaterState_Down || state >= eWaterState_Count) {
        error = "CWaterActorBase::process - Bad state";
        return false;
    }
    if (!CActor::setup(error, warnings))
        return false;
    // Takes out the part of the raise already contained in pos.y. At height 12 with a delta of 4
    // and param 0.5 the base is 10, and process puts a rising patch back near 12 rather than
    // adding the raise twice.
    baseY = pos.y - heightDelta * param;

    if (!allocMemory(error))
        return false;
    // Fits an int, since two sides at the cap stay below 2^31.
    const int cells = maxWaterX * maxWaterZ;
    // Equal current and previous heights mean the water starts without any speed.
    for (int i = 0; i < cells; ++i)
        heights[i] = prevHeights[i] = calmH;
    // The outermost ring of cells stays at calmH; only the inner cells are disturbed.
    if (initRandDH != 0.0f)
        for (int z = 1; z < maxWaterZ - 1; ++z)
            for (int x = 1; x < maxWaterX - 1; ++x) {
                // With calmH 128 and initRandDH 0.5, a random value of 0.25 gives 127.75.
                const float h = calmH - initRandDH + 2.0f * initRandDH * randomUnit();
                heights[cellIndex(x, z)] = prevHeights[cellIndex(x, z)] = h;
            }

    cellSizeX = size.x / float(maxWaterX);
    cellSizeZ = size.z / float(maxWaterZ);
    // The half height covers the random waves even when size.y is small: a size.y of 0.4 with
    // waves of 0.5 gives a box from -0.5 to 0.5.
    const float b = std::fmax(initRandDH, size.y / 2);
    setBoundingBox(CBoundingBox3D(CVector(-size.x / 2, -b, -size.z / 2), CVector(size.x / 2, b, size.z / 2)));

    if (!moveUpCondition.setup(error) || !moveDownCondition.setup(error))
        return false;
    return cacheRenderResources(error, warnings);
}

bool CWaterActorBase::cacheRenderResources(String& error, CStrList& warnings)
{
    if (basePassFlag == kRenderModeTexture)
        for (textureStruct& t : waterTex)
            if (!CMini3D::cacheTexture(&t, error, warnings))
                return false;
    if (isReflective && !CMini3D::cacheTexture(&reflectionMap, error, warnings))
        return false;
    texFrame = 0;
    if ((basePassFlag == kRenderModeMaterial || basePassFlag == kRenderModeMaterialOnly) && !materialName.isEmpty()) {
        // A repeated set-up may still hold a material, since allocMemory returns early when the
        // sizes match; dropping it first keeps the reference count right.
        releaseMaterial();
        material = CMaterialCache::loadByName(materialName, kWaterMaterialGeometry, error);
        if (!material || !material->cache(error, warnings))
            return false;
    }
    return true;
}

void CWaterActorBase::process(float deltaT)
{
    // Counts through 31 values, 0 to 30. Halved, they give textures 0 to 15, the last of which
    // shows for one frame only.
    if (++texFrame > kWaterLastTexFrame)
        texFrame = 0;
    // Both conditions are asked every frame in any state. The down condition comes second and wins
    // when both hold, and a patch can be turned round half way because param carries on from its
    // current value.
    if (callEventConditionPassingThis(moveUpCondition) > 0)
        state = eWaterState_Rising;
    if (callEventConditionPassingThis(moveDownCondition) > 0)
        state = eWaterState_Sinking;
    switch (state) {
    case eWaterState_Down:
        param = 0.0f;
        break;
    case eWaterState_Rising:
        // param is the raised fraction from 0 to 1. With 4 seconds to move up, a frame of 0.5
        // seconds adds 0.125.
        param += deltaT / timeToMoveUp;
        if (param > 1.0f) {
            param = 1.0f;
            state = eWaterState_Up;
        }
        break;
    case eWaterState_Up:
        param = 1.0f;
        break;
    case eWaterState_Sinking:
        // Sinking uses its own duration, so the two directions can differ in speed.
        param -= deltaT / timeToMoveDown;
        if (param < 0.0f) {
            param = 0.0f;
            state = eWaterState_Down;
        }
        break;
    default:
        // Set-up refuses any other state; nothing else writes it.
        GTFO("CWaterActorBase::process - Bad state");
    }
    // The height is worked out afresh from baseY, so rounding does not build up over many frames.
    // A change to pos.y made elsewhere is overwritten here, while x and z are kept.
    const CVector at(pos.x, baseY + heightDelta * param, pos.z);
    setPos(&at, nullptr);
    // A frame of no time moves nothing, and would leave the next step's
    // ratio deltaT / prevDeltaT infinite.
    if (wasVisible(1) && heights && deltaT > 0.0f) {
        // The bodies act on the water before the wave step, so what they do to the heights is part
        // of this frame's step.
        simPhysicsBodiesOnWater(deltaT);
        waveStep(deltaT);
        // Stored only after a step has run, so a patch coming back into view compares with its
        // last simulated frame, not with the time spent off screen.
        prevDeltaT = deltaT;
    }
}

// ---- Queries ----------------------------------------------------------------------------

int CWaterActorBase::wrapOnce(int i, int count)
{
    // With a count of 8, -1 becomes 7 and 8 becomes 0; 17 becomes 9, is still outside and gives
    // -1.
    if (i < 0)
        i += count;
    else if (i >= count)
        i -= count;
    return i >= 0 && i < count ? i : -1;
}

// The result is measured from the patch's centre, so callers add half the size to get offsets from
// the corner.
CVector CWaterActorBase::toLocal(const CVector& p) const
{
    return rotation.xformI2B(p - pos);
}

// Shifts the origin from the centre to the corner, then divides by the cell size. With a size of
// 10 and 8 cells, a local x of 1 gives 6 / 1.25 = 4.8, cell 4. Values are clamped before the
// conversion because a float outside the int range has no defined result, and one that is not
// finite gives cell 0.
void CWaterActorBase::cellOf(const CVector& l, int* gx, int* gz) const
{
    // Truncation towards zero, as the grid coordinates are defined; the
    // callers only pass points over (or at the edge of) the patch.
    const float fx = (l.x + size.x / 2) / cellSizeX, fz = (l.z + size.z / 2) / cellSizeZ;
    *gx = std::isfinite(fx) ? int(std::fmax(std::fmin(fx, 1e6f), -1e6f)) : 0;
    *gz = std::isfinite(fz) ? int(std::fmax(std::fmin(fz, 1e6f), -1e6f)) : 0;
}

bool CWaterActorBase::getWaterHeight(const CVector& p, float* height) const
{
    const CVector l = toLocal(p);
    const float ex = l.x + size.x / 2, ez = l.z + size.z / 2;
    // Written as a negated test so that a coordinate that is not a number fails. The far edge is
    // excluded, which keeps the offset within the last cell.
    if (!(ex >= 0 && ex < size.x && ez >= 0 && ez < size.z))
        return false;
    const CBoundingBox3D& box = getBoundingBox();
    if (!(l.y <= box.max.y + kHeightReachAbove && l.y >= box.min.y - kHeightReachBelow))
        return false;
    // A null height asks only whether the point is over the water.
    if (height) {
        int gx, gz;
        cellOf(l, &gx, &gz);
        gx = wrapOnce(gx, maxWaterX);
        gz = wrapOnce(gz, maxWaterZ);
        // Without a grid that matches the current sizes the calm level, pos.y, is reported.
        // Otherwise, at pos.y 10, a cell of 128.3 against a calmH of 128 reports 10.3.
        if (!heights || gx < 0 || gz < 0 || maxWaterX != allocX || maxWaterZ != allocZ)
            *height = pos.y;
        else
            *height = pos.y + heights[cellIndex(gx, gz)] - calmH;
    }
    return true;
}

// ---- Collision and damage -------------------------------------------------------------

bool CWaterActorBase::collideWithMe(CCollisionInfo& query)
{
    // The query carries this patch's ground type while it is tested and gets its old surface back
    // on a hit or a miss, so the change does not reach later users of the query.
    const uint32_t saved = query.context.surface;
    query.context.surface = uint32_t(groundType);
    bool hit = false;
    // Purposes other than these and the bounding box query pass through the water without a hit.
    if (query.purpose == kQueryCameraPush || query.purpose == kQueryVisibility)
        hit = collideWithVisibleWater(query);
    else if (query.purpose == kQueryBoundingBox)
        hit = collideWithMyBoundingBox(query);
    query.context.surface = saved;
    return hit;
}

bool CWaterActorBase::collideWithVisibleWater(CCollisionInfo& query)
{
    // The test runs on a local-frame copy in scratch memory, so a rejected hit leaves the caller's
    // query without it. No scratch memory counts as a miss.
    CCollisionInfo* local = static_cast<CCollisionInfo*>(pushScratchMemory(int(sizeof(CCollisionInfo))));
    if (!local)
        return false;
    // Scratch memory is raw, so the object is constructed by hand; the guard after it cleans up on
    // each way out.
    local->constructor();
    CScratchLocalCleanupHelper<CCollisionInfo> guard(local, __FILE__, __LINE__);
    query.instance(pos, rotation, local);
    CBoundingBox3D box = getBoundingBox();
    // A size.y of 6 has a half height of 3, so a box top at 3 drops by 2.5 to 0.5. A size.y of 1
    // or less lowers nothing.
    box.max.y -= std::fmax(size.y / 2 - kVisibleTopMargin, 0.0f);
    if (box.max.y < box.min.y)
        box.max.y = box.min.y;
    if (!local->intersectBox(box))
        return false;
    // The box test accepts the corners outside the ellipse, so the latest hit point is checked as
    // well. This must come before instanceRestore, which hands the result to the caller's query.
    if (circleFlag && local->results && local->resultCount > 0) {
        const CVector& p = local->results[local->resultCount - 1].point;
        const float a = p.x / (size.x / 2), c = p.z / (size.z / 2);
        if (!(a * a + c * c <= 1.0f))
            return false;
    }
    query.instanceRestore(pos, rotation, *local);
    return true;
}

bool CWaterActorBase::getHurt(SDamageInfo& damage)
{
    // Set before any test, so the damage counts as handled even when no splash follows.
    damage.handled = 1;
    if (!CActor::getHurt(damage))
        return false;
    // The code below indexes by the current sizes, so grids of another size must not be touched.
    if (!heights || allocX != maxWaterX || allocZ != maxWaterZ)
        return false;
    const CVector l = toLocal(damage.notify.result.point);
    const float ex = l.x + size.x / 2, ez = l.z + size.z / 2;
    // Here the near edge is excluded and the far edge included, the reverse of getWaterHeight.
    if (!(ex > 0 && ex <= size.x && ez > 0 && ez <= size.z))
        return false;
    if (circleFlag) {
        const float a = l.x / (size.x / 2), c = l.z / (size.z / 2);
        if (!(a * a + c * c <= 1.0f))
            return false;
    }
    int ix, iz;
    cellOf(l, &ix, &iz);
    // A hit exactly on the far edge computes an index equal to the grid side; it is moved back to
    // the last cell.
    ix = ix < maxWaterX - 1 ? ix : maxWaterX - 1;
    iz = iz < maxWaterZ - 1 ? iz : maxWaterZ - 1;

    // The cap and the scale apply to the single hit's strength only; the continuous strength is
    // added in full.
    const float k = kHitStrengthScale * std::fmin(damage.strength, kHitStrengthCap) + damage.continuousStrength;
    const float u = randomUnit(), u2 = randomUnit();
    // For random values from 0 to 1, lift lies between k and 2k and spread between -k/2 and k/2.
    float lift = k * (1.0f + u);
    const float spread = k * (u2 - 0.5f);
    const float T = gGameBase ? gGameBase->getFrameTime() : 0.0f;
    // Without a frame time the hit moves nothing (and no speed is known).
    const int hit = cellIndex(ix, iz);
    // The cell's present vertical speed, from its last change in height.
    const float w = T > 0.0f ? (heights[hit] - prevHeights[hit]) / T : 0.0f;
    // Holds lift plus present speed to 2k, so repeated hits do not pile up without limit. With k
    // 3, lift 5 and speed 4, the lift falls to 2; a cell already faster than 2k gets a negative
    // lift.
    if (lift + w > 2.0f * k)
        lift = 2.0f * k - w;

    heights[hit] += (lift + spread) * T;
    // Neighbours outside the grid are skipped rather than wrapped, so a hit at the edge does not
    // splash on the opposite side.
    for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx) {
            if (!dx && !dz)
                continue;
            const int x = ix + dx, z = iz + dz;
            if (x < 0 || x >= maxWaterX || z < 0 || z >= maxWaterZ)
                continue;
            // With lift 4, spread 1 and a frame of 0.1 seconds, the hit cell rises by 0.5, each
            // diagonal neighbour by 0.25 and each side neighbour by 0.1.
            heights[cellIndex(x, z)] += (dx && dz ? 0.5f * (lift + spread) : spread) * T;
        }
    return true;
}
