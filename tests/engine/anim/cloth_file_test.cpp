// Cloth ".jug" files: the builder's layout, every version's fields, the
// collide bones and links, refused counts; and the damped spring.
#include "engine/anim/cloth_sim.h"
#include "engine/anim/spring.h"
#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/jug_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The stream reads the caller's string in place and goes away on return, so the string is needed
// just for the call. A cloth may be loaded again, and the new file replaces what it held.
bool loadJugText(CClothSim& cloth, const HostString& text, FastString& error)
{
    CInStreamMemory in(text.data(), int(text.size()));
    return cloth.load(in, error);
}

// An element whose every field differs from its default.
SJugBuildElement distinctElement()
{
    SJugBuildElement e;
    e.name = "tail";
    e.bone = 4;
    e.stiffness = 2.5f;
    e.damping = 0.5f;
    e.gravity = 16;
    e.inertia = 0.25f;
    e.collide = 1;
    e.tipOffset[0] = 1, e.tipOffset[1] = 2, e.tipOffset[2] = 3;
    // Nothing but its place matters: it is one of the comma-separated values, and leaving it out
    // would shift all those after it.
    e.unusedInt = 7;
    e.tipRadius = 0.125f;
    e.pitchMin = -1, e.pitchMax = 1, e.headingMin = -2, e.headingMax = 2;
    e.groundFriction = 0.25f;
    e.unusedFloat = 0.5f;
    e.limits = 1;
    e.segmentCollision = 1;
    e.segmentRadius = 0.5f;
    e.verlet = 1;
    return e;
}

// The other tests rely on the builder, so its output is pinned here as literal text. Otherwise the
// builder and the loader could share a mistake about the layout and still agree.
TEST(ClothFile, BuilderWritesTheLayoutByHand)
{
    // At version 17 the name has its own line, the values line has 20 numbers and no bone index,
    // and links are given by quoted names.
    CJugBuilder b;
    b.version = 17;
    SJugBuildElement e;
    e.name = "tail";
    e.stiffness = 2;
    e.verlet = 1;
    b.elements.push_back(e);
    SJugBuildCollide c;
    c.name = "hips";
    c.radiusX = 0.5f;
    c.length = 2;
    b.collideBones.push_back(c);
    SJugBuildLink l;
    l.firstName = "a";
    l.secondName = "b";
    l.length = 1.5f;
    b.links.push_back(l);
    b.unusedInt = 3;
    b.linkLengthScale = 0.75f;
    // Fields not set above show the builder's defaults, such as 0.98 for damping, 32 for gravity
    // and 0.25 for the collide bone's second radius.
    EXPECT_EQ(b.build(),
              "Version\n17\n# Bone sims\n1\n# Name / values\ntail\n"
              "2,0.98,32,0.01,0,0,0,0,0,0.0625,-9999.9,9999.9,-9999.9,9999.9,0.5,0.75,0,0,0.0625,1\n"
              "# Collide bones\n1\n\"hips\",0.5,0.25, 0,0,0, 0,0,0, 2\n"
              "# Links\n1\n\"a\",\"b\",1.5\n# Unused\n3\n# Link length scale\n0.75\n");

    // Version 5 leaves the name line blank even though the element is called "tail", and puts the
    // bone index first. Its eight values are the bone, stiffness, damping, gravity, inertia and
    // the three tip offsets; the collide and link sections are missing.
    CJugBuilder old;
    old.version = 5;
    old.elements.push_back(e);
    EXPECT_EQ(old.build(), "Version\n5\n# Bone sims\n1\n# Name / values\n\n0,2,0.98,32,0.01,0,0,0\n");
    // Version 9 already has both sections, but a link is two element indices and a length, and the
    // file ends without the two trailing values.
    CJugBuilder linked;
    linked.version = 9;
    linked.links.push_back(SJugBuildLink());
    EXPECT_EQ(linked.build(), "Version\n9\n# Bone sims\n0\n# Name / values\n# Collide bones\n0\n# Links\n1\n0,1,0\n");
}

