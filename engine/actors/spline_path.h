// CSplinePath: an actor carrying an ordered list of keys that set-up turns
// into a timed path. Each key has a cubic segment to the next key, a start
// time, eases at both ends, and an orientation; a time table samples every
// segment by arc length, so an evaluation is one binary search, one cubic
// and one orientation blend, and the motion along a segment is even in
// length (apart from the eases).
//
// Keys are typed objects made by the virtual createKey, so a subclass with
// a larger key (the camera path's) gets its own records. Keys live in the
// path's local frame, re-based on key 0 at every rebuild (the actor sits on
// key 0). Registered without a create function: levels place subclasses.
// Draws nothing, collides with nothing, is not processed. Main thread only.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "engine/math/euler_angles.h"
#include "engine/math/quat.h"
#include "engine/math/spline.h"
#include "engine/math/vector.h"

class CEntityClassTypeRegistry;
class CInStream;
class CReader;
class CWriter;

class CSplinePath : public CActor {
public:
    enum ETangentsMode {
        eTangentsMode_Manual = 1,
        eTangentsMode_Smooth = 2,
        eTangentsMode_Linear = 3,
        eTangentsMode_LineIn = 4,
        eTangentsMode_LineOut = 5,
    };
    enum ELoopType { eLoop_Clamp = 0, eLoop_Wrap = 1, eLoop_PingPong = 2 };

    struct SSplineKey {
        virtual ~SSplineKey() = default;
        // Copies every field of a key of the same record type.
        virtual void copyFrom(const SSplineKey& other);

        // From the level text.
        CVector position{0, 0, 0};
        CEulerAngles orient{0, 0, 0};
        CVector tanIn{0, 0, 0};
        CVector tanOut{0, 0, 0};
        float easeIn = 0;
        float easeOut = 0;
        float duration = 1.0f;
        // Derived: exp(-easeIn), exp(-easeOut).
        float easeInScale = 1.0f;
        float easeOutScale = 1.0f;
        DynamicString keyName;
        int32_t tangentMode = eTangentsMode_Smooth;
        // Derived by setupPath.
        float startTime = 0;
        C3DCubicSpline segment{};
        CQuat rotation{1, 0, 0, 0};
        CQuat squadControl{1, 0, 0, 0};
        bool orientationFollowPath = false;
    };

    // The time actually evaluated, the weights of the two keys (1 - s, s)
    // and the keys themselves (the same key in degenerate cases).
    struct SEvalResult {
        float time = 0;
        float weightA = 1;
        float weightB = 0;
        const SSplineKey* keyA = nullptr;
        const SSplineKey* keyB = nullptr;
    };

    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static void initClass(CEntityClassTypeRegistry* registry);

    // The most keys a level text may give a path.
    static constexpr int kMaxKeyCount = 4096;

    // keySize: the size of the subclass's key record (for memory reports);
    // below sizeof(SSplineKey) is fatal.
    explicit CSplinePath(int keySize = int(sizeof(SSplineKey)));
    ~CSplinePath() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    int getMemorySizeInBytes() const override;
    bool setup(String& error, CStrList& warnings) override;
    bool writeText(CWriter& writer, String& error) override;
    bool readBlockText(const char* tag, CReader& reader, String& error) override;

    // ---- Keys
    void setKeyCount(int count);
    int getKeyCount() const { return keyCount; }
    SSplineKey* getKey(int index);
    const SSplineKey* getKey(int index) const;
    void setKeyDuration(int index, float duration);
    const C3DCubicSpline& getSplineFromKey(int index) const { return keys[index]->segment; }
    // A new key record with the defaults (a subclass returns its own type).
    virtual SSplineKey* createKey() const { return new SSplineKey; }
    // Resets a key to the defaults.
    virtual void initKey(SSplineKey* key) const;

    // Builds the derived key data and the time table.
    virtual void setupPath();

    // ---- Evaluation
    // Evaluates in the path's local frame; nothing when out is null.
    void bEval(float time, SSplineKey* out, SEvalResult* result) const;
    CVector getWPosForTime(float time) const;
    CVector getVelocity(float time, bool forward) const;
    float getKeyForTime(float time) const;
    float getTimeForKey(float key) const;
    float getTotalTime() const;
    // The path time closest to a world point. With both hints given (a key
    // index and a parameter, each 0 or more) the hinted segment is searched
    // first; they receive the best segment and parameter.
    float findClosestTimeToPoint(const CVector& worldPos, int* ioKey, float* ioParam, float tolerance) const;
    // Re-bases the keys on key 0 and moves the actor there; sets the box.
    void updateBoundingBoxAndPosFromKeyData();

    // Index of the first key with that name (case ignored), or -1.
    int findKeyByName(const char* keyName) const;
    // Moves a key to a world position and orientation and rebuilds.
    void warpKey(int index, const CVector& worldPos, const CEulerAngles& worldOrient);
    // The key's world position and orientation (zero out of range).
    CVector getWKeyPos(int index) const;
    CEulerAngles getWKeyOrient(int index) const;

    uint32_t getRenderKeyColor(int) const { return renderKeyColor; }
    uint32_t getRenderLineColor() const { return renderLineColor; }

    static bool isTangentsModeLineIn(int mode) { return mode == eTangentsMode_Linear || mode == eTangentsMode_LineIn; }
    static bool isTangentsModeLineOut(int mode)
    {
        return mode == eTangentsMode_Linear || mode == eTangentsMode_LineOut;
    }

    // ---- Properties
    uint32_t renderKeyColor;
    uint32_t renderLineColor;
    int32_t loopType;
    int32_t orientInterpolation;

protected:
    // Level text of one key.
    virtual bool readKeyProperty(int index, const char* tag, CInStream& in, String& error);
    virtual bool writeKey(int index, CWriter& writer, String& error);
    bool readKey(int index, CReader& reader, String& error);
    bool readKeysBlock(CReader& reader, String& error);

private:
    static void exportScriptMethods();

    struct STimeEntry {
        float time;
        float key;
    };

    void makeTangents(int index);
    void buildTimeTable();
    int segmentSamples(int index, float length) const;
    float loopTime(float time) const;
    // Through the time table: by time (to a key position) or by key position.
    float lookUp(float value, bool byTime) const;
    CEulerAngles evalOrient(int a, float s, const CVector& direction) const;

    int keySize;
    int keyCount;
    SSplineKey** keys;
    int timeTableCount;
    STimeEntry* timeTable;
};
