// The damage record: what a reset leaves and the attack ids it draws.
#include <gtest/gtest.h>

#include "engine/entity/damage_info.h"

namespace {

TEST(DamageInfo, AttackIdsCountUpAndSkipZeroWhenTheyWrap)
{
    // The counter is static and shared by every damage record, so its value is put back at the end
    // of the test.
    const uint32_t saved = SDamageInfo::nextAttackId;
    SDamageInfo::nextAttackId = 0;
    EXPECT_EQ(1u, SDamageInfo::getNextAttackId());
    EXPECT_EQ(2u, SDamageInfo::getNextAttackId());
    // The first draw gives 0xFFFFFFFF. The next increment wraps to 0, which is passed over, so the
    // draw returns 1.
    SDamageInfo::nextAttackId = 0xFFFFFFFEu;
    EXPECT_EQ(0xFFFFFFFFu, SDamageInfo::getNextAttackId());
    EXPECT_EQ(1u, SDamageInfo::getNextAttackId());
    SDamageInfo::nextAttackId = saved;
}

TEST(DamageInfo, ResetStartsANewGenericAttackAndKeepsTheScriptMark)
{
    SDamageInfo d;
    const uint32_t first = d.attackId;
    EXPECT_NE(0u, first);
    d.damageType = eDamageFire;
    d.strength = 5.0f;
    d.continuousStrength = 2.0f;
    d.wSourceOfDamage = CVector(1, 2, 3);
    // These made-up addresses only need to be non-null, so that the null checks after the reset
    // prove something.
    d.setWeapon(reinterpret_cast<CActor*>(0x1000));
    d.setWhoFired(reinterpret_cast<CActor*>(0x2000));
    d.notify.flagA = 0;
    d.notify.factor = 0.9f;
    d.handled = d.flag2 = d.scriptConstructed = d.flag4 = 1;

    d.reset();
    // Construction drew the first id and the reset draws exactly one more.
    EXPECT_EQ(first + 1, d.attackId);
    EXPECT_EQ(eDamageGeneric, d.damageType);
    EXPECT_EQ(0.0f, d.strength);
    EXPECT_EQ(0.0f, d.continuousStrength);
    EXPECT_EQ(CVector(0, 0, 0), d.wSourceOfDamage);
    EXPECT_EQ(nullptr, d.getWeapon());
    EXPECT_EQ(nullptr, d.getWhoFired());
    EXPECT_EQ(1, d.notify.flagA);
    EXPECT_EQ(0.5f, d.notify.factor);
    EXPECT_EQ(0, d.handled);
    EXPECT_EQ(0, d.flag2);
    EXPECT_EQ(0, d.flag4);
    // Of the four marks set to 1 above, this is the one a reset leaves alone.
    EXPECT_EQ(1, d.scriptConstructed);
}

} // namespace
