// Animation events: reading, caching and the owners' handling.
#include "engine/anim/animation_event.h"

#include <cstring>

#include "engine/anim/instance_events.h"
#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeleton.h"
#include "engine/core/byteorder.h"
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_binary.h"
#include "engine/math/random.h"
#include "engine/math/vector.h"
#include "engine/platform/gtfo.h"

// Reads a node's sound, effect and event records from a skeleton stream, resolves the names in
// them, and starts the sounds and effects when events fire. The order is load, cache, then fire:
// loading leaves the sound handles empty, and playAnimationSoundEvent gives nothing until caching
// has filled them. Events hold bare pointers into the two record lists, so the three lists have to
// be filled and emptied together. Effects are reached through this hook table, which starts out
// all null and so turns effect requests into no-ops.
SAnimationEffectHooks gAnimationEffectHooks = {};

SAnimationEvent::~SAnimationEvent()
{
    // The union is left alone, because the sound and effect records belong to the node's lists and
    // not to the event.
    userData.empty();
    frame = -1;
    type = -1;
}

void SAnimationEventLists::empty()
{
    // The events go first, since they point into the two lists emptied after them.
    events.n(0);
    soundData.n(0);
    effectData.n(0);
}

namespace {

const char* const kEventReader = "CSkeletalAnimation::loadStreamBinary";

struct SEventReadContext {
    CInStream& stream;
    const char* node;
    const CSkeleton* skeleton;

    void readBytes(void* out, int size) const
    {
        if (stream.read(out, size) != size)
            GTFO("%s - skeleton %s ends early in the events of node '%s'", kEventReader, skeleton->getName(), node);
    }
    template <class T>
    T read() const
    {
        T value = T();
        if (!readBinary(stream, &value))
            GTFO("%s - skeleton %s ends early in the events of node '%s'", kEventReader, skeleton->getName(), node);
        return value;
    }
};

// Names are raw characters on disc; a field without its zero is cut at its
// last character, so no reader runs past it.
template <size_t N>
void terminate(char (&field)[N])
{
    field[N - 1] = 0;
}

void readSoundRecord(const SEventReadContext& in, SAnimationSoundEventData& d)
{
    in.readBytes(d.soundName, kAnimationSoundNameSize);
    terminate(d.soundName);
    d.probability = in.read<float>();
    d.bone = in.read<int32_t>();
    in.readBytes(d.tag, kAnimationSoundTagSize);
    terminate(d.tag);
    d.unused = in.read<int32_t>();
    // The handle is not part of the 100 bytes read above (64 + 4 + 4 + 24 + 4); it stays empty
    // until cacheSoundsAndEffects fills it.
    d.sound.release();
}

void readEffectRecord(const SEventReadContext& in, SAnimationEffectEventData& d)
{
    // Taken in one read and picked apart by offset: name at 0, probability at 44, bone at 48, tag
    // at 52, ending at 52 + 28 = 80.
    uint8_t raw[kAnimationEffectRecordSize];
    in.readBytes(raw, kAnimationEffectRecordSize);
    std::memcpy(d.effectName, raw, kAnimationEffectNameSize);
    terminate(d.effectName);
    d.probability = readLEFloat(raw + 44);
    d.bone = int32_t(readLE32(raw + 48));
    std::memcpy(d.tag, raw + 52, kAnimationEffectTagSize);
    terminate(d.tag);
}

// The index an event of a data kind gives, checked against the list read
// before it.
int checkedIndex(const SEventReadContext& in, int event, int32_t index, int count, const char* list)
{
    // With an empty list even index 0 is refused, so no pointer is formed to a record that does
    // not exist.
    if (index < 0 || index >= count)
        GTFO("%s - event %d of node '%s' in skeleton %s names %s record %d, outside the node's %d", kEventReader, event,
             in.node, in.skeleton->getName(), list, index, count);
    return index;
}

}  // namespace

