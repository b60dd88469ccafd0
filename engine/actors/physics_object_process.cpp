// CPhysicsObjectBase: per-frame processing (falling out of the world, the
// life timer of temporary chunks, slide and roll sounds), contact
// reporting, impulses, drawing (with the fade of dying debris) and the saved
// state (see physics_object_base.h).
#include "engine/actors/physics_object_base.h"

#include <cmath>

#include "engine/actors/physics_object_props.h"
#include "engine/game/gamebase.h"
#include "engine/physics/body.h"
#include "engine/physics/debris.h"
#include "engine/physics/geom.h"
#include "engine/physics/physics.h"
#include "engine/physics/physobj_def.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/model.h"
#include "engine/render/model_rigid.h"

namespace {

// A negative index such as -1 fails here, and a count of 0 rejects every index.
bool inRange(int i, int n) { return i >= 0 && i < n; }

// The saved chain of a fading node and its opacity.
struct SPhysicsObjectChainData {
    SDisplayListChainData chain;
    // Copy of dieTimer taken while the list is built, so it lies strictly between 0 and 1.
    float alpha;
};

// Scene mask of the visibility test: main, mirror and distortion scenes,
// the shadow scenes on request and the far shadow map.
const int kDrawSceneMask = 0x803;
const int kDrawShadowSceneBit = 0x4;
const int kDrawFarShadowBit = 0x4000;
// Polygon flag word of the fading draw.
const int kFadePolyFlag = 64;
// Frequency and volume of the roll loop from the spin (unclamped).
const float kRollFrequencyBase = 0.85f;
// A spin 37.175514 above the threshold raises the frequency by 0.3, from 0.85 to 1.15.
const float kRollFrequencyScale = 0.3f / 37.175514f;
const float kRollVolumeBase = 0.1f;
const float kRollVolumeOffset = 0.2f;
// A surface speed of 0.2 gives volume 0.1 and a speed of 6.0 gives 1.0, since (6.0 - 0.2) * 0.9 /
// 5.8 is 0.9.
const float kRollVolumeScale = 0.9f / 5.8f;

// Contacts of the geoms reach the actor through the standard notification.
void contactNotify(void* context, const dxJointContactGroup* group)
{
    CActorBase::standardActorODEContactNotify(context, const_cast<dxJointContactGroup*>(group));
}

} // namespace

// ---- Processing ---------------------------------------------------------------

bool CPhysicsObjectBase::needsToProcess()
{
    // The answer depends on contactState, which process() clears at its end, so it has to be asked
    // before that.
    if (rollGeom >= 0 || dieTimer > 0.0f || contactState == 2)
        return true;
    return impactCooldown > 0.0f;
}

