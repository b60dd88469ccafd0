// The cloth: set-up on a model instance, its steps and the outside forces.
#include "engine/anim/cloth_sim.h"

#include <cstring>
#include <new>

#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/pose.h"
#include "engine/anim/skeleton.h"
#include "engine/math/random.h"
#include "engine/platform/gtfo.h"

namespace {

// Steps a cloth made of elements, each tied to a skeleton bone and joined to others by links of
// set length. Setup on a model instance comes first: it resolves bones by name, measures the links
// in the home pose and keeps a saved pose. The per-frame step then refreshes the collision bones
// and runs the elements, either once or in several parts blended from the saved pose to the
// animated one. A rest timer, pumpTime, is shared by it all: it runs down while the elements are
// slow, stops the stepping at zero, and is refilled by movement or an outside force.
const int kClothLookupMessageSize = 256;

// A link's partner gets the other element with the link's length.
void addPartner(SBoneSim& element, SBoneSim* partner, float length)
{
    if (element.linkCount >= kBoneSimMaxLinks)
        GTFO("Too many bone links");
    // The pointer goes into the owner's element array, so that array must not be reallocated while
    // links are set up.
    element.links[element.linkCount] = partner;
    element.linkLengths[element.linkCount] = length;
    ++element.linkCount;
}

// A component plus a uniform draw in [-10%, +10%) of its size.
float varied(float component)
{
    // For 10 the spread is 1 and the result lies from 9 up to 11; for -10, from -11 up to -9. Zero
    // stays zero, so a force gains no new axis.
    const float spread = 0.1f * (component < 0.0f ? -component : component);
    return component - spread + randomUnit() * 2.0f * spread;
}

}  // namespace

CClothSim::CClothSim()
    : collideBoneCount(0), collideBones(nullptr), linkCount(0), links(nullptr), elementCount(0), elements(nullptr),
      unusedInt(0), boneCount(0), savedPose(nullptr), groundHeight(-999.9f), linkLengthScale(1.0f), pumpTime(1.0f),
      version(0)
{
}

CClothSim::~CClothSim()
{
    reset();
}

// Nulling the pointers makes a second call, or the destructor after it, harmless. Version returns
// to 0, which setup reads as the old format, so code that refills the arrays must set it again.
// The ground height is kept.
void CClothSim::reset()
{
    delete[] collideBones;
    delete[] links;
    delete[] elements;
    delete[] savedPose;
    collideBones = nullptr;
    links = nullptr;
    elements = nullptr;
    savedPose = nullptr;
    collideBoneCount = linkCount = elementCount = boneCount = 0;
    unusedInt = 0;
    linkLengthScale = 1.0f;
    pumpTime = 1.0f;
    version = 0;
}

bool CClothSim::setup(CDeformableModelInstance* instance, String&)
{
    const int bones = instance->getBoneCount();
    const CSkeleton* rig = instance->getSkeletonPtr();
    for (int i = 0; i < elementCount; ++i) {
        SBoneSim& element = elements[i];
        if (version < 8) {
            // Old files give the bone index; the name comes from the rig.
            if (element.bone < 0 || element.bone >= rig->getBoneCount())
                GTFO("SBoneSim::setup - invalid bone index");
            std::strncpy(element.name, rig->getBone(element.bone).name, kBoneSimNameSize - 1);
            // strncpy writes no terminator when the source fills the limit.
            element.name[kBoneSimNameSize - 1] = 0;
        } else {
            char message[kClothLookupMessageSize];
            element.bone = rig->findBoneByName(element.name, message);
            if (element.bone < 0)
                GTFO("%s", message);
        }
        element.setup(instance, element.bone);
    }
    for (int i = 0; i < collideBoneCount; ++i)
        collideBones[i].setup(instance);
    setupBoneLinks(instance);
    // The saved pose is sized by the instance it steps.
    if (savedPose && boneCount != bones) {
        delete[] savedPose;
        savedPose = nullptr;
    }
    // setupBoneLinks has just put the instance in its home pose, so a newly made saved pose holds
    // that, and the first multi-part step blends from it.
    boneCount = bones;
    if (!savedPose) {
        savedPose = new (std::nothrow) SPoseBone[size_t(bones > 0 ? bones : 1)];
        if (!savedPose)
            GTFO("CClothSim::setup - Out of memory");
        instance->getPose(savedPose);
    }
    pumpTime = 1.0f;
    return true;
}

