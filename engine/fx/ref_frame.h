// Reference frames: the coordinate systems an effect's modules work in.
//
// An effect holds its own frames (its placement, frames attached to other
// frames with an offset and a rotation, pure rotations) in a
// CQuintaraRefFrameArray; four global frames stand for the world, the
// screen (the camera), particle velocity and facing the camera. What
// changes per effect instance lives in its frame instances, one transform
// pair per frame, recomputed when the view or the instance time changes.
//
// Frame records (little-endian): u32 n, n x u32 frame type (3 effect,
// 4 child, 5 orientation), then each frame's record in order: child i32
// position parent, i32 orientation parent, variable reference offset,
// variable reference orientation; orientation i32 parent, variable
// reference orientation, u32 flag. Frame references: -1 screen, -2 world,
// -3 none, -4 velocity, -5 face camera, 0 .. n - 1 the effect's frames;
// anything else names no frame. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmarray.h"
#include "engine/fx/qnt_instance_context.h"
#include "engine/math/dirmat.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"

class CInStream;
class CQuintaraVariable;
class CVectorBase;
class COrientBase;
class CQuintaraRefFrameArray;

enum EQntFrameType {
    eQntFrame_World = 1,
    eQntFrame_Screen = 2,
    eQntFrame_Effect = 3,
    eQntFrame_Child = 4,
    eQntFrame_Orient = 5,
    eQntFrame_Velocity = 6,
    eQntFrame_FaceCamera = 7,
};

// Fixed references of the global frames and of no frame.
constexpr int kQntFrameRef_Screen = -1;
constexpr int kQntFrameRef_World = -2;
constexpr int kQntFrameRef_None = -3;
constexpr int kQntFrameRef_Velocity = -4;
constexpr int kQntFrameRef_FaceCamera = -5;

// Most frames an effect instance can set up.
constexpr int kMaxQntFrameInstances = 96;

struct SQntFrameInstance
{
    // Local to world, and world to local.
    CXForm localToParent;
    CXForm parentToLocal;
    CQntInstanceContext* owner;

    // Identity transforms, no owner.
    SQntFrameInstance();
    ~SQntFrameInstance();
    void clear();
    // The pair for rotation r (a direction matrix) at position p.
    void setRotationAndPosition(const CMatrix& r, const CVector& p);
    // The rotation of localToParent as a direction matrix.
    CMatrix getRotation() const;
};

struct SQntFrameInstanceArray
{
    CQntInstanceContext* owner;
    int count;
    SQntFrameInstance* instances[kMaxQntFrameInstances];

    SQntFrameInstanceArray() : owner(nullptr), count(0), instances() {}
    ~SQntFrameInstanceArray() { reset(); }
    // Frees the old instances and allocates count new ones from the owner's
    // instance memory; false (count 0) above 96 or when memory runs out.
    bool setFrameInstanceCount(int newCount, CQntInstanceContext* newOwner);
    // The global instance for -1, -2, -4 and -5, entry i for 0 .. count - 1,
    // null otherwise.
    SQntFrameInstance* getFrameInstance(int i);
    void reset();
    int getInstanceMemoryUsed() const { return count * static_cast<int>(sizeof(SQntFrameInstance)); }

private:
    SQntFrameInstanceArray(const SQntFrameInstanceArray&) = delete;
    SQntFrameInstanceArray& operator=(const SQntFrameInstanceArray&) = delete;
};

class CQuintaraRefFrame
{
public:
    CQuintaraRefFrameArray* owner;
    int index;

    CQuintaraRefFrame() : owner(nullptr), index(0) {}
    virtual ~CQuintaraRefFrame() {}
    virtual void computeXForms(float t, SQntFrameInstance* instance) = 0;
    virtual int getFrameType() const = 0;
    virtual int getMemorySizeInBytes() const = 0;
    virtual bool isSameAsParent(const CQuintaraRefFrame**) const { return false; }
    virtual bool updateParentFrames(CQuintaraRefFrame*, CQuintaraRefFrame*) { return false; }
    virtual void loadBinary(CInStream&) {}
    virtual bool dependsOnFrame(const CQuintaraRefFrame*) const { return false; }
    virtual void removeVariablePointer(CQuintaraVariable*) {}

    // -2, -1, -4 or -5 for the global frames, else the index.
    int getFrameIndex() const;

private:
    CQuintaraRefFrame(const CQuintaraRefFrame&) = delete;
    CQuintaraRefFrame& operator=(const CQuintaraRefFrame&) = delete;
};

