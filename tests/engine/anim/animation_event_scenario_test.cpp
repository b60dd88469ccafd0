// Animation events over many frames: a looping walk with events on its
// first, middle and last frame played for several loops a frame at a time,
// then switched away from and back to in mid-loop.
#include "tests/engine/anim/instance_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace animation_event_scenario_test {

// Counts the events it is handed by their values, in order.
class CCountingPoser : public IDeformableModelPoser {
public:
    void animationEventHandler(const SAnimationEvent* event) override { fired.push_back(event->value); }
    int count(int value) const
    {
        int n = 0;
        for (int v : fired)
            n += v == value ? 1 : 0;
        return n;
    }
    std::vector<int> fired;
};

SSkbBuildEvent genericEvent(int frame, int value)
{
    SSkbBuildEvent e;
    e.frame = int16_t(frame);
    e.value = value;
    return e;
}

TEST(AnimationEventLoops, EachEventFiresOncePerLoopFrameByFrame)
{
    CInstanceRig rig;
    // The walk's frames run 0 to 60: events on the first, middle and last.
    rig.rig.outputs[kWalk].self.events = {genericEvent(0, 1), genericEvent(30, 2), genericEvent(60, 3)};
    rig.load();
    CDeformableModelInstance instance;
    instance.setModelPtr(&rig.model);
    CCountingPoser poser;
    instance.setPoser(&poser);

    // Five loops of 60 frames, one frame per advance.
    instance.setAnimation(kWalk, 0.0f, 0.0f, 0);
    for (int frame = 0; frame < 300; ++frame)
        instance.advance(1.0f / 30.0f);
    EXPECT_EQ(poser.count(1), 5);
    EXPECT_EQ(poser.count(2), 5);
    EXPECT_EQ(poser.count(3), 5);
    for (size_t i = 0; i + 1 < poser.fired.size(); ++i)
        EXPECT_EQ(poser.fired[i + 1], poser.fired[i] % 3 + 1) << "events out of order at " << i;

    // Switched to a pose mid-loop and back: the walk starts over from its
    // start frame and its events fire again from there.
    poser.fired.clear();
    instance.setAnimation(kPose10, 0.0f, 0.0f, 0);
    for (int frame = 0; frame < 10; ++frame)
        instance.advance(1.0f / 30.0f);
    EXPECT_TRUE(poser.fired.empty()) << "the pose has no events";
    instance.setAnimation(kWalk, 20.0f, 0.0f, 0);
    for (int frame = 0; frame < 60; ++frame)
        instance.advance(1.0f / 30.0f);
    EXPECT_EQ(poser.fired, (std::vector<int>{2, 3, 1})) << "from frame 20 round to frame 20 again";

    // Hitches of several frames in one advance skip no event.
    poser.fired.clear();
    for (int step = 0; step < 20; ++step)
        instance.advance(7.0f / 30.0f);  // 140 frames: 2 loops and 20 frames
    EXPECT_EQ(poser.count(1) + poser.count(2) + poser.count(3), 7);
    instance.setPoser(nullptr);
}

}  // namespace animation_event_scenario_test