// Uses the contactState gathered since the previous call: 2 drives the slide sounds, 1 the roll
// sounds. Both are handled before the state is cleared for the next frame.
void CPhysicsObjectBase::process(float dt)
{
    if (pos.y < kFallOutHeight)
        die();
    // Zero or less means no timer is running. With 0.01 left and a dt of 0.016 the timer drops to
    // -0.006 and the object dies; the outer test keeps later frames from firing it again.
    if (dieTimer > 0.0f) {
        dieTimer -= dt;
        if (dieTimer <= 0.0f)
            die();
    }
    if (!needsToProcess())
        actorFlags &= ~uint32_t(kActorFlagWantsProcessing);
    const CPhysicsObjectProperties* props = getProperties();

    const HSound slideLoop = physPropsSound(props, kPhysSoundSlideLoop);
    if (slideLoop) {
        // The first sliding frame starts the loop, and later ones only move it along with the
        // object.
        if (contactState == 2) {
            if (slideSound.isActive())
                slideSound.setPosition(pos);
            else
                slideLoop.startNotified(pos, slideSound, static_cast<void*>(this));
        } else if (slideSound.isActive()) {
            // The slide has ended while its loop still plays. The handle test prevents a second
            // stop sound from starting over one that is still active.
            if (!slideStopSound.isActive())
                physPropsSound(props, kPhysSoundSlideStop).startNotified(pos, slideStopSound, static_cast<void*>(this));
            if (!needsToProcess())
                actorFlags &= ~uint32_t(kActorFlagWantsProcessing);
        }
    }

    // A negative rollGeom means that no geom rolls. Entries of childGeoms can be null, so the slot
    // is checked as well.
    if (rollGeom >= 0 && definition && rollGeom < childGeoms.n() && childGeoms[rollGeom]) {
        const int type = definition->collisionParts[rollGeom].geomInfo.type;
        float spin = 0.0f;
        if (contactState == 1) {
            const CVector w = getAngularVelocity();
            // The spin is measured in the body frame, where the axis of the shape stays fixed
            // however the object is turned: y for a cylinder, z for a capsule.
            const CVector local = rotation.xformI2B(w);
            if (type == eGeomType_Cylinder)
                spin = local.y;
            else if (type == eGeomType_Capsule)
                spin = local.z;
            else
                spin = local.x + local.y + local.z;
            // rollTime gathers time while the spin is above the threshold and loses it otherwise.
            // A negative value restarts at dt instead of being added to, so a long rest does not
            // delay the next roll sound.
            if (std::fabs(spin) <= kRollSpinThreshold)
                rollTime -= dt;
            else if (rollTime < 0.0f)
                rollTime = dt;
            else
                rollTime += dt;
        } else {
            rollTime -= dt;
        }
        // Between zero and kRollSoundDelay neither branch runs, so a brief loss of contact or spin
        // neither stops the loop nor restarts it.
        if (rollSound.isActive() && rollTime <= 0.0f) {
            if (!rollStopSound.isActive())
                physPropsSound(props, kPhysSoundRollStop).startNotified(pos, rollStopSound, static_cast<void*>(this));
        } else if (rollTime >= kRollSoundDelay) {
            // The cap bounds how long the loop outlasts the rolling: slow frames need to use up no
            // more than kRollSoundDelay before the stop sound starts.
            rollTime = kRollSoundDelay;
            if (!rollSound.isActive()) {
                physPropsSound(props, kPhysSoundRollLoop).startNotified(pos, rollSound, static_cast<void*>(this));
            } else {
                const float r = roundGeomRadius(childGeoms[rollGeom], type);
                rollSound.setPosition(pos);
                // Once rollTime is capped, a frame that takes time off falls below the delay and
                // skips this update, so the spin is above the threshold here and the added term is
                // positive.
                rollSound.setFrequency(kRollFrequencyBase + (std::fabs(spin) - kRollSpinThreshold) * kRollFrequencyScale);
                // Spin times radius is the surface speed, so of two objects with equal spin the
                // larger one is louder.
                rollSound.setVolume(kRollVolumeBase + (std::fabs(spin * r) - kRollVolumeOffset) * kRollVolumeScale);
            }
        }
    }

    impactCooldown -= dt;
    if (!needsToProcess()) {
        actorFlags &= ~uint32_t(kActorFlagWantsProcessing);
        // Drops the negative remainder left by the subtraction above.
        impactCooldown = 0.0f;
    }
    // Cleared last on purpose. needsToProcess() has just seen a slide as 2 and kept the processing
    // flag, so the next call still runs, finds 0 and can start the slide stop sound.
    contactState = 0;
}

void CPhysicsObjectBase::stopProcessing(EStopProcessingReason reason)
{
    CActor::stopProcessing(reason);
    const CPhysicsObjectProperties* props = getProperties();
    physPropsSound(props, kPhysSoundRollStop).start(static_cast<void*>(this));
    physPropsSound(props, kPhysSoundSlideStop).start(static_cast<void*>(this));
}

// ---- Contacts and impulses ---------------------------------------------------------

void CPhysicsObjectBase::setupContactNotify()
{
    const CPhysicsObjectProperties* props = getProperties();
    // Contacts are reported only if something uses them: damage, or an impact, slide or roll
    // sound.
    const bool report = physPropsDamageScale(props) > 0.0f || physPropsSound(props, kPhysSoundImpact) ||
                        physPropsSound(props, kPhysSoundSlideLoop) || physPropsSound(props, kPhysSoundRollLoop);
    for (int k = 0; k < childGeoms.n(); ++k) {
        dxGeom* g = childGeoms[k];
        if (!g)
            continue;
        // Set for silent geoms too, so each geom leads back to its actor whether or not it
        // reports.
        GeomSetActor(g, this);
        GeomSetNotifyContext(g, this);
        if (report) {
            GeomSetNotifyContactCallback(g, contactNotify);
            GeomSetNotifyContactThreshold(g, kContactNotifyThreshold);
        } else {
            // Written explicitly so that a repeated call also removes a callback set earlier.
            GeomSetNotifyContactCallback(g, nullptr);
            GeomSetNotifyContactThreshold(g, 0.0f);
        }
    }
}

