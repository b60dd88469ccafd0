// A character on the look-at test rig, with the character and cinematic
// event classes registered: the set-up of the character cinematic tests.
#pragma once

#include <gtest/gtest.h>

#include "engine/anim/cinemat.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/character.h"
#include "game/actors/cinemat_character_events.h"
#include "tests/game/actors/character_class.h"
#include "tests/engine/anim/lookat_fixture.h"

namespace cinemat_character_test {

using namespace lookat_test;

class CharacterCinematEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        registerCharacterClasses();
        initCinematClasses();
        who = new CCharacter;
        who->rotation.identity();
        who->setModelInstance(&rig.instance);
    }
    void TearDown() override
    {
        who->setModelInstance(nullptr);
        deleteActor(who);
        VeskoVirtualMachine::kill();
    }

    CLookRig rig;
    CCharacter* who = nullptr;
};

}  // namespace cinemat_character_test
