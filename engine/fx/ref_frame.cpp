/*
 * Builds the transforms that carry positions between an effect's coordinate systems and the world.
 * Frame objects hold the definition, frame instances hold the result for one effect instance, and
 * the frame index joins the two. Loading first creates the frames and then reads their records,
 * which turn stored references into parent pointers. On an update computeAllXForms checks the view
 * and time against the instance's stamp and, when they differ, lets the frames rewrite their
 * transform pairs; child and orientation frames read their parents' results. Four fixed negative
 * references lead to global frames shared by all effects.
 */
#include "engine/fx/ref_frame.h"

#include <new>

#include "engine/file/qmstream_binary.h"
#include "engine/fx/quintara_variable.h"
#include "engine/platform/gtfo.h"
#include "engine/render/mini3d.h"

namespace {
// There is one object of each global frame, and getFrameIndex recognises them by address, so a
// second object of such a class would not count as global.
CQntWorldFrame theQntWorldFrame;
CQntScreenFrame theQntScreenFrame;
CQntVelocityFrame theQntVelocityFrame;
CQntFaceCameraFrame theQntFaceCameraFrame;
SQntFrameInstance theQntWorldFrameInstance;
SQntFrameInstance theQntScreenFrameInstance;
SQntFrameInstance theQntVelocityFrameInstance;
SQntFrameInstance theQntFaceCameraFrameInstance;

// Vectors are rows, so v * out equals (v * a) * b: the parent's rotation goes in as a and the turn
// within the parent as b. Swapped, the turn would be applied in world axes first.
CMatrix multiply(const CMatrix& a, const CMatrix& b)
{
    CMatrix out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
    return out;
}

// The frame instance of a parent frame within the owner's instances; the
// world's when the parent or its instance cannot be found.
const SQntFrameInstance* parentInstance(const CQuintaraRefFrame* parent, CQntInstanceContext* owner)
{
    if (!parent || !owner)
        return gQntWorldFrameInstance;
    // getFrameIndex yields the fixed negative reference for a global frame, so this one lookup
    // serves global parents and the effect's own frames alike.
    const SQntFrameInstance* found = owner->getFrameInstanceArray().getFrameInstance(parent->getFrameIndex());
    return found ? found : gQntWorldFrameInstance;
}

// Both matrices come from the same position and angles, which keeps them each other's inverse;
// writing only one would break conversions in the other direction.
void setCamera(SQntFrameInstance& instance, const CVector& position, const CEulerAngles& angles)
{
    instance.localToParent.setupLocalToParent(position, angles);
    instance.parentToLocal.setupParentToLocal(position, angles);
}
} // namespace

CQuintaraRefFrame* const gQntWorldFrame = &theQntWorldFrame;
CQuintaraRefFrame* const gQntScreenFrame = &theQntScreenFrame;
CQuintaraRefFrame* const gQntVelocityFrame = &theQntVelocityFrame;
CQuintaraRefFrame* const gQntFaceCameraFrame = &theQntFaceCameraFrame;
SQntFrameInstance* const gQntWorldFrameInstance = &theQntWorldFrameInstance;
SQntFrameInstance* const gQntScreenFrameInstance = &theQntScreenFrameInstance;
SQntFrameInstance* const gQntVelocityFrameInstance = &theQntVelocityFrameInstance;
SQntFrameInstance* const gQntFaceCameraFrameInstance = &theQntFaceCameraFrameInstance;

// These start at zero, so a first setQntScreenView call with a zero view returns early and leaves
// the screen instance at the identity it was constructed with.
CVector gQNTCurrentViewPos(0.0f, 0.0f, 0.0f);
CEulerAngles gQNTCurrentViewOrient(0.0f, 0.0f, 0.0f);

void setQntScreenView(const CVector& position, const CEulerAngles& angles)
{
    // The comparison is exact, with no tolerance, so the smallest camera move rewrites the
    // instance. computeAllXForms compares its stamps with the values stored below to tell whether
    // an effect's frames are stale.
    if (position.x == gQNTCurrentViewPos.x && position.y == gQNTCurrentViewPos.y &&
        position.z == gQNTCurrentViewPos.z && angles.pitch == gQNTCurrentViewOrient.pitch &&
        angles.heading == gQNTCurrentViewOrient.heading && angles.bank == gQNTCurrentViewOrient.bank)
        return;
    setCamera(theQntScreenFrameInstance, position, angles);
    gQNTCurrentViewPos = position;
    gQNTCurrentViewOrient = angles;
}

// --- frame instances -------------------------------------------------------

SQntFrameInstance::SQntFrameInstance() { clear(); }
SQntFrameInstance::~SQntFrameInstance() { clear(); }