void SAnimationEventLists::loadBinary(CInStream& stream, const char* nodeName, const CSkeleton* skeleton)
{
    empty();
    const SEventReadContext in{stream, nodeName ? nodeName : "", skeleton};
    // Lists grow one record at a time, so a count larger than the file ends
    // in the short-read report instead of a huge allocation.
    const int soundCount = in.read<int32_t>();
    for (int i = 0; i < soundCount; ++i) {
        soundData.n(i + 1);
        readSoundRecord(in, soundData[i]);
    }
    const int effectCount = in.read<int32_t>();
    for (int i = 0; i < effectCount; ++i) {
        effectData.n(i + 1);
        readEffectRecord(in, effectData[i]);
    }
    const int eventCount = in.read<int32_t>();
    for (int i = 0; i < eventCount; ++i) {
        events.n(i + 1);
        SAnimationEvent& e = events[i];
        e.frame = in.read<int16_t>();
        e.type = in.read<int16_t>();
        const int32_t value = in.read<int32_t>();
        if (e.type == eAnimationEvent_Sound)
            e.sound = &soundData[checkedIndex(in, i, value, soundData.n(), "sound event")];
        else if (e.type == eAnimationEvent_Effect)
            e.effect = &effectData[checkedIndex(in, i, value, effectData.n(), "effect event")];
        else
            e.value = value;
        // User data follows each event on disc whatever its type, and must be consumed to reach
        // the next event.
        e.userData.loadBinary(stream);
    }
}

bool SAnimationEventLists::cacheSoundsAndEffects(String& error, CStrList& warnings)
{
    for (int i = 0; i < soundData.n(); ++i)
        soundData[i].sound.cache(soundData[i].soundName, true);
    if (!gAnimationEffectHooks.cacheEffect)
        return true;
    for (int i = 0; i < effectData.n(); ++i)
        if (!gAnimationEffectHooks.cacheEffect(effectData[i].effectName, error, warnings))
            warnings.add(error);
    return true;
}

int SAnimationEventLists::firstEventAtOrAfter(float frame) const
{
    // With stored frames 3, 8, 8, 12, a frame of 8 gives index 1 and 12.5 gives 4, the count.
    int i = 0;
    while (i < events.n() && float(events[i].frame) < frame)
        ++i;
    return i;
}

bool animationEventDrawPasses(float probability)
{
    // The draw is formed in double: the generator's 31-bit state rounded to
    // a float could reach 1.0 and fail a probability of 1.
    const double draw = double(randomStep()) / 2147483648.0;
    // The strict test lets 0.25 pass for states below 536870912, a quarter of the range, and keeps
    // a draw of 0 from passing a probability of 0.
    return draw < double(probability);
}

bool playAnimationSoundEvent(const SAnimationSoundEventData& data, const CVector* worldPosition, void* actor,
                             HSoundInstance* instance)
{
    // The handle is tested first, so an event without a sound uses up no random number.
    if (!data.sound || !animationEventDrawPasses(data.probability))
        return false;
    HSoundInstance started = worldPosition ? data.sound.start(*worldPosition, actor) : data.sound.start(actor);
    if (instance)
        *instance = started;
    return true;
}

int startAnimationEffectEvent(const SAnimationEffectEventData& data, const CDeformableModelInstance* model,
                              const CVector* position, const CMatrix* orientation)
{
    // The draw comes before the other checks, so the random sequence moves on even when no effect
    // can start.
    if (!animationEventDrawPasses(data.probability))
        return 0;
    // Bone 0 counts as a bone, and a bone takes precedence over a tag.
    const bool onBone = data.bone >= 0;
    if (!onBone && !data.tag[0])
        return 0;
    if (!gAnimationEffectHooks.startEffect)
        return 0;
    const int handle = gAnimationEffectHooks.startEffect(data.effectName, 0, true);
    if (handle <= 0)
        return 0;
    if (onBone) {
        if (gAnimationEffectHooks.attachToBone)
            gAnimationEffectHooks.attachToBone(handle, model, position, orientation, data.bone);
    } else if (gAnimationEffectHooks.attachToTag) {
        gAnimationEffectHooks.attachToTag(handle, model, position, orientation, data.tag);
    }
    return handle;
}

// ---------------------------------------------------------------------------
// The event list as the channel advance walks it.

int animationEventCount(const CSkeletalAnimation* animation)
{
    // A null animation has no events, so a loop bounded by this count does not reach the two
    // accessors below, which dereference without a test.
    return animation ? animation->getEventCount() : 0;
}

const SAnimationEvent* animationEvent(const CSkeletalAnimation* animation, int index)
{
    return &animation->getEvent(index);
}

float animationEventFrame(const CSkeletalAnimation* animation, int index)
{
    return float(animation->getEvent(index).frame);
}

int firstEventFrom(const CSkeletalAnimation* animation, float frame)
{
    return animation ? animation->eventLists.firstEventAtOrAfter(frame) : 0;
}
