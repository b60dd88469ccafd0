// The soft body's physics: bones become bodies joined to their parents,
// started from the instance's pose and written back into it each frame.
#include "engine/anim/soft_body_sim.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/anim_limits.h"
#include "engine/anim/blend_channel.h"
#include "engine/anim/pose.h"
#include "engine/anim/skeleton.h"
#include "engine/collide/collision_info.h"
#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "engine/math/dirmat.h"
#include "engine/math/quat.h"
#include "engine/math/xform.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/contact_material.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/geom.h"
#include "engine/physics/joint.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/mass.h"
#include "engine/physics/physics.h"
#include "engine/platform/frametime.h"
#include "engine/platform/gtfo.h"

namespace {

const float kRestartDistance = 2.0f; // feet, in the horizontal plane
const float kStretchDistance = 2.0f; // joint anchors further apart: the bone lets go
// Seconds, set by startSBS. While it is above 9 restTest refuses to report rest, and process
// switches the bodies off when it has run down.
const float kLifeTime = 10.0f;
// Tested against the owner's height, not against the bodies; below it both process functions
// switch the bodies off and leave the bones unwritten.
const float kFallLimit = -1000.0f;
// Category bit given to the geoms in attachJoints. setSelfCollide adds or clears the same bit in
// the collide mask, which decides whether the parts meet one another.
const uint32_t kCategoryBits = 2;
const int kGroundType = 16;
const char* const kReferenceBoneName = "Bip01 Spine";
// Joint type whose connections do not share an impulse.
const int kImpulseExcludedJointType = 5;

// Joint parameters by number; the second and third axis add these.
enum { kLoStop = 0, kHiStop = 1, kVel = 2, kFMax = 3, kBounce = 5, kStopERP = 7, kStopCFM = 8 };
// Added to a parameter's number, so kAxis2 + kHiStop is 0x101, the high stop of the second axis.
const int kAxis2 = 0x100;
const int kAxis3 = 0x200;

float length(const CVector& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// r (row-major 3x3) times v.
CVector turn(const float r[3][3], const CVector& v)
{
    return CVector(r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z, r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z,
                   r[2][0] * v.x + r[2][1] * v.y + r[2][2] * v.z);
}

// Transpose of r times v.
CVector turnBack(const float r[3][3], const CVector& v)
{
    // For a rotation the transpose is the inverse, so this undoes turn; with a scaled or sheared
    // matrix it would not.
    return CVector(r[0][0] * v.x + r[1][0] * v.y + r[2][0] * v.z, r[0][1] * v.x + r[1][1] * v.y + r[2][1] * v.z,
                   r[0][2] * v.x + r[1][2] * v.y + r[2][2] * v.z);
}

// out is written while a and b are still being read, so it must not be the same array as either of
// them.
void multiply(float out[3][3], const float a[3][3], const float b[3][3])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// The physics' 3x4 rotation of a row-major 3x3.
void toPhysics(float out[12], const float r[3][3])
{
    // The rows are four floats apart and the fourth float stays 0: r[1][2] lands in out[6], and
    // out[7] is padding.
    std::memset(out, 0, 12 * sizeof(float));
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i * 4 + j] = r[i][j];
}

// Moves the world anchor of a joint hanging from one body; only ball and
// universal joints can carry a pinned bone.
bool moveWorldAnchor(dxJoint* joint, int jointType, const CVector& at)
{
    if (jointType == eSBJoint_Ball)
        JointSetBallAnchorX(joint, at.x, at.y, at.z);
    else if (jointType == eSBJoint_Universal)
        JointSetUniversalAnchorX(joint, at.x, at.y, at.z);
    else
        return false;
    // False means the joint was left untouched because its type is hinge, fixed or slider; both
    // callers answer that with GTFO.
    return true;
}

// Whether the instance kept its bone's matrix of a previous frame: until it
// first does, the kept matrices are all zero (no rotation) and the bone
// did not move.
bool hasPreviousPose(const CDeformableModelInstance* instance, int bone)
{
    const CXForm* previous = instance->getPreviousMatrices();
    if (!previous)
        return false;
    // One row is enough: a row of a rotation has length 1, so three zeros cannot come from a
    // matrix that was filled in.
    const float* row = previous[bone].m[0];
    return row[0] != 0 || row[1] != 0 || row[2] != 0;
}

// The skeleton's canonical orientation of a bone: it maps the bone's
// canonical frame, in which the file gives the body's size, offset and
// joint axes, into the bone's own frame.
const CMatrix& canonicalOf(const CDeformableModelInstance* instance, int bone)
{
    return instance->getSkeletonPtr()->getBone(bone).orientation;
}

bool isOwnerDisabled(CActor* actor)
{
    // A null actor counts as not disabled, so a soft body without an owner can still be started.
    return actor && actor->createStatus == kCreateStatusDisabled;
}

} // namespace

// Joints go before the geom and body they refer to. Clearing the pointers makes a second call
// harmless and lets createBodyAndJoints, which creates just what is null, build the bone again.
void CSoftBodyBone::destroyPhysics()
{
    if (motor)
        JointDestroy(motor);
    if (joint)
        JointDestroy(joint);
    if (geom)
        GeomDestroy(geom);
    if (body)
        BodyDestroy(body);
    motor = joint = nullptr;
    geom = nullptr;
    body = nullptr;
}