void SQntFrameInstance::clear()
{
    localToParent.identity();
    parentToLocal.identity();
    owner = nullptr;
}

// The columns of r are the local axes in world space. With row vectors that makes r itself the
// world-to-local rotation, and its transpose the local-to-world one.
void SQntFrameInstance::setRotationAndPosition(const CMatrix& r, const CVector& p)
{
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) {
            localToParent.m[row][c] = r.m[c][row];
            parentToLocal.m[row][c] = r.m[row][c];
        }
    localToParent.m[3][0] = p.x;
    localToParent.m[3][1] = p.y;
    localToParent.m[3][2] = p.z;
    // The inverse translation is -p turned into local axes, so that p itself maps to the local
    // origin. For an unrotated frame at (10, 0, 0) the last row of localToParent is (10, 0, 0) and
    // here it becomes (-10, 0, 0).
    for (int c = 0; c < 3; ++c)
        parentToLocal.m[3][c] = -(p.x * r.m[0][c] + p.y * r.m[1][c] + p.z * r.m[2][c]);
}

// Undoes the transpose made by setRotationAndPosition, so the result can be passed to multiply as
// the parent's rotation.
CMatrix SQntFrameInstance::getRotation() const
{
    CMatrix r;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            r.m[row][c] = localToParent.m[c][row];
    return r;
}

bool SQntFrameInstanceArray::setFrameInstanceCount(int newCount, CQntInstanceContext* newOwner)
{
    // This has to come before the new owner is stored, because reset hands the old blocks back to
    // the old owner.
    reset();
    owner = newOwner;
    // A count of zero is valid even without an owner and just leaves the array empty; 97, a
    // negative count, or a positive count with no owner is refused.
    if (newCount > kMaxQntFrameInstances || newCount < 0 || (newCount > 0 && !newOwner)) {
        count = 0;
        return false;
    }
    for (int i = 0; i < newCount; ++i) {
        void* block = owner->allocInstanceMemory(static_cast<int>(sizeof(SQntFrameInstance)));
        if (!block) {
            reset();
            return false;
        }
        instances[i] = new (block) SQntFrameInstance();
        // The count follows each construction, so the reset after a failed allocation destroys
        // exactly what exists: a failure at i = 3 releases instances 0 to 2.
        count = i + 1;
    }
    return true;
}

SQntFrameInstance* SQntFrameInstanceArray::getFrameInstance(int i)
{
    switch (i) {
    case kQntFrameRef_World:
        return gQntWorldFrameInstance;
    case kQntFrameRef_Screen:
        return gQntScreenFrameInstance;
    case kQntFrameRef_Velocity:
        return gQntVelocityFrameInstance;
    case kQntFrameRef_FaceCamera:
        return gQntFaceCameraFrameInstance;
    default:
        // kQntFrameRef_None ends up here too and gives null, like an index past the end.
        return i >= 0 && i < count ? instances[i] : nullptr;
    }
}

void SQntFrameInstanceArray::reset()
{
    for (int i = 0; i < count; ++i) {
        // The object was placed in a block of the owner's instance memory, so it is destroyed by
        // hand and the block returned to the owner; a plain delete would not match the allocation.
        instances[i]->~SQntFrameInstance();
        if (owner)
            owner->freeInstanceMemory(instances[i]);
        instances[i] = nullptr;
    }
    count = 0;
    owner = nullptr;
}

// --- frames ------------------------------------------------------------------

int CQuintaraRefFrame::getFrameIndex() const
{
    // Global frames keep the index 0 given by the base constructor, so the address tests must
    // precede the return of index; otherwise the world frame would pass for the effect's frame 0.
    if (this == gQntWorldFrame)
        return kQntFrameRef_World;
    if (this == gQntScreenFrame)
        return kQntFrameRef_Screen;
    if (this == gQntVelocityFrame)
        return kQntFrameRef_Velocity;
    if (this == gQntFaceCameraFrame)
        return kQntFrameRef_FaceCamera;
    return index;
}

void CQntWorldFrame::computeXForms(float, SQntFrameInstance* instance)
{
    instance->localToParent.identity();
    instance->parentToLocal.identity();
}

void CQntScreenFrame::computeXForms(float, SQntFrameInstance* instance)
{
    setCamera(*instance, CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz), CMini3D::getViewOrientation());
}

void CQntEffectFrame::computeXForms(float, SQntFrameInstance* instance)
{
    // Without an owner there is no placement to read, and the transforms stay as they were.
    if (instance->owner)
        instance->setRotationAndPosition(instance->owner->getPlacementRotation(),
                                         instance->owner->getPlacementPosition());
}

CQntChildFrame::CQntChildFrame()
    : positionParent(gQntWorldFrame), orientationParent(gQntWorldFrame), offset(&kQuintaraConstantZeroVector),
      orientation(&kQuintaraConstantZeroOrient)
{
}