// Collects pushes until calculateFM() turns them into a force. Without a point, or with a
// coordinate at or beyond kNoPointCoordinate, the push is purely linear.
void CPhysicsObjectBase::receiveImpulseForce(const CVector& impulse, const CVector* point)
{
    CVector linear = pendingImpulse + impulse;
    CVector angular = pendingAngularImpulse;
    if (point && std::fabs(point->x) < kNoPointCoordinate && std::fabs(point->y) < kNoPointCoordinate &&
        std::fabs(point->z) < kNoPointCoordinate) {
        // The centre of gravity is kept in body space, so it is rotated and moved into the world
        // before the lever arm is taken.
        const CVector c = rotation.xformB2I(getBodyCog()) + pos;
        const CVector r = *point - c;
        // Cross product of arm and impulse: an arm of (1, 0, 0) and a push of (0, 0, 10) add (0,
        // -10, 0). A push through the centre adds no spin.
        angular = angular + CVector(r.y * impulse.z - r.z * impulse.y, r.z * impulse.x - r.x * impulse.z,
                                    r.x * impulse.y - r.y * impulse.x);
    }
    // A push that is not a number, or that overflows what is collected,
    // would carry into the body and through contacts and joints into its
    // neighbours: it is dropped.
    if (!linear.isFinite() || !angular.isFinite())
        return;
    // Stored only after both sums pass the check, so a rejected push leaves the earlier ones
    // intact and does not wake the object.
    pendingImpulse = linear;
    pendingAngularImpulse = angular;
    wakeUp();
}

void CPhysicsObjectBase::calculateFM(CVector& force, CVector& torque, float dt)
{
    if (dt > 0.0f) {
        // An impulse of 10 over a step of 0.02 becomes a force of 500, which gives the same 10
        // back when applied for that step.
        force = pendingImpulse * (1.0f / dt);
        torque = pendingAngularImpulse * (1.0f / dt);
        // Collected impulses near the float limit overflow as forces.
        if (!force.isFinite() || !torque.isFinite()) {
            force = CVector(0, 0, 0);
            torque = CVector(0, 0, 0);
        }
    } else {
        force = CVector(0, 0, 0);
        torque = CVector(0, 0, 0);
    }
    // Cleared on every path so that no push is applied twice; with a dt of zero or less, or on
    // overflow, the collected pushes are discarded.
    pendingImpulse = CVector(0, 0, 0);
    pendingAngularImpulse = CVector(0, 0, 0);
    if (body)
        BodyAngularVelDamp(body, dt, physPropsAngularDamping(getProperties()));
}

void CPhysicsObjectBase::derivativeCallback(void* context, float* force, float* torque, float dt)
{
    // A null argument returns before calculateFM(), so the collected impulses are kept. Otherwise
    // the outputs are overwritten, not added to.
    if (!context || !force || !torque)
        return;
    CVector f, t;
    static_cast<CPhysicsObjectBase*>(context)->calculateFM(f, t, dt);
    force[0] = f.x;
    force[1] = f.y;
    force[2] = f.z;
    torque[0] = t.x;
    torque[1] = t.y;
    torque[2] = t.z;
}

// ---- Drawing -----------------------------------------------------------------------------