// Creates what is missing and resizes a geom that is already there, so setup may run again on the
// same bone. An existing geom is resized by the current shape and an existing joint is kept as it
// is; after a change of shape or joint type, destroyPhysics has to come first. Nothing is
// connected or enabled here, that is left to attachJoints.
void CSoftBodyBone::createBodyAndJoints(dxWorld* world, dxSpace* space)
{
    if (!body)
        body = BodyCreate(world);
    // A zero depth means the bone's length to its tip. setup must therefore have set tipLength
    // before it calls this.
    float lz = size[2] == 0 ? tipLength : size[2];
    float radius = size[0] * 0.5f;
    if (!geom) {
        switch (shape) {
        case eSBShape_Box:
            geom = CreateBox(space, size[0], size[1], lz);
            break;
        case eSBShape_Sphere:
            geom = CreateSphere(space, radius);
            break;
        case eSBShape_Capsule:
            // The length passed leaves out the two round caps. A capsule 0.5 wide and 2 long gets
            // radius 0.25 and length 1.5, which with both caps makes 2 again. The absolute value
            // keeps the length positive when the part is wider than long.
            geom = CreateCapsule(space, radius, std::fabs(size[2] - size[0]));
            break;
        default: {
            // A cylinder lies along y; a quarter turn about x stands it on z.
            geom = CreateCylinder(space, radius, size[2]);
            const float zero[3] = { 0, 0, 0 };
            // Rows of four floats. The second column is (0, 0, 1), which is where the y axis ends
            // up. The resize branch below does not set this transform again.
            const float quarter[12] = { 1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0 };
            GeomCreateTransform(geom, zero, quarter);
            break;
        }
        }
    } else {
        switch (shape) {
        case eSBShape_Box:
            GeomBoxSetLengths(geom, size[0], size[1], lz);
            break;
        case eSBShape_Sphere:
            GeomSphereSetRadius(geom, radius);
            break;
        case eSBShape_Capsule:
            GeomCapsuleSetParams(geom, radius, std::fabs(size[2] - size[0]));
            break;
        default:
            GeomCylinderSetParams(geom, radius, size[2]);
            break;
        }
    }
    if (!joint) {
        switch (jointType) {
        case eSBJoint_Ball:
            joint = JointCreateBall(world, nullptr);
            break;
        case eSBJoint_Hinge:
            joint = JointCreateHinge(world, nullptr);
            break;
        case eSBJoint_Universal:
            joint = JointCreateUniversal(world, nullptr);
            break;
        case eSBJoint_Fixed:
            joint = JointCreateFixed(world, nullptr);
            break;
        default:
            // Any joint type not named above becomes a slider, and attachJoints treats it the same
            // way in its own default case.
            joint = JointCreateSlider(world, nullptr);
            break;
        }
    }
    // Bones of all joint types get a motor, but attachJoints connects it just for ball joints,
    // which have no stops of their own.
    if (!motor)
        motor = JointCreateAMotor(world, nullptr);
    Mass m;
    // The inertia is that of a box whatever the shape is. When both size[2] and tipLength are 0
    // the width stands in for the depth, so the box does not become flat.
    MassSetBoxTotal(&m, CPhysics::convertLbsToMass(mass), size[0], size[1], lz > 0 ? lz : size[0]);
    BodySetMass(body, &m);
    // Body and geom stay out of the simulation until attachJoints has placed and joined them.
    BodyDisable(body);
    GeomDisable(geom);
}

// Takes the bone's current matrix from the instance and derives the body's place in the owner's
// frame (modelPos, modelRot) and in the world (worldPos, worldRot). The physics body is not
// touched until placeBody is called. writeBone is the way back, so a change to the math here needs
// the matching change there.
void CSoftBodyBone::pose(CDeformableModelInstance* instance, const CVector& pos, const CMatrix& orient)
{
    const CXForm& x = instance->getOneMatrix(boneIndex);
    const float(&c)[3][3] = canonicalOf(instance, boneIndex).m;
    // The body lies in the bone's canonical frame: the canonical orientation
    // followed by the bone's matrix (row vectors), kept here as columns.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            modelRot[i][j] = c[j][0] * x.m[0][i] + c[j][1] * x.m[1][i] + c[j][2] * x.m[2][i];
    // The body's centre lies at offset from the bone's origin. With no rotations, a bone at (0, 3,
    // 0) and offset (0, 0, 0.5) give modelPos (0, 3, 0.5), and an owner at (10, 0, 0) gives
    // worldPos (10, 3, 0.5).
    modelPos = x.extractTrans() + turn(modelRot, offset);
    worldPos = pos + turn(orient.m, modelPos);
    multiply(worldRot, orient.m, modelRot);
}

// Copies worldPos and worldRot into the body, so pose or other code must have filled them first.
// Velocities are not set here; startSBS does that separately.
void CSoftBodyBone::placeBody()
{
    BodySetPosition(body, worldPos.x, worldPos.y, worldPos.z);
    float r[12];
    toPhysics(r, worldRot);
    BodySetRotation(body, r);
}