// Each version holds the fields of its values line; the others keep their
// defaults whatever the line holds.
TEST(ClothFile, EveryVersionReadsItsFields)
{
    // Expected defaults come from a fresh element, so changing a default in the class does not
    // break this test.
    const SBoneSim defaults;
    const SJugBuildElement e = distinctElement();
    for (int version = 0; version <= kClothSimNewestVersion; ++version) {
        CJugBuilder b;
        b.version = version;
        b.elements.push_back(e);
        // A new cloth for each version, so that a field the version lacks cannot keep a value from
        // the one before.
        CClothSim cloth;
        FastString error;
        ASSERT_TRUE(loadJugText(cloth, b.build(), error)) << version;
        EXPECT_EQ(cloth.getVersion(), version);
        // The version is also left in a static member, which each load overwrites. It tells about
        // the last file read, not about a given cloth.
        EXPECT_EQ(CClothSim::currentVersion, version);
        ASSERT_EQ(cloth.getElementCount(), 1);
        const SBoneSim& s = *cloth.getElement(0);
        SCOPED_TRACE(version);
        // Versions 2 to 7 have a blank name line and identify the element by its bone index.
        // Versions 0 and 1 give both, and from 8 on there is just the name.
        EXPECT_STREQ(s.name, version >= 2 && version <= 7 ? "" : "tail");
        EXPECT_EQ(s.bone, version <= 7 ? 4 : defaults.bone);
        EXPECT_EQ(s.stiffness, 2.5f);
        EXPECT_EQ(s.damping, 0.5f);
        EXPECT_EQ(s.gravity, version >= 3 ? 16.0f : defaults.gravity);
        // Inertia came with version 5, after the tip offset of version 4, yet it stands before the
        // offset in the line. The position of a value therefore depends on the version and not
        // just on its age.
        EXPECT_EQ(s.inertia, version >= 5 ? 0.25f : defaults.inertia);
        EXPECT_EQ(s.collide, version >= 6 ? 1 : 0);
        EXPECT_EQ(s.tipOffset, version >= 4 ? CVector(1, 2, 3) : CVector(0, 0, 0));
        EXPECT_EQ(s.unusedInt, version >= 7 ? 7 : 0);
        EXPECT_EQ(s.tipRadius, version >= 10 ? 0.125f : defaults.tipRadius);
        EXPECT_EQ(s.pitchMin, version >= 11 ? -1.0f : -kBoneSimNoLimit);
        EXPECT_EQ(s.headingMax, version >= 11 ? 2.0f : kBoneSimNoLimit);
        EXPECT_EQ(s.groundFriction, version >= 11 ? 0.25f : defaults.groundFriction);
        EXPECT_EQ(s.unusedFloat, version >= 11 ? 0.5f : defaults.unusedFloat);
        EXPECT_EQ(s.limits, version >= 12 ? 1 : 0);
        // Version 13 adds nothing here because it changed the links and not the elements.
        EXPECT_EQ(s.segmentCollision, version >= 14 ? 1 : 0);
        EXPECT_EQ(s.segmentRadius, version >= 14 ? 0.5f : defaults.segmentRadius);
        EXPECT_EQ(s.verlet, version >= 17 ? 1 : 0);
        // No link length scale was set in the builder, so every version ends at 1, whether or not
        // its file has the value.
        EXPECT_EQ(cloth.getLinkLengthScale(), 1.0f);
    }
}