CDisplayListNode* CPhysicsObjectBase::addToDisplayList(CDisplayList& list)
{
    if (gGameBase && gGameBase->getCheat(kCheatHidePhysicsObjects))
        return nullptr;
    if (!definition || !definition->file)
        return nullptr;
    // Every exit from here on has to call instanceRestore(); the returns above come before it and
    // need none.
    list.instance(pos, rotation);
    const CPhysicsObjectProperties* props = getProperties();
    int mask = kDrawSceneMask;
    if (physPropsFlags(props) & kPhysPropsShadowScenes)
        mask |= kDrawShadowSceneBit;
    if (renderInFarShadowMap)
        mask |= kDrawFarShadowBit;
    const int visible = list.checkBox(boundingBox, mask);
    if (!(visible & (kNodeOpaque | kNodeTransparent))) {
        list.instanceRestore();
        return nullptr;
    }
    markVisible();

    // In this window the timer value itself serves as the opacity. setupDisplayListChainData()
    // repeats the same test, and the two must agree.
    const bool fading = dieTimer > 0.0f && dieTimer < 1.0f;
    const CPhysicsFile* file = definition->file;
    const int total = definition->renderParts.n();
    int opaqueCount = 0, translucentCount = 0;
    uint32_t passBits = 0;
    // Two passes over the parts: count, then fill.
    auto partOf = [&](int i, CMesh** mesh, CMaterial** material, bool* translucent) -> bool {
        const CPhysicsObjectRenderPart& rp = definition->renderParts[i];
        if (!inRange(rp.logicalPartIndex, logicalPartStatus.n()) ||
            !(logicalPartStatus[rp.logicalPartIndex] & kPartStatusDrawn))
            return false;
        if (!inRange(rp.modelIndex, file->models.n()) || !file->models[rp.modelIndex].model)
            return false;
        const CModel* model = file->models[rp.modelIndex].model;
        if (!inRange(rp.partIndex, model->getPartCount()))
            return false;
        *mesh = model->parts[rp.partIndex].mesh;
        *material = model->getPartMaterial(rp.partIndex, SModelRenderOptions());
        // A fading object puts all its parts in the translucent group, whatever their materials.
        CMaterial* m = *material;
        *translucent = fading || (CDisplayList::getFlagsForMaterials(1, &m) & kNodeTransparent);
        return true;
    };
    for (int i = 0; i < total; ++i) {
        CMesh* mesh;
        CMaterial* material;
        bool translucent;
        if (!partOf(i, &mesh, &material, &translucent))
            continue;
        if (translucent) {
            ++translucentCount;
            passBits |= kNodeTransparent;
        } else {
            ++opaqueCount;
            passBits |= kNodeOpaque;
            // Only opaque parts set this bit, so a fading object adds no shadow caster.
            if (castShadows)
                passBits |= kNodeShadowCaster;
        }
    }
    CDisplayListNode* nodes[2] = {nullptr, nullptr};
    const int counts[2] = {opaqueCount, translucentCount};
    // Group 0 holds the opaque parts and group 1 the translucent ones, each in its own node
    // because their flags differ.
    for (int group = 0; group < 2; ++group) {
        if (counts[group] == 0)
            continue;
        SModelDisplayListData* data = SModelDisplayListData::allocate(list, counts[group], false);
        if (!data)
            break;
        int n = 0;
        // The bound on n keeps the writes inside the arrays, which were allocated for exactly the
        // counted parts.
        for (int i = 0; i < total && n < counts[group]; ++i) {
            CMesh* mesh;
            CMaterial* material;
            bool translucent;
            if (!partOf(i, &mesh, &material, &translucent) || translucent != (group == 1))
                continue;
            data->meshes[n] = mesh;
            data->materials[n] = material;
            ++n;
        }
        data->count = n;
        const uint32_t flags =
            group == 0 ? (passBits & ~uint32_t(kNodeTransparent)) : (passBits & ~uint32_t(kNodeOpaque | kNodeShadowCaster));
        CDisplayListNode* node = list.addNodeNoTrivialReject(boundingBox, SModelDisplayListData::displayListCallback,
                                                             int(flags), this, 0, data);
        if (!node) {
            list.instanceRestore();
            return nullptr;
        }
        // Has to follow the creation of the node, because it wraps the callback the node already
        // holds.
        setupDisplayListChainData(list, node, data);
        nodes[group] = node;
    }
    list.instanceRestore();
    // With both groups present the translucent node hangs off the opaque one; otherwise the single
    // node is returned, or null if nothing was drawn.
    if (nodes[0]) {
        nodes[0]->linkedNode = nodes[1];
        return nodes[0];
    }
    return nodes[1];
}

void CPhysicsObjectBase::setupDisplayListChainData(CDisplayList& list, CDisplayListNode* node,
                                                   SModelDisplayListData* data)
{
    if (!node || !(dieTimer > 0.0f && dieTimer < 1.0f))
        return;
    SPhysicsObjectChainData* chain =
        static_cast<SPhysicsObjectChainData*>(list.allocUserData(int(sizeof(SPhysicsObjectChainData))));
    // Without memory the node keeps its plain callback, and the parts are drawn without the fade.
    if (!chain)
        return;
    // Saved before the node is redirected below; in the reverse order the chain would call itself.
    chain->chain.callback = node->callback;
    chain->chain.userData = node->userData;
    chain->alpha = dieTimer;
    node->callback = physicsObjectBaseChainCallback;
    node->userData = chain;
}

void CPhysicsObjectBase::physicsObjectBaseChainCallback(SDisplayListCallbackInfo* info)
{
    const SPhysicsObjectChainData* chain = static_cast<const SPhysicsObjectChainData*>(info->node->userData);
    const int savedPolyFlag = CMini3D::polyFlag;
    const float savedOpacity = CMini3D::constantColorA;
    CMini3D::polyFlag = kFadePolyFlag;
    // Scales the opacity already in force: a fade of 0.5 under an opacity of 0.5 draws at 0.25.
    // Both globals are put back afterwards so that later nodes are unaffected.
    CMini3D::setOpacity(chain->alpha * savedOpacity);
    chain->chain.chain(info);
    CMini3D::setOpacity(savedOpacity);
    CMini3D::polyFlag = savedPolyFlag;
}
