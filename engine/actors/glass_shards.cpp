// CGlass (see glass.h): the broken pane's pieces, their motion and drawing.
#include "engine/actors/glass.h"

#include <cmath>
#include <initializer_list>

#include "engine/entity/actor_hooks.h"
#include "engine/game/gamebase.h"
#include "engine/math/random.h"
#include "engine/math/xform.h"
#include "engine/platform/gtfo.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"

namespace {

// The release front runs at this speed (units per second) up to its limit.
const float kReleaseSpeed = 20.0f;
// The test in CGlass::process comes before the addition, so the radius may end one step past this
// limit. At 20 units per second the front gets here after 50 seconds.
const float kReleaseLimit = 1000.0f;
// A landing piece that fell further than this shatters; else it bounces.
const float kShatterDrop = 1.5f;
// Scales the whole velocity, not just its vertical part: (2, -6, 0) becomes (-1, 3, 0), so
// sideways drift turns round as well.
const float kBounceVelocity = -0.5f;
const float kBounceSpin = -0.75f;
const float kShardFxDuration = 0.1f;
const int kGlassNodeFlags = kNodeTransparent | kNodeOwnTransform | kNodeNoMaterial;
// A fan over n corners has n - 2 triangles of three indices, and both faces are drawn: 3 * 2 * (6
// - 2) = 24 for the largest piece.
const int kMaxFanIndices = 3 * 2 * (kGlassMaxPieceCorners - 2);

// A zero vector comes back as zero instead of dividing by zero, so a piece whose first corners lie
// on one line gets a zero normal.
CVector normalisedOrZero(const CVector& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? v * (1.0f / length) : CVector(0, 0, 0);
}

SVertexBasis basisVertex(const CVector& p, const CVector& n, float u, float v, float tangentSign)
{
    SVertexBasis out = {};
    out.x = p.x, out.y = p.y, out.z = p.z;
    out.nx = n.x, out.ny = n.y, out.nz = n.z;
    out.u = u, out.v = v;
    out.tx = tangentSign;
    out.by = tangentSign;
    // Opaque white: the lit colour and the pane's opacity come from the
    // lights and the constant colour, which the back end multiplies by it.
    out.color = 0xFFFFFFFFu;
    return out;
}

// The first free shard effect slot, or -1.
int freeEffectSlot()
{
    // A slot holding a handle still counts as free once its effect has ended, so nothing has to
    // clear the array. Without an isEffectActive hook the first slot is always taken.
    for (int i = 0; i < kGlassShardSlots; ++i) {
        const int handle = CGlass::partEffectArray[i];
        if (handle == 0 || !gActorEffectHooks.isEffectActive || !gActorEffectHooks.isEffectActive(handle))
            return i;
    }
    return -1;
}

// The shard effect and sound of a piece that lands hard, where slots are free.
void startShard(const CGlass& owner, const CVector& where)
{
    // These early returns skip the sound too: a pane without a shard effect name, or a landing
    // while all the effect slots are busy, is silent.
    if (owner.shardFxName.isEmpty() || !gActorEffectHooks.startEffect)
        return;
    const int slot = freeEffectSlot();
    if (slot < 0)
        return;
    const int handle = gActorEffectHooks.startEffect(owner.shardFxName, 0, true);
    CGlass::partEffectArray[slot] = handle;
    if (handle && gActorEffectHooks.placeEffect)
        gActorEffectHooks.placeEffect(handle, where, CEulerAngles(0, 0, 0));
    if (handle && gActorEffectHooks.setEffectDuration)
        gActorEffectHooks.setEffectDuration(handle, kShardFxDuration);
    // Sound slots are searched apart from the effect slots. The sound comes from the pane's
    // position, not from where the piece landed, and is dropped when every instance is active.
    for (HSoundInstance& sound : CGlass::soundEffectArray)
        if (!sound.isActive()) {
            owner.pieceBreakSound.startNotified(owner.pos, sound, nullptr);
            return;
        }
}

} // namespace

// ---- Pieces ----------------------------------------------------------------------------