// The offset is measured in the position parent's axes and carried to the world by its transform,
// while the rotation comes from the orientation parent alone. With an unrotated position parent at
// (10, 0, 0) and an offset of (0, 5, 0), the frame sits at (10, 5, 0) however the orientation
// parent is turned.
void CQntChildFrame::computeXForms(float t, SQntFrameInstance* instance)
{
    CQntInstanceContext* context = instance->owner;
    const SQntFrameInstance* positionFrame = parentInstance(positionParent, context);
    const SQntFrameInstance* orientationFrame = parentInstance(orientationParent, context);
    const CVector local = (offset ? offset : &kQuintaraConstantZeroVector)->get(t, context);
    const CMatrix turn = (orientation ? orientation : &kQuintaraConstantZeroOrient)->getAsMatrix(t, context);
    const CVector position = local * positionFrame->localToParent;
    instance->setRotationAndPosition(multiply(orientationFrame->getRotation(), turn), position);
}

bool CQntChildFrame::updateParentFrames(CQuintaraRefFrame* old, CQuintaraRefFrame* replacement)
{
    // One frame can be both parents, so both pointers are tested rather than stopping at the first
    // match.
    bool replaced = false;
    if (positionParent == old) {
        positionParent = replacement;
        replaced = true;
    }
    if (orientationParent == old) {
        orientationParent = replacement;
        replaced = true;
    }
    return replaced;
}

void CQntChildFrame::loadBinary(CInStream& in)
{
    int32_t ref = 0;
    // If the read fails the parent stays as it was. A reference that names no frame gives null,
    // which parentInstance later treats as the world.
    if (owner && readBinary(in, &ref))
        positionParent = owner->getFrame(ref);
    if (owner && readBinary(in, &ref))
        orientationParent = owner->getFrame(ref);
    CQntVariableOwner* variables = owner ? owner->owner : nullptr;
    readVariableReference(variables, in, &offset);
    readVariableReference(variables, in, &orientation);
}

namespace {
// True when f is the parent or the parent depends on f; a frame is never
// followed into itself, so a cycle of parents ends.
bool parentDependsOn(const CQuintaraRefFrame* parent, const CQuintaraRefFrame* f, int depth)
{
    if (!parent)
        return false;
    if (parent == f)
        return true;
    if (depth > kMaxQntFrameInstances)
        return false;
    // The frame type decides the cast, so getFrameType must keep matching the actual class. Frames
    // of the other types have no parents and end the search.
    if (parent->getFrameType() == eQntFrame_Child) {
        const CQntChildFrame* child = static_cast<const CQntChildFrame*>(parent);
        return parentDependsOn(child->positionParent, f, depth + 1) ||
               parentDependsOn(child->orientationParent, f, depth + 1);
    }
    if (parent->getFrameType() == eQntFrame_Orient)
        return parentDependsOn(static_cast<const CQntOrientFrame*>(parent)->parent, f, depth + 1);
    return false;
}
} // namespace

bool CQntChildFrame::dependsOnFrame(const CQuintaraRefFrame* f) const
{
    return parentDependsOn(positionParent, f, 0) || parentDependsOn(orientationParent, f, 0);
}

void CQntChildFrame::removeVariablePointer(CQuintaraVariable* v)
{
    // Falling back to the shared constant keeps computeXForms from evaluating a variable that has
    // been removed.
    if (offset == v)
        offset = &kQuintaraConstantZeroVector;
    if (orientation == v)
        orientation = &kQuintaraConstantZeroOrient;
}

CQntOrientFrame::CQntOrientFrame() : parent(gQntWorldFrame), orientation(&kQuintaraConstantZeroOrient), flag(false) {}

void CQntOrientFrame::computeXForms(float t, SQntFrameInstance* instance)
{
    CQntInstanceContext* context = instance->owner;
    const CMatrix turn = (orientation ? orientation : &kQuintaraConstantZeroOrient)->getAsMatrix(t, context);
    // Only the parent's rotation is used; the origin of this frame stays at the world origin
    // wherever the parent is.
    instance->setRotationAndPosition(multiply(parentInstance(parent, context)->getRotation(), turn),
                                     CVector(0.0f, 0.0f, 0.0f));
}

bool CQntOrientFrame::updateParentFrames(CQuintaraRefFrame* old, CQuintaraRefFrame* replacement)
{
    if (parent != old)
        return false;
    parent = replacement;
    return true;
}

void CQntOrientFrame::loadBinary(CInStream& in)
{
    int32_t ref = 0;
    if (owner && readBinary(in, &ref))
        parent = owner->getFrame(ref);
    readVariableReference(owner ? owner->owner : nullptr, in, &orientation);
    readBinary(in, &flag);
}