void CClothSim::setupBoneLinks(CDeformableModelInstance* instance)
{
    // Setup may run again on the same elements; without this the partners would pile up to the
    // limit.
    for (int i = 0; i < elementCount; ++i)
        elements[i].linkCount = 0;
    instance->poseToHome(nullptr);
    const CSkeleton* rig = instance->getSkeletonPtr();
    for (int i = 0; i < linkCount; ++i) {
        SBoneLink& link = links[i];
        // A link without names takes them from its element indices. From here the names decide,
        // and the indices are rewritten below from the bones found.
        if (!link.firstName[0] && link.first >= 0 && link.first < elementCount)
            std::memcpy(link.firstName, elements[link.first].name, kBoneSimNameSize);
        if (!link.secondName[0] && link.second >= 0 && link.second < elementCount)
            std::memcpy(link.secondName, elements[link.second].name, kBoneSimNameSize);
        char message[kClothLookupMessageSize];
        const int firstBone = rig->findBoneByName(link.firstName, message);
        if (firstBone < 0)
            GTFO("%s", message);
        const int secondBone = rig->findBoneByName(link.secondName, message);
        if (secondBone < 0)
            GTFO("%s", message);
        // Each bone must be carried by exactly one element.
        int firstFound = 0, secondFound = 0;
        for (int e = 0; e < elementCount; ++e) {
            if (elements[e].bone == firstBone) {
                link.first = e;
                ++firstFound;
            }
            if (elements[e].bone == secondBone) {
                link.second = e;
                ++secondFound;
            }
        }
        if (firstFound != 1 || secondFound != 1)
            GTFO("CClothSim::setupLinks - Didn't find two");
        link.length =
            distance(instance->getBoneOrgInBodySpace(firstBone), instance->getBoneOrgInBodySpace(secondBone));
        // The link keeps the measured distance and only the elements get the scaled one: bones 4
        // apart with a scale of 1.5 give 6.
        const float length = link.length * linkLengthScale;
        addPartner(elements[link.first], &elements[link.second], length);
        addPartner(elements[link.second], &elements[link.first], length);
    }
}

void CClothSim::process(float dt, CDeformableModelInstance* instance, CVector* moveDelta, const CVector* origin,
                        const CMatrix* orientation, int groundMode)
{
    // This is a global, so another cloth's step may have left its own height in it.
    gBoneSimWorldGroundHeight = groundHeight;
    // Written as a negation so that a NaN step also becomes the minimum.
    if (!(dt >= kClothSimMinStep))
        dt = kClothSimMinStep;
    if (dt > kClothSimMaxStep)
        dt = kClothSimMaxStep;
    if (moveDelta && moveDelta->lengthSq() > 0.0f)
        pumpTime = 1.0f;
    // Asleep, or never set up on an instance.
    if (!(pumpTime > 0.0f) || boneCount <= 0)
        return;
    for (int i = 0; i < collideBoneCount; ++i)
        collideBones[i].refresh(instance);
    bool resting = true;
    for (int i = 0; i < elementCount; ++i) {
        elements[i].process(dt, instance, moveDelta, collideBoneCount, collideBones, origin, orientation, groundMode);
        // A NaN speed fails the comparison and counts as moving.
        if (!(elements[i].velocity.length() < kClothSimRestSpeed))
            resting = false;
    }
    if (resting) {
        // The timer starts at 1, so at a clamped dt of 0.02 about fifty resting steps in a row put
        // the cloth to sleep; one moving element refills it.
        pumpTime -= dt;
        if (pumpTime < 0.0f)
            pumpTime = 0.0f;
    } else {
        pumpTime = 1.0f;
    }
}

// Splits dt into equal parts and moves the instance towards its animated pose before each. The
// clamp in the single step applies to each part, not to the whole dt. With no steps, only the
// saved pose is updated.
void CClothSim::process(float dt, int steps, CDeformableModelInstance* instance, CVector* moveDelta,
                        const CVector* origin, const CMatrix* orientation, int groundMode)
{
    gBoneSimWorldGroundHeight = groundHeight;
    const int bones = instance->getBoneCount();
    if (bones > MAX_BONES || bones != boneCount || !savedPose) {
        // Not set up on this instance: one plain step.
        process(dt, instance, moveDelta, origin, orientation, groundMode);
        return;
    }
    // The fixed array is why more than MAX_BONES bones takes the plain step above.
    SPoseBone animated[MAX_BONES];
    instance->getPose(animated);
    for (int i = 0; i < steps; ++i) {
        // With four steps t is 0.25, 0.5 and 0.75, and the last step sets the animated pose
        // exactly. Each blend restarts from the saved pose, so t is not applied on top of the
        // previous blend.
        const float t = float(i + 1) / float(steps);
        if (i == steps - 1) {
            instance->setPose(animated, nullptr);
        } else {
            instance->setPose(savedPose, nullptr);
            instance->tweenToPose(animated, t, nullptr);
        }
        process(dt / float(steps), instance, moveDelta, origin, orientation, groundMode);
    }
    // Read back from the instance after the last step, so the next call blends from what it then
    // holds.
    instance->getPose(savedPose);
}

// Pushes only the element whose tip is closest. The force is added straight to the velocity,
// without dt: a force of 8 at inertia 0.75 adds 2, and at inertia 1 nothing.
void CClothSim::applyForceToLocation(const CVector& location, const CVector& force)
{
    SBoneSim* nearest = nullptr;
    float best = 1e20f;
    for (int i = 0; i < elementCount; ++i) {
        const float d = distanceSq(elements[i].tip, location);
        if (d < best) {
            best = d;
            nearest = &elements[i];
        }
    }
    if (nearest)
        nearest->velocity += force * (1.0f - nearest->inertia);
    pumpTime = 1.0f;
}

void CClothSim::applyForceToSystem(const CVector& force, bool randomize)
{
    for (int i = 0; i < elementCount; ++i) {
        // A fresh copy for each element, so the random draws differ between them and do not build
        // up.
        CVector f = force;
        if (randomize) {
            f.x = varied(force.x);
            f.y = varied(force.y);
            f.z = varied(force.z);
        }
        elements[i].velocity += f * (1.0f - elements[i].inertia);
    }
    pumpTime = 1.0f;
}