void SPiece::computeVertexList(const CVector& glassSize)
{
    // Needs at least three corners, for the average and for the normal. Vertices are stored
    // relative to the centroid, so that the piece turns about its own centre when orientation is
    // applied.
    CVector centroid(0, 0, 0);
    for (int i = 0; i < vertexCount; ++i)
        centroid = centroid + corners[i];
    centroid = centroid * (1.0f / float(vertexCount));
    const CVector e1 = corners[1] - corners[0], e2 = corners[2] - corners[1];
    const CVector normal = normalisedOrZero(CVector(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                                                    e1.x * e2.y - e1.y * e2.x));
    const float w = glassSize.x, h = glassSize.y;
    for (int i = 0; i < vertexCount; ++i) {
        const CVector p = corners[i] - centroid;
        // Texture coordinates come from the place in the whole pane, so a piece keeps its part of
        // the picture: x = -w/2 gives u = 0, x = w/2 gives u = 1, and the top edge y = h gives v =
        // 0.
        const float u = (w / 2 + corners[i].x) / w;
        const float v = 1.0f - corners[i].y / h;
        renderVertices[i] = basisVertex(p, normal, u, v, 1.0f);
        // The back face starts right after the corners in use, not at a fixed offset; render
        // counts on this layout.
        renderVertices[vertexCount + i] = basisVertex(p, normal * -1.0f, u, v, -1.0f);
    }
}

bool SPiece::process(float dt, float radius)
{
    // A piece the front has not reached hangs still and does not age. With the front at 20 units
    // per second, one 2 units from the hit starts after about 0.1 seconds.
    if (releaseDistance > radius)
        return true;
    // Tested before ageing, so a piece whose life runs out or that shatters in this step stays
    // listed until the next call removes it.
    if (life <= 0.0f)
        return false;
    // Pieces away from the border age at half rate: a life of 1 lasts them 2 seconds, a border
    // piece 1 second.
    life -= touchesFrame ? dt : dt / 2;
    velocity = velocity + acceleration * dt;
    position = position + velocity * dt;
    orientation.pitch += angularVelocity.x * dt;
    orientation.heading += angularVelocity.y * dt;
    orientation.bank += angularVelocity.z * dt;

    CXForm local;
    local.setupLocalToParent(position, orientation);
    float lowest = 1000000.0f;
    for (int i = 0; i < vertexCount; ++i) {
        // The front face vertices are already relative to the centre, so computeVertexList must
        // have run before the first step. The lowest turned corner decides contact, not the
        // centre.
        const SVertexBasis& v = renderVertices[i];
        const CVector world = owner->pos + owner->rotation.xformB2I(CVector(v.x, v.y, v.z) * local);
        lowest = std::fmin(lowest, world.y);
    }
    // Lifts the piece until its lowest corner rests on the floor. With the floor at 0, a lowest
    // corner at -0.2 and the centre at 0.3, the centre moves to 0.5; a start height of 2.4 then
    // makes the drop 1.9, which shatters, while 1.8 makes it 1.3, which bounces.
    if (lowest < owner->floorHeight) {
        CVector centre = owner->pos + owner->rotation.xformB2I(position);
        centre.y += owner->floorHeight - lowest;
        position = owner->rotation.xformI2B(centre - owner->pos);
        const float drop = startWorldPos.y - centre.y;
        if (drop > kShatterDrop) {
            startShard(*owner, centre);
            life = 0.0f;
        } else {
            velocity = velocity * kBounceVelocity;
            angularVelocity = angularVelocity * kBounceSpin;
        }
    }
    return true;
}

void SPiece::render(float k) const
{
    // The index array below has room for six corners at most, and a fan needs at least three.
    if (vertexCount < 3 || vertexCount > kGlassMaxPieceCorners)
        GTFO("CPiece::render - Can't render %d sides", int(vertexCount));
    CMini3D::setOpacity(k * life);
    CMini3D::translate(position);
    CMini3D::instance(orientation, CVector(0, 0, 0));
    unsigned short indices[kMaxFanIndices];
    int triangles = 0;
    for (int i = 1; i + 1 < vertexCount; ++i, ++triangles) {
        indices[3 * triangles + 0] = 0;
        indices[3 * triangles + 1] = (unsigned short)i;
        indices[3 * triangles + 2] = (unsigned short)(i + 1);
    }
    const int n = vertexCount;
    // The back fan runs the other way round so that it faces backwards: for four corners the front
    // is 0 1 2, 0 2 3 and the back is 4 6 5, 4 7 6.
    for (int i = 1; i + 1 < n; ++i, ++triangles) {
        indices[3 * triangles + 0] = (unsigned short)n;
        indices[3 * triangles + 1] = (unsigned short)(n + i + 1);
        indices[3 * triangles + 2] = (unsigned short)(n + i);
    }
    CMini3D::polyList(renderVertices, 2 * n, indices, triangles);
    CMini3D::instanceRestore();
    CMini3D::instanceRestore();
}

