// CCameraPathActor: the spline path that levels place. Every key adds a
// focal length, so the path describes a camera over time (evalCamera, for
// the game view's cinematic cameras), and the path carries up to 32
// followers: attached actors it moves along itself each frame, each at its
// own time and speed, with script events when one reaches the start or the
// end.
//
// The followers are the path's attached children; table entry i belongs to
// the i-th child. A follower is processed right after the path (priority
// 41 against 40) and gets its own priority back when it leaves. Main
// thread only; the events are synchronous script calls inside process.
#pragma once

#include "engine/actors/spline_path.h"
#include "engine/script/event_command.h"

class CEntityClassTypeRegistry;

class CCameraPathActor : public CSplinePath {
public:
    struct CameraPathSKey : public SSplineKey {
        void copyFrom(const SSplineKey& other) override;
        float focalLength = 28.0f;
        // Derived: ln(focalLength).
        float logFocalLength = 0;
    };

    static constexpr int kMaxFollowers = 32;
    static constexpr int32_t kPathProcessPriority = 40;
    static constexpr int32_t kFollowerProcessPriority = 41;

    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CCameraPathActor();
    ~CCameraPathActor() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    int getDefaultProcessPriority() const override { return kPathProcessPriority; }
    void attachActor(CActor* child) override;
    void detachNotify(CActor* child) override;
    void positionAttachedActors() override;

    SSplineKey* createKey() const override { return new CameraPathSKey; }
    void setupPath() override;

    // ---- Followers
    void addFollower(CActor* actor);
    void removeFollower(CActor* actor);
    bool hasFollower(CActor* actor) const { return followerIndex(actor) >= 0; }
    // t clamped to 0 .. total time.
    void setFollowerTime(CActor* actor, float time);
    void setFollowerSpeed(CActor* actor, float speed);
    // -1 for an actor that is not a follower.
    float getFollowerTime(CActor* actor) const;
    float getFollowerSpeed(CActor* actor) const;
    int getFollowerCount() const { return followerCount; }

    // The path evaluated in world space, with the focal length.
    void wEval(float time, CameraPathSKey* key) const;
    // Each output written only when its pointer is not null.
    void evalCamera(float time, CVector* pos, CEulerAngles* orient, float* focalLength) const;

    CEventCommand onFollowerReachedStart;
    CEventCommand onFollowerReachedEnd;

protected:
    bool readKeyProperty(int index, const char* tag, CInStream& in, String& error) override;
    bool writeKey(int index, CWriter& writer, String& error) override;

private:
    struct SFollower {
        float time;
        float speed;
        int32_t savedPriority;
    };

    // The follower's table index (its place in the child list), or -1.
    int followerIndex(const CActor* actor) const;
    CActor* followerAt(int index) const;
    void placeFollower(int index);
    void callReached(CEventCommand& event, CActor** list, int count);

    SFollower followers[kMaxFollowers];
    int followerCount;
};

// Fills the camera-path entries of the actor seams.
void installCameraPathServices();
void uninstallCameraPathServices();