// Version 16 is used first because it has named links and both trailing values. The same cloth is
// then loaded from a version 12 file.
TEST(ClothFile, CollideBonesLinksAndTrailingValues)
{
    CJugBuilder b;
    b.version = 16;
    SJugBuildCollide c;
    // 36 characters, of which 31 are kept. The rest is dropped without an error.
    c.name = "a long collide bone name that is cut";
    c.radiusX = 0.5f, c.radiusY = 0.25f;
    c.offset[0] = 1, c.offset[1] = 2, c.offset[2] = 3;
    c.pitch = 0.1f, c.bank = 0.2f, c.heading = 0.3f;
    c.length = 4;
    b.collideBones.push_back(c);
    SJugBuildLink l;
    l.firstName = "left";
    l.secondName = "right";
    l.length = 9;
    // Two links, so that the checks on index 1 show that later entries are read from their own
    // lines.
    b.links = {l, l};
    b.unusedInt = 5;
    b.linkLengthScale = 0.5f;
    CClothSim cloth;
    FastString error;
    ASSERT_TRUE(loadJugText(cloth, b.build(), error));
    ASSERT_EQ(cloth.getCollideBoneCount(), 1);
    const SCollideBone& cb = *cloth.getCollideBone(0);
    EXPECT_STREQ(cb.name, "a long collide bone name that i");
    EXPECT_EQ(cb.radiusX, 0.5f);
    EXPECT_EQ(cb.radiusY, 0.25f);
    EXPECT_EQ(cb.offset, CVector(1, 2, 3));
    // The file gives pitch, bank, heading in that order.
    EXPECT_EQ(cb.angles.pitch, 0.1f);
    EXPECT_EQ(cb.angles.bank, 0.2f);
    EXPECT_EQ(cb.angles.heading, 0.3f);
    // The length in the file is stored as an override on the collide bone.
    EXPECT_EQ(cb.lengthOverride, 4.0f);
    ASSERT_EQ(cloth.getLinkCount(), 2);
    EXPECT_STREQ(cloth.getLink(1)->firstName, "left");
    EXPECT_STREQ(cloth.getLink(1)->secondName, "right");
    EXPECT_EQ(cloth.getLink(1)->length, 9.0f);
    EXPECT_EQ(cloth.getUnusedInt(), 5);
    EXPECT_EQ(cloth.getLinkLengthScale(), 0.5f);

    // Before version 13 links give element indices and no names.
    b.version = 12;
    // The reverse of the builder's default pair 0,1, so the check cannot pass on indices that were
    // never read.
    l.first = 1, l.second = 0;
    b.links = {l};
    ASSERT_TRUE(loadJugText(cloth, b.build(), error));
    // One link and not three: the second load replaces the list.
    ASSERT_EQ(cloth.getLinkCount(), 1);
    EXPECT_EQ(cloth.getLink(0)->first, 1);
    EXPECT_EQ(cloth.getLink(0)->second, 0);
    EXPECT_STREQ(cloth.getLink(0)->firstName, "");
    EXPECT_EQ(cloth.getCollideBoneCount(), 1);
    // Back at 1, although the first load set 0.5 and the builder still holds that value. A load
    // resets whatever its version does not provide.
    EXPECT_EQ(cloth.getLinkLengthScale(), 1.0f);
}

TEST(ClothFile, ShortLinesKeepDefaultsAndNegativeCountsAllocateNothing)
{
    CClothSim cloth;
    FastString error;
    // The lines "v" and "-" stand where the builder writes its headings, so their wording does not
    // matter, just that they are there. The values line stops after two numbers, and the collide
    // bone count is -4.
    ASSERT_TRUE(loadJugText(cloth, "v\n17\n-\n1\n-\nflap\n3,0.5\n-\n-4\n-\n0\n", error));
    ASSERT_EQ(cloth.getElementCount(), 1);
    EXPECT_EQ(cloth.getElement(0)->stiffness, 3.0f);
    EXPECT_EQ(cloth.getElement(0)->damping, 0.5f);
    // Not in the short line, so it stays at the default of 32.
    EXPECT_EQ(cloth.getElement(0)->gravity, 32.0f);
    // A negative count is treated as zero, and reading goes on to the links.
    EXPECT_EQ(cloth.getCollideBoneCount(), 0);
    EXPECT_EQ(cloth.getLinkCount(), 0);
    // A file that ends early leaves the rest at the defaults.
    ASSERT_TRUE(loadJugText(cloth, "v\n17\n-\n1\n-\nflap", error));
    EXPECT_STREQ(cloth.getElement(0)->name, "flap");
    EXPECT_EQ(cloth.getElement(0)->damping, 0.98f);
    // Even an empty text loads successfully, and it clears the element left by the load before.
    ASSERT_TRUE(loadJugText(cloth, "", error));
    EXPECT_EQ(cloth.getElementCount(), 0);
}