// ---- The broken pane's step -----------------------------------------------------------

void CGlass::process(float)
{
    if (!shattered)
        return;
    // The step comes from the pane's own time factor; the argument is ignored.
    const float dt = timeFactor.getDt();
    if (releaseRadius < kReleaseLimit)
        releaseRadius += kReleaseSpeed * dt;
    const float w = glassSize.x, h = glassSize.y, d = glassSize.z;
    // The box is in the pane frame. It starts as the whole pane, which covers the frame pieces
    // still in place, and grows to take in the centres of the moving ones.
    CBoundingBox3D box(CVector(-w / 2, 0, -d / 2), CVector(w / 2, h, d / 2));
    // Walking by the address of the link lets a piece be cut out without tracking the one before
    // it. Clearing owner is what gives the slot back to the pool.
    for (SPiece** link = &movingPieces; *link;) {
        SPiece* piece = *link;
        box.add(piece->position);
        if (piece->process(dt, releaseRadius)) {
            link = &piece->next;
            continue;
        }
        *link = piece->next;
        piece->next = nullptr;
        piece->owner = nullptr;
    }
    setBoundingBox(box);

    frameReleaseTimer -= dt;
    // At most one frame piece comes loose per step, from the head of its list. A random value of
    // 0.4 sets the next wait to 0.16 seconds. Having joined after the loop, the piece first moves
    // in the next step, and still waits for the release front.
    if (frameReleaseTimer < 0.0f) {
        frameReleaseTimer = 0.1f + 0.15f * randomUnit();
        if (SPiece* piece = framePieces) {
            framePieces = piece->next;
            piece->next = movingPieces;
            movingPieces = piece;
            piece->velocity.x = piece->velocity.y = 0.0f;
            piece->angularVelocity = CVector(0, 0, -2.0f * float(M_PI) + 4.0f * float(M_PI) * randomUnit());
        }
    }
    if (!movingPieces && !framePieces && gGameBase)
        gGameBase->enableActor(this, false);
}

// ---- Drawing ------------------------------------------------------------------------------

CDisplayListNode* CGlass::addToDisplayList(CDisplayList& list)
{
    if (shattered && !movingPieces && !framePieces)
        return nullptr;
    if (list.renderMode == CDisplayList::kDisplayListGen3Path)
        return nullptr;
    SRenderData data;
    data.position = pos;
    data.rotation = rotation;
    data.glassTexture = &glassTexture;
    data.reflectionMap = &reflectionMap;
    // The node gets list heads, not copies of the pieces, so the callback draws the pieces as they
    // are when it runs.
    data.movingPieces = movingPieces;
    data.framePieces = framePieces;
    data.glassSize = glassSize;
    data.opacity = opacity;
    data.broken = shattered;
    list.instance(pos, rotation);
    CDisplayListNode* node =
        list.addNode(getBoundingBox(), glassRenderCallbackGen2, kGlassNodeFlags, this, int(sizeof data), &data);
    list.instanceRestore();
    markVisible();
    return node;
}

namespace {

// A pane without a texture name draws white rather than failing.
void selectTexture(textureStruct* texture)
{
    if (texture && texture->slot > 0)
        CMini3D::texture(texture, 0);
    else
        CMini3D::selectWhiteTexture(0);
}

void drawPieces(const CGlass::SRenderData& data, float k)
{
    for (const SPiece* list : {data.movingPieces, data.framePieces})
        for (const SPiece* p = list; p; p = p->next)
            p->render(k);
}

} // namespace