class CQntWorldFrame : public CQuintaraRefFrame
{
public:
    void computeXForms(float t, SQntFrameInstance* instance) override;
    int getFrameType() const override { return eQntFrame_World; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

class CQntScreenFrame : public CQuintaraRefFrame
{
public:
    void computeXForms(float t, SQntFrameInstance* instance) override;
    int getFrameType() const override { return eQntFrame_Screen; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

class CQntEffectFrame : public CQuintaraRefFrame
{
public:
    void computeXForms(float t, SQntFrameInstance* instance) override;
    int getFrameType() const override { return eQntFrame_Effect; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

class CQntChildFrame : public CQuintaraRefFrame
{
public:
    CQntChildFrame();
    void computeXForms(float t, SQntFrameInstance* instance) override;
    int getFrameType() const override { return eQntFrame_Child; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool updateParentFrames(CQuintaraRefFrame* old, CQuintaraRefFrame* replacement) override;
    void loadBinary(CInStream& in) override;
    bool dependsOnFrame(const CQuintaraRefFrame* f) const override;
    void removeVariablePointer(CQuintaraVariable* v) override;

    CQuintaraRefFrame* positionParent;
    CQuintaraRefFrame* orientationParent;
    CVectorBase* offset;
    COrientBase* orientation;
};

class CQntOrientFrame : public CQuintaraRefFrame
{
public:
    CQntOrientFrame();
    void computeXForms(float t, SQntFrameInstance* instance) override;
    int getFrameType() const override { return eQntFrame_Orient; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool updateParentFrames(CQuintaraRefFrame* old, CQuintaraRefFrame* replacement) override;
    void loadBinary(CInStream& in) override;
    bool dependsOnFrame(const CQuintaraRefFrame* f) const override;
    void removeVariablePointer(CQuintaraVariable* v) override;

    CQuintaraRefFrame* parent;
    COrientBase* orientation;
    // Read and kept; nothing uses it.
    bool flag;
};

class CQntVelocityFrame : public CQuintaraRefFrame
{
public:
    void computeXForms(float, SQntFrameInstance*) override {}
    int getFrameType() const override { return eQntFrame_Velocity; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

class CQntFaceCameraFrame : public CQuintaraRefFrame
{
public:
    void computeXForms(float, SQntFrameInstance*) override {}
    int getFrameType() const override { return eQntFrame_FaceCamera; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

class CQuintaraRefFrameArray
{
public:
    // The effect (or other owner) that resolves variable references.
    CQntVariableOwner* owner;
    Array<CQuintaraRefFrame*> frames;

    CQuintaraRefFrameArray() : owner(nullptr) {}
    ~CQuintaraRefFrameArray() { clear(); }
    // Destroys every frame.
    void clear();
    // Reads the frame records. A frame type other than 3, 4 and 5 is fatal
    // with "createNewReferenceFrame() - Out of memory\n".
    void loadBinary(CInStream& in);
    CQuintaraRefFrame* getFrame(int ref) const;
    int getFrameCount() const { return frames.n(); }
    // Recomputes the instance's frame instances unless the view and the
    // time are those of the last update.
    void computeAllXForms(float t, CQntInstanceContext* instance);
    void removeVariablePointer(CQuintaraVariable* v);
    int getMemorySizeInBytes() const;

private:
    CQuintaraRefFrameArray(const CQuintaraRefFrameArray&) = delete;
    CQuintaraRefFrameArray& operator=(const CQuintaraRefFrameArray&) = delete;
};

// The global frames and their frame instances.
extern CQuintaraRefFrame* const gQntWorldFrame;
extern CQuintaraRefFrame* const gQntScreenFrame;
extern CQuintaraRefFrame* const gQntVelocityFrame;
extern CQuintaraRefFrame* const gQntFaceCameraFrame;
extern SQntFrameInstance* const gQntWorldFrameInstance;
extern SQntFrameInstance* const gQntScreenFrameInstance;
extern SQntFrameInstance* const gQntVelocityFrameInstance;
extern SQntFrameInstance* const gQntFaceCameraFrameInstance;

// The view the screen frame instance was last set from; the manager
// updates both with setQntScreenView.
extern CVector gQNTCurrentViewPos;
extern CEulerAngles gQNTCurrentViewOrient;
// Rewrites the screen frame instance and the current view when the view
// differs from the current one.
void setQntScreenView(const CVector& position, const CEulerAngles& angles);