// Counts the rest of the file cannot hold are refused before anything is
// allocated, and the cloth is left empty.
TEST(ClothFile, CountsBeyondTheBytesLeftAreRefused)
{
    struct SCase {
        // In each row the bad count is the last one that is not -1. The counts before it match the
        // file, so the load gets as far as that section before it refuses.
        int elements, collide, links;
        // Just the start of the message, since it goes on with the number of bytes left, which
        // depends on the built text.
        const char* message;
    } cases[] = {
        {2000000000, -1, -1, "Bone sim file claims 2000000000 chain elements but only "},
        {1, 500, -1, "Bone sim file claims 500 collide bones but only "},
        {1, 1, 70000, "Bone sim file claims 70000 bone links but only "},
    };
    for (const SCase& c : cases) {
        CJugBuilder b;
        b.elements.push_back(SJugBuildElement());
        b.collideBones.push_back(SJugBuildCollide());
        b.links.push_back(SJugBuildLink());
        b.elementCountOverride = c.elements;
        b.collideCountOverride = c.collide;
        b.linkCountOverride = c.links;
        CClothSim cloth;
        FastString error;
        EXPECT_FALSE(loadJugText(cloth, b.build(), error)) << c.message;
        // rfind with position 0 can match at the start alone, so this asks whether the error
        // begins with the expected text.
        EXPECT_EQ(std::string((const char*)error).rfind(c.message, 0), 0u) << (const char*)error;
        // In the last row a good element and a good collide bone come before the bad link count,
        // and they too must be gone.
        EXPECT_EQ(cloth.getElementCount(), 0);
        EXPECT_EQ(cloth.getCollideBoneCount(), 0);
        EXPECT_EQ(cloth.getLinkCount(), 0);
    }
    // A count the file just holds is read.
    CJugBuilder exact;
    // Guards against a check that is too strict: three real elements must not be refused.
    exact.elements.resize(3);
    CClothSim cloth;
    FastString error;
    EXPECT_TRUE(loadJugText(cloth, exact.build(), error)) << (const char*)error;
    EXPECT_EQ(cloth.getElementCount(), 3);
}

TEST(Spring, CalibratedToRestAtHalfItsTravel)
{
    // Two masses show that stiffness and damping grow with the mass while the frequency does not.
    for (float mass : {1.0f, 2.5f}) {
        CSpring s;
        // Mass, gravity 32, damping ratio 0.5 and travel 1. Holding the weight at half the travel
        // needs a stiffness of 32 m / 0.5 = 64 m, so omega is 8, and the damping is -2 * 0.5 * 8 m
        // = -8 m. For a mass of 2.5 that gives 160 and -20.
        s.calibrate(mass, 32, 0.5f, 1);
        // omega = 8: stiffness 64 m and damping -8 m.
        EXPECT_NEAR(std::sqrt(s.stiffness / mass), 8.0f, 1e-4f);
        EXPECT_NEAR(s.stiffness, 64 * mass, 1e-3f * mass);
        EXPECT_NEAR(s.damping, -8 * mass, 1e-4f * mass);
        EXPECT_EQ(s.travel, 1.0f);
        EXPECT_EQ(s.dampingRatio, 0.5f);
        // The weight is held at half the travel.
        EXPECT_NEAR(s.calculateForce(0.5f, 0), mass * 32, 1e-3f * mass);
    }
    CSpring flat;
    // With no travel the stiffness would be a division by zero, so both constants become 0 and the
    // spring gives no force.
    flat.calibrate(1, 32, 0.5f, 0);
    EXPECT_EQ(flat.stiffness, 0.0f);
    EXPECT_EQ(flat.damping, 0.0f);
    // Negative gravity would give a negative stiffness with no real square root for omega, so it
    // ends at 0 as well.
    flat.calibrate(1, -32, 0.5f, 1);
    EXPECT_EQ(flat.stiffness, 0.0f);
}

TEST(Spring, ForceClampsTheExtensionAndNeverPullsThroughDamping)
{
    CSpring s;
    s.calibrate(1, 32, 0.5f, 1);
    // Here k is 64 and c is -8. At extension 0.25 the spring gives 16; a velocity of 10 would add
    // -80, so the damping is left out and 16 remains. A velocity of -1 adds 8 and gives 24.
    const float k = s.stiffness, c = s.damping;
    // Rising fast: the damping would make the total negative.
    EXPECT_FLOAT_EQ(s.calculateForce(0.25f, 10), 0.25f * k);
    EXPECT_FLOAT_EQ(s.calculateForce(0.25f, -1), 0.25f * k - c);
    // Extensions are now held between 0 and 0.5. An extension of 2 counts as 0.5 and gives 32; one
    // of -1 counts as 0, which leaves just the damping of 8.
    s.maxExtension = 0.5f;
    EXPECT_FLOAT_EQ(s.calculateForce(2, 0), 0.5f * k);
    EXPECT_FLOAT_EQ(s.calculateForce(-1, -1), -c);
    // The unclamped values are kept.
    EXPECT_EQ(s.lastExtension, -1.0f);
    EXPECT_EQ(s.lastVelocity, -1.0f);
}

}  // namespace