// Data flows one of two ways. A pinned bone goes from animation to body and returns early, without
// the stretch and contact tests; a free bone goes from body to instance and then has both tests
// run.
void CSoftBodyBone::process(float dt, CDeformableModelInstance* instance, const CVector* pos, const CMatrix* orient)
{
    if (pinned) {
        // Follows the animation: its joint's world anchor and its body are
        // moved along, and the bone keeps its animated pose.
        pose(instance, *pos, *orient);
        if (parent && joint && !moveWorldAnchor(joint, jointType, worldPos))
            GTFO("CSoftBodyBone::process - Don't know what to do");
        writeBone(instance);
        placeBody();
        return;
    }
    const float* p = BodyGetPosition(body);
    const float* r = BodyGetRotation(body);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            worldRot[i][j] = r[i * 4 + j];
    // The inverse of what pose does: the owner's position is subtracted first, then its rotation
    // undone. Both steps rely on orient being a pure rotation.
    worldPos = CVector(p[0], p[1], p[2]);
    // Into the owner's frame.
    modelPos = turnBack(orient->m, worldPos - *pos);
    float inverse[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            inverse[i][j] = orient->m[j][i];
    // worldRot is orient times modelRot, so multiplying by the transpose of orient from the left
    // leaves modelRot.
    multiply(modelRot, inverse, worldRot);
    writeBone(instance);

    // A bone pulled too far from its parent stops colliding for a second.
    if (separationTimer > 0) {
        // While the timer runs the anchors are not compared, so the bone has the full second to
        // get back to its parent before it can let go again.
        separationTimer -= dt;
        if (separationTimer <= 0) {
            separationTimer = 0;
            GeomSetCollideBits(geom, savedCollideBits);
        }
    } else if (parent && joint && JointIsEnabled(joint) && JointGetBody(joint, 0) && JointGetBody(joint, 1) &&
               (jointType == eSBJoint_Ball || jointType == eSBJoint_Hinge || jointType == eSBJoint_Universal)) {
        // The solver lets a joint drift, so the anchor as seen from one body and from the other
        // can differ; their distance is the joint's error. Joints with an empty side, such as
        // those tied to the world, are excluded by the condition above. Anchors at (0, 0, 0) and
        // (2, 1, 0) are about 2.24 apart and make the bone let go.
        float a1[3], a2[3];
        if (jointType == eSBJoint_Ball) {
            JointGetBallAnchor(joint, a1);
            JointGetBallAnchor2(joint, a2);
        } else if (jointType == eSBJoint_Hinge) {
            JointGetHingeAnchor(joint, a1);
            JointGetHingeAnchor2(joint, a2);
        } else {
            JointGetUniversalAnchor(joint, a1);
            JointGetUniversalAnchor2(joint, a2);
        }
        if (length(CVector(a1[0] - a2[0], a1[1] - a2[1], a1[2] - a2[2])) > kStretchDistance) {
            separationTimer = 1;
            uint32_t bits = GeomGetCollideBits(geom);
            // If the geom still carries the reduced mask, the mask saved earlier is kept; saving
            // the reduced one would lose the bits to restore.
            if (bits != kCategoryBits)
                savedCollideBits = bits;
            GeomSetCollideBits(geom, kCategoryBits);
        }
    }

    // A contact that began in the last physics step.
    int contacts = BodyGetPrevContactCount(body);
    // True for a single update: contact counts of 0, 3, 3 over three updates give false, true,
    // false. The count must be stored after the comparison.
    newContact = contacts > 0 && prevContactCount == 0;
    prevContactCount = contacts;
}

void CSoftBodyBone::writeBone(CDeformableModelInstance* instance) const
{
    // Undoes the offset added in pose: modelPos (0, 3, 0.5) with offset (0, 0, 0.5) and no
    // rotation gives the origin (0, 3, 0).
    instance->setBoneOrgInBodySpace(boneIndex, modelPos - turn(modelRot, offset));
    // The bone's own orientation: the body's with the canonical orientation
    // taken off again (a rotation, so its transpose is its inverse).
    const float(&c)[3][3] = canonicalOf(instance, boneIndex).m;
    // identity fills the parts the loop does not write, so the conversion gets a complete matrix.
    // The indices are swapped on the left because modelRot keeps its axes as columns and CXForm as
    // rows.
    CXForm x;
    x.identity();
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            x.m[j][i] = modelRot[i][0] * c[0][j] + modelRot[i][1] * c[1][j] + modelRot[i][2] * c[2][j];
    instance->setBoneOrientInBodySpace(boneIndex, xform2quat(x));
}

// Ties the simulation to a skeleton: finds the bones, creates their physics, picks parents, then
// leaves everything detached and disabled until startSBS. The instance is put into its home pose
// on the way and gets its animation and frame back at the end. A null world or space means the
// main one.
bool CSoftBodySim::setup(CDeformableModelInstance* instance, String& error, dxWorld* aWorld, dxSpace* space)
{
    // The animation playing now comes back once the bones are measured.
    const CBlendChannel* channel = instance->getChannel(0);
    int animation = channel ? channel->animation : 0;
    float frame = channel ? channel->frame : 0;
    world = aWorld ? aWorld : gPhysics->mainWorld;
    if (!space)
        space = gPhysics->mainSpace;
    const CSkeleton* skeleton = instance->getSkeletonPtr();
    // Names are resolved in a loop of their own so that a missing bone fails before the instance
    // is reposed or any physics object is created.
    for (int i = 0; i < boneCount; i++) {
        int index = skeleton->findBoneByName(bones[i]->name, nullptr);
        if (index < 0) {
            error.printf("Bone '%s' not found in skeleton.", bones[i]->name);
            return false;
        }
        bones[i]->boneIndex = index;
    }
    instance->poseToHome(nullptr);
    for (int i = 0; i < boneCount; i++) {
        CSoftBodyBone& b = *bones[i];
        if (b.boneIndex < 0 || b.boneIndex >= instance->getBoneCount())
            GTFO("CSoftBodyBone::setup - invalid bone index");
        b.tipLength = length(b.tip);
        b.parentBoneIndex = skeleton->getBone(b.boneIndex).parent;
        // The length was taken before the tip is cleared, so a root bone can still use tipLength
        // as its depth.
        if (b.parentBoneIndex < 0)
            b.tip = CVector(0, 0, 0);
        // The skeleton's spelling replaces the one the bone came with, and attachJoints later
        // matches the extra joints against it. strncpy does not terminate a name that fills the
        // buffer, hence the explicit zero.
        std::strncpy(b.name, skeleton->getBone(b.boneIndex).name, kSoftBodyNameSize - 1);
        b.name[kSoftBodyNameSize - 1] = 0;
        b.createBodyAndJoints(world, space);
    }
    // Each bone hangs from the simulated bone of its skeleton parent, else
    // from the last simulated bone above it, else from the first bone.
    for (int i = 1; i < boneCount; i++) {
        // Bone 0 is not visited, as it is what the others fall back to.
        CSoftBodyBone& b = *bones[i];
        b.parent = nullptr;
        for (int j = 0; j < boneCount; j++)
            if (j != i && bones[j]->boneIndex == b.parentBoneIndex)
                b.parent = bones[j];
        // Example: a hand whose forearm is not simulated hangs from the upper arm if that is. The
        // last match in array order wins, so with bones listed from the root outwards it is the
        // nearest one.
        if (!b.parent) {
            for (int j = 0; j < boneCount; j++)
                if (j != i && skeleton->boneBranchLevel(b.boneIndex, bones[j]->boneIndex) > 0)
                    b.parent = bones[j];
        }
        if (!b.parent)
            b.parent = bones[0];
    }
    active = false;
    startState = 0;
    anchorMode = eAnchor_None;
    referenceBone = skeleton->findBoneByName(kReferenceBoneName, nullptr);
    for (int i = 0; i < boneCount; i++) {
        JointAttach(bones[i]->joint, nullptr, nullptr);
        JointAttach(bones[i]->motor, nullptr, nullptr);
        GeomSetBody(bones[i]->geom, bones[i]->body);
    }
    disableAll(true);
    // The two anchors are created once and reused by later setups, until destroyAnchors clears the
    // pointers.
    if (!ballAnchor)
        ballAnchor = JointCreateBall(world, nullptr);
    if (!hingeAnchor)
        hingeAnchor = JointCreateHinge(world, nullptr);
    detachAnchors();
    for (int i = 0; i < boneCount; i++)
        bones[i]->separationTimer = 0;
    tweenElapsed = 0;
    restartTimeFactor();
    // Undoes poseToHome. Without a channel this selects animation 0 at frame 0.
    instance->setAnimation(animation, frame, 0, 0);
    instance->poseToAnimation();
    return true;
}

void CSoftBodySim::restartTimeFactor()
{
    localTime.reset();
    localTime.setObjType(eTimeFactorObjectType_2);
    localTime.resetStartTime();
}

// Releases whatever hangs on the anchors but keeps the joints, so they can be attached again
// without being created anew.
void CSoftBodySim::detachAnchors()
{
    if (ballAnchor)
        JointAttach(ballAnchor, nullptr, nullptr);
    if (hingeAnchor)
        JointAttach(hingeAnchor, nullptr, nullptr);
}

void CSoftBodySim::destroyAnchors()
{
    if (ballAnchor)
        JointDestroy(ballAnchor);
    if (hingeAnchor)
        JointDestroy(hingeAnchor);
    ballAnchor = hingeAnchor = nullptr;
}

// Moves just the anchor of the current mode; with eAnchor_None nothing happens. Both process
// functions call it before the bones are read back.
void CSoftBodySim::moveAnchor()
{
    const CVector& a = anchorPoint;
    if (anchorMode == eAnchor_Hinge && hingeAnchor)
        JointSetHingeAnchorX(hingeAnchor, a.x, a.y, a.z);
    else if (anchorMode == eAnchor_Ball && ballAnchor)
        JointSetBallAnchorX(ballAnchor, a.x, a.y, a.z);
}

// With geomsToo false the bodies stop moving but their geoms stay enabled, so a body at rest can
// still be collided with.
void CSoftBodySim::disableAll(bool geomsToo)
{
    for (int i = 0; i < boneCount; i++) {
        if (bones[i]->body)
            BodyDisable(bones[i]->body);
        if (geomsToo && bones[i]->geom)
            GeomDisable(bones[i]->geom);
    }
}

void CSoftBodySim::destroyExtraJoints()
{
    // j is a reference into the array, so the null is stored there and attachJoints creates the
    // joint again at the next start.
    for (dxJoint*& j : extraJoints) {
        if (j)
            JointDestroy(j);
        j = nullptr;
    }
}

// Joins the bones in the pose the instance has at the time of the call. Joint angles count from
// the pose in which anchors and axes are set, so that pose is the zero of the limits. The first
// loop places all bodies before the second connects them, since a joint needs both its bodies, and
// the parent's worldRot, in place.
void CSoftBodySim::attachJoints(CDeformableModelInstance* instance, const CVector& pos, const CMatrix& orient,
                                bool keepVelocities)
{
    for (int i = 0; i < boneCount; i++) {
        CSoftBodyBone& b = *bones[i];
        b.pose(instance, pos, orient);
        b.placeBody();
        GeomSetBody(b.geom, b.body);
        BodyEnable(b.body);
        GeomEnable(b.geom);
        // What keepVelocities really preserves is spin, force and torque: startSBS sets the linear
        // velocity afterwards in either case.
        if (!keepVelocities) {
            BodySetLinearVel(b.body, 0, 0, 0);
            BodySetAngularVel(b.body, 0, 0, 0);
            BodySetForce(b.body, 0, 0, 0);
            BodySetTorque(b.body, 0, 0, 0);
        }
        GeomSetCategoryBits(b.geom, kCategoryBits);
        // Puts back the full mask, also on a bone that had let go of its parent and was carrying
        // the reduced one.
        GeomSetCollideBits(b.geom, collideBits);
        GeomSetMaterial(b.geom, eGeomMaterial_SoftBody);
        GeomSetGroundType(b.geom, kGroundType);
    }
    for (int i = 0; i < boneCount; i++) {
        CSoftBodyBone& b = *bones[i];
        // A bone without a parent gets no joint here and is free to move as the root of the
        // others.
        if (!b.parent || !b.joint)
            continue;
        JointEnable(b.joint);
        // Attaching comes before anchor and axes, because the joint stores those relative to the
        // bodies it holds at that moment.
        JointAttach(b.joint, b.body, b.parent->body);
        // The joint sits at the bone's origin.
        CVector anchor = b.worldPos - turn(b.worldRot, b.offset);
        // The columns of worldRot are the body's own axes in world space.
        CVector x(b.worldRot[0][0], b.worldRot[1][0], b.worldRot[2][0]);
        CVector y(b.worldRot[0][1], b.worldRot[1][1], b.worldRot[2][1]);
        CVector z(b.worldRot[0][2], b.worldRot[1][2], b.worldRot[2][2]);
        switch (b.jointType) {
        case eSBJoint_Ball:
            JointSetBallAnchor(b.joint, anchor.x, anchor.y, anchor.z);
            break;
        case eSBJoint_Hinge: {
            JointSetHingeAnchor(b.joint, anchor.x, anchor.y, anchor.z);
            if (b.hingeAxis != 0 && b.hingeAxis != 1)
                GTFO("Unknown hinge axis : %d", b.hingeAxis);
            const CVector& axis = b.hingeAxis == 0 ? x : y;
            JointSetHingeAxis(b.joint, axis.x, axis.y, axis.z);
            JointSetHingeParam(b.joint, kLoStop, b.limitLow[b.hingeAxis]);
            JointSetHingeParam(b.joint, kHiStop, b.limitHigh[b.hingeAxis]);
            // A motor with target speed 0 and a tiny force limit acts as slight friction in the
            // hinge.
            JointSetHingeParam(b.joint, kFMax, 0.001f);
            JointSetHingeParam(b.joint, kVel, 0);
            JointSetHingeParam(b.joint, kStopERP, 0.1f);
            JointSetHingeParam(b.joint, kStopCFM, 0);
            break;
        }
        case eSBJoint_Universal:
            JointSetUniversalAnchor(b.joint, anchor.x, anchor.y, anchor.z);
            JointSetUniversalAxis1(b.joint, y.x, y.y, y.z);
            JointSetUniversalAxis2(b.joint, x.x, x.y, x.z);
            // Both stops are 0 on both axes, so the joint is drawn back to the angles it was set
            // up with; the raised CFM makes that pull soft. The bone's limitLow and limitHigh are
            // not read for this type.
            for (int axis : { 0, kAxis2 }) {
                JointSetUniversalParam(b.joint, axis + kLoStop, 0);
                JointSetUniversalParam(b.joint, axis + kHiStop, 0);
                JointSetUniversalParam(b.joint, axis + kFMax, 0);
                JointSetUniversalParam(b.joint, axis + kVel, 0);
                JointSetUniversalParam(b.joint, axis + kStopERP, 0.125f);
                JointSetUniversalParam(b.joint, axis + kStopCFM, 0.1f);
            }
            break;
        case eSBJoint_Fixed:
            JointSetFixed(b.joint, b.fixedParams[0], b.fixedParams[1]);
            break;
        default:
            JointSetSliderAxis(b.joint, z.x, z.y, z.z);
            // The bone may slide a quarter unit either way along its own z axis.
            JointSetSliderParam(b.joint, kLoStop, -0.25f);
            JointSetSliderParam(b.joint, kHiStop, 0.25f);
            JointSetSliderParam(b.joint, kStopERP, 0.1f);
            JointSetSliderParam(b.joint, kStopCFM, 0.01f);
            BodySetFidelity(b.body, eSimFidelity_High);
            break;
        }
        if (b.jointType == eSBJoint_Ball && b.motor) {
            JointAttach(b.motor, b.body, b.parent->body);
            JointSetAMotorMode(b.motor, eAMotorMode_Euler);
            JointSetAMotorNumAxes(b.motor, 3);
            // In Euler mode the first axis belongs to the first body (the child, its y) and the
            // third to the second body (the parent, its z); the engine derives the middle axis
            // from those two.
            JointSetAMotorAxis(b.motor, 0, 1, y.x, y.y, y.z);
            CVector pz(b.parent->worldRot[0][2], b.parent->worldRot[1][2], b.parent->worldRot[2][2]);
            JointSetAMotorAxis(b.motor, 2, 2, pz.x, pz.y, pz.z);
            const int axes[3] = { 0, kAxis2, kAxis3 };
            for (int a = 0; a < 3; a++) {
                // With no motor force, the stops alone hold the bone. A locked motor has both
                // stops at 0 and so keeps the angles of the pose it was attached in.
                JointSetAMotorParam(b.motor, axes[a] + kLoStop, b.motorLocked ? 0 : b.limitLow[a]);
                JointSetAMotorParam(b.motor, axes[a] + kHiStop, b.motorLocked ? 0 : b.limitHigh[a]);
                JointSetAMotorParam(b.motor, axes[a] + kFMax, 0);
                JointSetAMotorParam(b.motor, axes[a] + kVel, 0);
                JointSetAMotorParam(b.motor, axes[a] + kStopERP, 0.1f);
                JointSetAMotorParam(b.motor, axes[a] + kStopCFM, 0.1f);
                JointSetAMotorParam(b.motor, axes[a] + kBounce, 0);
            }
        }
    }
    for (int j = 0; j < jointCount; j++) {
        SSoftBodyExtraJoint& rec = joints[j];
        rec.bone[0] = rec.bone[1] = -1;
        // The first bone with a matching name wins, ignoring case. A record with an unknown name
        // is skipped without an error, and the others are still joined.
        for (int k = 0; k < 2; k++)
            for (int i = 0; i < boneCount && rec.bone[k] < 0; i++)
                if (strcasecmp(bones[i]->name, rec.name[k]) == 0)
                    rec.bone[k] = i;
        if (rec.bone[0] < 0 || rec.bone[1] < 0)
            continue;
        if (!extraJoints[j])
            extraJoints[j] = JointCreateFixed(world, nullptr);
        JointAttach(extraJoints[j], bones[rec.bone[0]]->body, bones[rec.bone[1]]->body);
        JointSetFixed(extraJoints[j], 0.5f, 0.1f);
    }
}

// Starts the simulation or pushes a running one. Joints are attached when needed, then the bodies
// are put into the instance's pose with the speed of its animation, then the push is applied, and
// pinned bones are taken out last. impulse and point are in the owner's frame and may be null;
// without a point the push acts on the whole body.
void CSoftBodySim::startSBS(CActor* actor, CDeformableModelInstance* instance, const CVector* pos,
                            const CMatrix* orient, CVector* impulse, CVector* point, int keepPose)
{
    // Stored before the early returns, so the owner's last place is known even with no bones or a
    // disabled owner.
    lastPos = *pos;
    std::memcpy(lastOrient, orient->m, sizeof(lastOrient));
    if (boneCount == 0)
        return;
    if (isOwnerDisabled(actor)) {
        disableAll(!collideWithHero);
        endSimulation();
        return;
    }
    tweenActive = 0;
    tweenElapsed = 0;
    restartTimeFactor();
    lifeTime = kLifeTime;
    // A start that finds the simulation stopped (first start, stop, tween
    // back, disabled owner) fades the pose in again from the animation.
    if (!active) {
        active = true;
        // Runs down by the elapsed time in runDownBlend, so the fade takes one second.
        blendWeight = 1;
    }
    // A running body far from where it is asked to run starts afresh.
    if (startState != 0) {
        const float* p = BodyGetPosition(bones[0]->body);
        float dx = p[0] - pos->x;
        float dz = p[2] - pos->z;
        // Height is left out, so a body that has merely fallen is not restarted. A first body at x
        // 3 with the owner at x 1 is exactly 2 away and keeps running; at x 4 it starts afresh.
        if (std::sqrt(dx * dx + dz * dz) > kRestartDistance)
            startState = 0;
    }
    if (startState == 0 || startState == 2) {
        int n = instance->getBoneCount();
        SPoseBone* saved = new SPoseBone[n > 0 ? n : 1];
        // The joints are set up in the home pose, so their limits count from there and not from
        // whatever the animation shows now. The saved pose is then put back, and the loop below
        // moves the bodies into it. keepPose joins them in the current pose instead.
        instance->getPose(saved);
        if (!keepPose)
            instance->poseToHome(nullptr);
        attachJoints(instance, *pos, *orient, startState == 2);
        instance->setPose(saved, nullptr);
        delete[] saved;
        startState = 1;
    }
    // The bodies leave with the speed the animation gave their bones.
    float frameTime = float(deltaT) / 65536.0f;
    // deltaT is 16.16 fixed point, 65536 being one second. A value of 2185 is about 0.033 s, so
    // perFrame is about 30 and a bone that moved 0.1 in the frame leaves at 3 per second. A zero
    // frame time gives no speed instead of a division by zero.
    float perFrame = frameTime > 0 ? 1.0f / frameTime : 0.0f;
    for (int i = 0; i < boneCount; i++) {
        CSoftBodyBone& b = *bones[i];
        b.pose(instance, *pos, *orient);
        b.placeBody();
        CVector v(0, 0, 0);
        if (hasPreviousPose(instance, b.boneIndex)) {
            CVector moved;
            instance->getBoneDelta(b.boneIndex, &moved, nullptr);
            v = turn(orient->m, moved * perFrame);
        }
        BodySetLinearVel(b.body, v.x, v.y, v.z);
        BodyEnable(b.body);
        GeomEnable(b.geom);
        GeomSetActor(b.geom, actor);
        BodySetGravityScale(b.body, 1);
    }
    if (impulse) {
        // Slowed time would stretch the push over more steps.
        float factor = localTime.getTimeFactor();
        // At a time factor of 0.5 the push is doubled. A factor of 0 or less counts as 1, which
        // avoids the division by zero.
        float scale = gPhysics->getImpulseScalar() / (factor > 0 ? factor : 1.0f);
        CVector world = turn(orient->m, *impulse) * scale;
        for (int i = 0; i < boneCount; i++) {
            // 31.4159 radians per second is five turns per second; the caps keep a strong push
            // from flinging the parts about.
            BodySetAngularVelLimit(bones[i]->body, 31.4159f);
            BodySetLinearVelLimit(bones[i]->body, 200);
            float m = bones[i]->body->mass.mass;
            // Scaling the force by the mass gives light and heavy bones the same acceleration.
            if (!point)
                BodyAddForce(bones[i]->body, world.x * m, world.y * m, world.z * m);
        }
        if (point) {
            CVector at = *pos + turn(orient->m, *point);
            dxBody* hit = getClosestBodyToPoint(at);
            float m = hit->mass.mass;
            // Applied at the point and not at the centre, so the struck body also starts to spin.
            BodyAddForceAtPos(hit, world.x * m, world.y * m, world.z * m, at.x, at.y, at.z);
            int connected = 0;
            for (int i = 0; i < boneCount; i++)
                if (bones[i]->body != hit && AreConnectedExcluding(hit, bones[i]->body, kImpulseExcludedJointType))
                    connected++;
            for (int i = 0; i < boneCount; i++) {
                if (bones[i]->body == hit || !AreConnectedExcluding(hit, bones[i]->body, kImpulseExcludedJointType))
                    continue;
                // The share grows as fewer bones are connected. With 10 bones of which 4 are
                // connected to the struck one, the factor is 10 / 5, so each of the 4 gets twice
                // the push per mass; with all 9 connected it is 1. Bones not connected to the
                // struck one get nothing.
                float s = bones[i]->body->mass.mass * float(boneCount) / float(connected + 1);
                BodyAddForce(bones[i]->body, world.x * s, world.y * s, world.z * s);
            }
        }
    }
    for (int i = 0; i < boneCount; i++) {
        CSoftBodyBone& b = *bones[i];
        if (!b.pinned || !b.parent)
            continue;
        if (b.jointType == eSBJoint_Ball) {
            // The joint now ties the parent to a point in the world instead of to the pinned body,
            // and CSoftBodyBone::process moves that point along with the animation. The anchor is
            // the body's centre, worldPos, which is the same point process uses.
            JointAttach(b.joint, b.parent->body, nullptr);
            JointSetBallAnchor(b.joint, b.worldPos.x, b.worldPos.y, b.worldPos.z);
        } else if (b.jointType == eSBJoint_Universal) {
            JointAttach(b.joint, b.parent->body, nullptr);
            JointSetUniversalAnchor(b.joint, b.worldPos.x, b.worldPos.y, b.worldPos.z);
        } else {
            GTFO("CSoftBodySim::startSBS - Don't know what to do");
        }
        JointAttach(b.motor, nullptr, nullptr);
        // The animation moves this body from now on, so the solver and collisions must leave it
        // alone.
        BodyDisable(b.body);
        GeomDisable(b.geom);
    }
}

// Resets the state but does not disable the bodies; callers run disableAll first. startState 0
// makes the next start attach the joints again, and lifeTime 0 makes restTest report rest.
void CSoftBodySim::endSimulation()
{
    active = false;
    tweenActive = 0;
    lifeTime = 0;
    startState = 0;
    anchorMode = eAnchor_None;
    detachAnchors();
}

void CSoftBodySim::stopSBS()
{
    disableAll(!collideWithHero);
    endSimulation();
}

void CSoftBodySim::storeOwner(const CVector& pos, const CMatrix& orient)
{
    lastPos = pos;
    std::memcpy(lastOrient, orient.m, sizeof(lastOrient));
}

void CSoftBodySim::stepBones(float dt, CDeformableModelInstance* instance, const CVector* pos,
                             const CMatrix* orient)
{
    float factor = localTime.getTimeFactor();
    for (int i = 0; i < boneCount; i++) {
        BodySetTimeFactor(bones[i]->body, factor);
        bones[i]->process(dt, instance, pos, orient);
    }
}

// The short form of process: no pose matching, fade, countdown or tween, just anchor and bones.
// Below the fall limit it also ends the life time, so restTest reports rest, and the last owner
// position stays the one above the limit.
void CSoftBodySim::processBonesim(float dt, CDeformableModelInstance* instance, CVector*, const CVector* pos,
                                  const CMatrix* orient)
{
    moveAnchor();
    if (pos->y < kFallLimit) {
        lifeTime = 0;
        disableAll(true);
        return;
    }
    stepBones(dt, instance, pos, orient);
    storeOwner(*pos, *orient);
}

// Makes the ball joints pull towards the animation without moving the bodies there. The bodies are
// put on the animated pose just long enough for the motors to measure their angles, then go back
// to where they were. The instance is left in the animated pose.
void CSoftBodySim::matchPose(CDeformableModelInstance* instance, const CVector& pos, const CMatrix& orient)
{
    for (int i = 0; i < boneCount; i++) {
        CSoftBodyBone& b = *bones[i];
        const float* p = BodyGetPosition(b.body);
        b.savedPos = CVector(p[0], p[1], p[2]);
        std::memcpy(b.savedRot, BodyGetRotation(b.body), sizeof(b.savedRot));
    }
    instance->poseToAnimation();
    for (int i = 0; i < boneCount; i++) {
        bones[i]->pose(instance, pos, orient);
        bones[i]->placeBody();
    }
    // With the bodies on the animation, the motors hold the angles they
    // measure there.
    for (int i = 0; i < boneCount; i++) {
        CSoftBodyBone& b = *bones[i];
        if (b.jointType != eSBJoint_Ball || !b.parent || !b.motor)
            continue;
        JointComputeAMotorAngles(b.motor);
        const int axes[3] = { 0, kAxis2, kAxis3 };
        for (int a = 0; a < 3; a++) {
            float angle = JointGetAMotorAngle(b.motor, a);
            JointSetAMotorParam(b.motor, axes[a] + kLoStop, angle);
            // Equal stops leave one allowed angle: a measured 0.3 becomes both low and high stop.
            // ERP and CFM keep the pull soft, so the body can still give way.
            JointSetAMotorParam(b.motor, axes[a] + kHiStop, angle);
            JointSetAMotorParam(b.motor, axes[a] + kStopERP, 0.1f);
            JointSetAMotorParam(b.motor, axes[a] + kStopCFM, 0.1f);
        }
    }
    for (int i = 0; i < boneCount; i++) {
        CSoftBodyBone& b = *bones[i];
        BodySetPosition(b.body, b.savedPos.x, b.savedPos.y, b.savedPos.z);
        // Must follow the measuring loop, as the motors read their angles from where the bodies
        // are.
        BodySetRotation(b.body, b.savedRot);
    }
}

// Used when the first simulated bone is not the root of the skeleton. Pinned bones are put on the
// animation, and the first bone's joint is tied to the world at the origin of skeleton bone 0, so
// the body is dragged along by its owner. With keepAnimation the pose already in the instance is
// used.
void CSoftBodySim::followRoot(CDeformableModelInstance* instance, const CVector& pos, const CMatrix& orient,
                              int keepAnimation)
{
    if (!keepAnimation)
        instance->poseToAnimation();
    for (int i = 0; i < boneCount; i++) {
        CSoftBodyBone& b = *bones[i];
        if (!b.pinned)
            continue;
        b.pose(instance, pos, orient);
        b.placeBody();
    }
    CSoftBodyBone& first = *bones[0];
    CVector root = pos + turn(orient.m, instance->getBoneOrgInBodySpace(0));
    // An empty first side means the joint holds nothing yet; the null second side ties it to the
    // world.
    if (first.joint && !JointGetBody(first.joint, 0))
        JointAttach(first.joint, first.body, nullptr);
    if (first.joint && !moveWorldAnchor(first.joint, first.jointType, root))
        GTFO("CSoftBodySim::process - Don't know what to do");
}

void CSoftBodySim::runDownBlend(float dt, CDeformableModelInstance* instance)
{
    blendWeight -= dt;
    if (blendWeight <= 0) {
        blendWeight = 0;
        // Once the weight has run out, each further call just sets the home pose.
        instance->poseToHome(nullptr);
        return;
    }
    // The bones the bodies do not drive fade from the animation into the
    // home pose as the weight runs down.
    SPoseBone animated[MAX_BONES];
    instance->poseToAnimation();
    instance->getPose(animated);
    instance->poseToHome(nullptr);
    instance->tweenToPose(animated, blendWeight, nullptr);
}

// The order matters. The instance first gets a base pose from matchPose, followRoot or
// runDownBlend; stepBones then overwrites the bones that have bodies; a running tween blends the
// result last. Done the other way round, the base pose would wipe out the simulated bones.
void CSoftBodySim::process(float dt, CDeformableModelInstance* instance, CVector*, const CVector* pos,
                           const CMatrix* orient, int poseMatch, int keepAnimation)
{
    if (boneCount == 0) {
        storeOwner(*pos, *orient);
        return;
    }
    if (poseMatch)
        matchPose(instance, *pos, *orient);
    bool firstIsRoot = bones[0]->parentBoneIndex < 0;
    if (!firstIsRoot)
        followRoot(instance, *pos, *orient, keepAnimation);
    moveAnchor();
    // With collideWithHero set the life time does not run down. Otherwise the bodies stop at 0,
    // while their geoms stay enabled.
    if (!collideWithHero && active) {
        lifeTime -= dt;
        if (lifeTime <= 0)
            disableAll(false);
    }
    if (pos->y < kFallLimit) {
        disableAll(true);
        return;
    }
    // Skipped after matchPose, which has already left the animated pose as the base.
    if (!poseMatch && firstIsRoot && !keepAnimation)
        runDownBlend(dt, instance);
    stepBones(dt, instance, pos, orient);
    if (tweenActive) {
        disableAll(true);
        tweenElapsed += dt;
        // Tested before the division below, so a duration of 0 ends the tween at once instead of
        // dividing by zero.
        if (tweenElapsed >= tweenDuration) {
            disableAll(!collideWithHero);
            endSimulation();
            instance->setAnimation(tweenAnimation, tweenStartFrame, 0, 0);
        } else {
            SPoseBone captured[MAX_BONES];
            instance->getPose(captured);
            instance->setAnimation(tweenAnimation, tweenStartFrame, 0, 0);
            instance->poseToAnimation();
            // The captured pose starts at full weight and fades: 0.125 s into a 0.5 s tween the
            // weight is 0.75. The bodies are disabled, so the captured pose stays that of the
            // halted bodies.
            instance->tweenToPose(captured, 1 - tweenElapsed / tweenDuration, nullptr);
        }
    }
    storeOwner(*pos, *orient);
}

// Records the request; process does the blending. startState 0 makes a start during the tween
// attach the joints again. The result is the heading the body lies along.
float CSoftBodySim::tweenToAnimation(int animation, float startFrame, float duration)
{
    tweenAnimation = animation;
    tweenStartFrame = startFrame;
    tweenDuration = duration;
    tweenActive = 1;
    tweenElapsed = 0;
    startState = 0;
    return getLyingHeading();
}

float CSoftBodySim::getLyingHeading() const
{
    if (boneCount == 0 || !bones[0]->body)
        return 0.0f;
    // The first body's up axis runs along the spine; lying down it points
    // where the head lies. Standing straight up, its forward axis decides.
    const float* r = BodyGetRotation(bones[0]->body);
    // Elements 1 and 9 are the x and z of the matrix's second column, the y axis. The heading is 0
    // along +z and a quarter turn along +x. Below a horizontal length of 0.001 the direction is
    // too uncertain, and the third column is used.
    float x = r[1], z = r[9];
    if (x * x + z * z < 1e-6f) {
        x = r[2];
        z = r[10];
    }
    if (x * x + z * z < 1e-12f)
        return 0.0f;
    return std::atan2(x, z);
}

// A stopped simulation has life time 0 and counts as at rest. Otherwise no body may still be
// enabled, except that nearOk also accepts those about to be disabled by the engine.
bool CSoftBodySim::restTest(bool nearOk) const
{
    // The first second after a start is never at rest.
    if (lifeTime > kLifeTime - 1)
        return false;
    if (lifeTime <= 0)
        return true;
    for (int i = 0; i < boneCount; i++) {
        dxBody* body = bones[i]->body;
        if (body && BodyIsEnabled(body) && !(nearOk && BodyIsAutoDisableCandidate(body)))
            return false;
    }
    return true;
}

// Sums the converted weights of the bones, or just of those whose body is enabled when all is
// false.
float CSoftBodySim::getMass(bool all) const
{
    float total = 0;
    for (int i = 0; i < boneCount; i++)
        if (all || (bones[i]->body && BodyIsEnabled(bones[i]->body)))
            total += CPhysics::convertLbsToMass(bones[i]->mass);
    return total;
}

// Moves the offset of the first bone out of the bones and returns it, in the owner's frame. From
// modelPos (1, 2, 0) and width 0.5 the delta is (1, 1.75, 0) and the first bone is left at (0,
// 0.25, 0), half its width above the origin. A second call before the next update returns zero.
// The instance's bones are not rewritten here.
CVector CSoftBodySim::getDelta()
{
    if (tweenActive || boneCount == 0)
        return CVector(0, 0, 0);
    for (int i = 1; i < boneCount; i++)
        if (!bones[i]->joint)
            return CVector(0, 0, 0);
    CVector delta = bones[0]->modelPos - CVector(0, bones[0]->size[0] * 0.5f, 0);
    for (int i = 0; i < boneCount; i++)
        bones[i]->modelPos = bones[i]->modelPos - delta;
    return delta;
}

void CSoftBodySim::setSelfCollide(bool on)
{
    selfCollide = on;
    // With a mask of 7, switching off gives 5 and switching on gives 7 again.
    maskCollideBits(on ? -1 : ~int(kCategoryBits), on ? int(kCategoryBits) : 0);
}

void CSoftBodySim::maskCollideBits(int andBits, int orBits)
{
    // The AND comes first, so a bit in both arguments ends up set. The mask is kept in collideBits
    // because attachJoints applies it again at the next start.
    collideBits = (collideBits & unsigned(andBits)) | unsigned(orBits);
    for (int i = 0; i < boneCount; i++)
        if (bones[i]->geom)
            GeomSetCollideBits(bones[i]->geom, collideBits);
}

// Reaches just the bodies and geoms that exist now, so it has to follow setup.
void CSoftBodySim::setActor(CActor* actor)
{
    for (int i = 0; i < boneCount; i++) {
        if (bones[i]->geom)
            GeomSetActor(bones[i]->geom, actor);
        if (bones[i]->body)
            BodySetActor(bones[i]->body, actor);
    }
}

// Distances run to the bodies' centres, not their surfaces. Without bones the result is null.
dxBody* CSoftBodySim::getClosestBodyToPoint(const CVector& point) const
{
    if (boneCount == 0)
        return nullptr;
    dxBody* best = bones[0]->body;
    float bestDistance = 1e30f;
    for (int i = 0; i < boneCount; i++) {
        if (!bones[i]->body)
            continue;
        const float* p = BodyGetPosition(bones[i]->body);
        float d = length(CVector(p[0], p[1], p[2]) - point);
        if (d < bestDistance)
            bestDistance = d, best = bones[i]->body;
    }
    return best;
}

// Tests the query against a box around one part, in that body's own frame and at its current
// physics position. boneSlot counts simulated bones, while the part index reported is the
// skeleton's bone index.
bool CSoftBodySim::collideWithPart(CCollisionInfo& info, int boneSlot)
{
    CSoftBodyBone* b = getBone(boneSlot);
    if (!b || !b->body)
        return false;
    float hx = b->size[0] * 0.5f;
    // Default for capsules and cylinders: 0.5 wide and 2 long gives half extents (0.25, 0.25, 1).
    // Boxes use their own height and the same depth fallback as createBodyAndJoints.
    CVector half(hx, hx, b->size[2] * 0.5f);
    if (b->shape == eSBShape_Box)
        half = CVector(hx, b->size[1] * 0.5f, (b->size[2] == 0 ? b->tipLength : b->size[2]) * 0.5f);
    else if (b->shape == eSBShape_Sphere)
        half = CVector(hx, hx, hx);
    const float* p = BodyGetPosition(b->body);
    const float* r = BodyGetRotation(b->body);
    CVector at(p[0], p[1], p[2]);
    CMatrix rot;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            rot.m[i][j] = r[i * 4 + j];
    CCollisionInfo local;
    info.instance(at, rot, &local);
    local.context.partIndex = b->boneIndex;
    bool hit = local.intersectBox(CBoundingBox3D(CVector(-half.x, -half.y, -half.z), half));
    // Runs on a miss too, so whatever instance set up is matched by a restore on both paths.
    info.instanceRestore(at, rot, local);
    if (hit)
        localTime.resetStartTime();
    return hit;
}

// The context goes to bodies and geoms, the callback to geoms. Objects created later do not get
// them, so this belongs after setup.
void CSoftBodySim::setNotifyContactCallback(SoftBodyContactFn callback, void* context)
{
    for (int i = 0; i < boneCount; i++) {
        if (bones[i]->body)
            BodySetNotifyContext(bones[i]->body, context);
        if (bones[i]->geom) {
            GeomSetNotifyContext(bones[i]->geom, context);
            GeomSetNotifyContactCallback(bones[i]->geom, callback);
        }
    }
}