void CGlass::glassRenderCallbackGen2(SDisplayListCallbackInfo* info)
{
    if (!info || !info->node || !info->node->userData)
        return;
    const SRenderData& data = *static_cast<const SRenderData*>(info->node->userData);
    CMini3D::setOriginAndInstance(data.position, data.rotation);

    // Flat two-sided lighting: the lights fold into the ambient colour by
    // how squarely they face the pane.
    float ar, ag, ab;
    CMini3D::getAmbientLight(&ar, &ag, &ab);
    for (int i = 0; i < 3; ++i) {
        if (!CMini3D::isLightActive(i))
            continue;
        float r, g, b;
        CMini3D::getLightColor(&r, &g, &b, i);
        // The absolute value lights both sides alike: a red of 0.5 with a vector z of -0.6 adds
        // 0.3. The light is then set to black so that it does not count twice.
        const float facing = std::fabs(CMini3D::getLightVector(i).z);
        ar += r * facing, ag += g * facing, ab += b * facing;
        CMini3D::setLightColor(0, 0, 0, i);
    }
    CMini3D::setAmbientLight(std::fmin(ar, 1.0f), std::fmin(ag, 1.0f), std::fmin(ab, 1.0f));
    for (int i = 0; i < CMini3D::kMaxLights; ++i)
        CMini3D::setLightVector(CVector(0, 0, 0), i);

    float sa, sr, sg, sb;
    CMini3D::getARGB(&sa, &sr, &sg, &sb);
    const int savedCull = CMini3D::cullMode, savedBlend = CMini3D::blendFlag;
    const int savedLighting = CMini3D::useLighting, savedDest = CMini3D::destBlendFlag;
    const int savedMtb = CMini3D::mtb;
    CMini3D::setARGB(1, 1, 1, 1);
    CMini3D::setTextureTransform(nullptr, -1);
    CMini3D::setCullMode(2);
    CMini3D::blendFlag = 1;
    CMini3D::setLightEnable(1);
    CMini3D::setDestBlend(0);
    CMini3D::setMultiTextureBlend(0);
    selectTexture(data.glassTexture);
    CMini3D::setTextureClamp(0, 0);

    const float w = data.glassSize.x, h = data.glassSize.y;
    // Filled even for a broken pane, though only an intact one draws it. Both passes share it,
    // with new texture coordinates for the second.
    SVertexBasis* quad = static_cast<SVertexBasis*>(CMini3D::tempVertexBuffer);
    const CVector corners[4] = {CVector(w / 2, h, 0), CVector(-w / 2, h, 0), CVector(-w / 2, 0, 0),
                                CVector(w / 2, 0, 0)};
    const float uv[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i)
        quad[i] = basisVertex(corners[i], CVector(0, 0, 1), uv[i][0], uv[i][1], 1.0f);
    static const unsigned short kQuadIndices[6] = {2, 1, 0, 2, 0, 3};

    if (data.broken) {
        drawPieces(data, data.opacity);
    } else {
        CMini3D::setOpacity(data.opacity);
        CMini3D::polyList(quad, 4, kQuadIndices, 2);
    }

    // The reflection: the quad's corners projected to the screen.
    for (int i = 0; i < 4; ++i) {
        const float p[3] = {corners[i].x, corners[i].y, corners[i].z};
        STVertex v;
        CMini3D::rotatePoint(p, &v);
        // Keeps the division from blowing up or changing sign for corners close to the eye or
        // behind it. A corner at x = 1, y = 1, z = 2 gets u = 0.75 and v = 0.25.
        const float z = std::fmax(v.z, 1.0f);
        quad[i].u = 0.5f + v.x * 0.5f / z;
        quad[i].v = 0.5f - v.y * 0.5f / z;
    }
    CMini3D::setLightEnable(0);
    CMini3D::setDestBlend(1);
    selectTexture(data.reflectionMap);
    CMini3D::setTextureClamp(3, 0);
    if (data.broken) {
        // Pieces keep their own pane coordinates in this pass, and its strength of 0.5 does not
        // depend on the pane's opacity.
        drawPieces(data, 0.5f);
    } else {
        CMini3D::setOpacity(0.5f);
        CMini3D::polyList(quad, 4, kQuadIndices, 2);
    }

    CMini3D::setLightEnable(savedLighting);
    // Pairs with setOriginAndInstance at the top of the callback.
    CMini3D::instanceRestore();
    CMini3D::setMultiTextureBlend(0);
    CMini3D::setDestBlend(savedDest);
    CMini3D::blendFlag = savedBlend;
    CMini3D::setCullMode(savedCull);
    CMini3D::setARGB(sa, sr, sg, sb);
    CMini3D::setMultiTextureBlend(savedMtb);
}