bool CQntOrientFrame::dependsOnFrame(const CQuintaraRefFrame* f) const { return parentDependsOn(parent, f, 0); }

void CQntOrientFrame::removeVariablePointer(CQuintaraVariable* v)
{
    if (orientation == v)
        orientation = &kQuintaraConstantZeroOrient;
}

// --- the array ---------------------------------------------------------------

void CQuintaraRefFrameArray::clear()
{
    // The array owns its frames, while the parent pointers between them own nothing.
    for (int i = 0; i < frames.n(); ++i)
        delete frames[i];
    frames.n(0);
}

namespace {
CQuintaraRefFrame* createNewReferenceFrame(uint32_t type)
{
    CQuintaraRefFrame* frame = nullptr;
    switch (type) {
    case eQntFrame_Effect:
        frame = new (std::nothrow) CQntEffectFrame();
        break;
    case eQntFrame_Child:
        frame = new (std::nothrow) CQntChildFrame();
        break;
    case eQntFrame_Orient:
        frame = new (std::nothrow) CQntOrientFrame();
        break;
    default:
        break;
    }
    // An unknown type and a failed allocation both arrive here as null. The caller uses the frame
    // at once, so it relies on GTFO not returning.
    if (!frame)
        GTFO("createNewReferenceFrame() - Out of memory\n");
    return frame;
}
} // namespace

void CQuintaraRefFrameArray::loadBinary(CInStream& in)
{
    clear();
    uint32_t n = 0;
    if (!readBinary(in, &n))
        return;
    // Frames are made as their types are read, so a count larger than the
    // data ends with the data.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t type = 0;
        if (!readBinary(in, &type))
            break;
        CQuintaraRefFrame* frame = createNewReferenceFrame(type);
        frame->owner = this;
        // The index must equal the position the frame is about to take, because parentInstance
        // uses it to find the matching frame instance.
        frame->index = frames.n();
        *frames.add() = frame;
    }
    // Records are read in a second pass because a frame may name a parent that comes later in the
    // array; getFrame would return null for it if it did not exist yet.
    for (int i = 0; i < frames.n(); ++i)
        frames[i]->loadBinary(in);
}

CQuintaraRefFrame* CQuintaraRefFrameArray::getFrame(int ref) const
{
    switch (ref) {
    case kQntFrameRef_Screen:
        return gQntScreenFrame;
    case kQntFrameRef_World:
        return gQntWorldFrame;
    case kQntFrameRef_Velocity:
        return gQntVelocityFrame;
    case kQntFrameRef_FaceCamera:
        return gQntFaceCameraFrame;
    default:
        return ref >= 0 && ref < frames.n() ? frames[ref] : nullptr;
    }
}

void CQuintaraRefFrameArray::computeAllXForms(float t, CQntInstanceContext* instance)
{
    if (!instance)
        return;
    SQntViewStamp& stamp = instance->getViewStamp();
    // Only the view and the time are compared, so a change in anything else does not cause a
    // recompute by itself.
    if (stamp.viewPosition.x == gQNTCurrentViewPos.x && stamp.viewPosition.y == gQNTCurrentViewPos.y &&
        stamp.viewPosition.z == gQNTCurrentViewPos.z && stamp.viewAngles.pitch == gQNTCurrentViewOrient.pitch &&
        stamp.viewAngles.heading == gQNTCurrentViewOrient.heading &&
        stamp.viewAngles.bank == gQNTCurrentViewOrient.bank && stamp.time == t)
        return;
    SQntFrameInstanceArray& instances = instance->getFrameInstanceArray();
    // Frames are computed in array order and read a parent's transform as it stands, so among the
    // effect's own frames only a parent with a lower index has already been updated for this t.
    for (int i = 0; i < frames.n(); ++i) {
        SQntFrameInstance* frameInstance = instances.getFrameInstance(i);
        // The instance may hold fewer frame instances than there are frames; those without one are
        // skipped.
        if (frameInstance)
            frames[i]->computeXForms(t, frameInstance);
    }
    stamp.viewPosition = gQNTCurrentViewPos;
    stamp.viewAngles = gQNTCurrentViewOrient;
    stamp.time = t;
}

void CQuintaraRefFrameArray::removeVariablePointer(CQuintaraVariable* v)
{
    for (int i = 0; i < frames.n(); ++i)
        frames[i]->removeVariablePointer(v);
}

int CQuintaraRefFrameArray::getMemorySizeInBytes() const
{
    int size = 4 * frames.capacity;
    for (int i = 0; i < frames.n(); ++i)
        size += frames[i]->getMemorySizeInBytes();
    return size;
}
