// The cinematic skeleton model's test rig: a leader model with a "sync"
// tag and a hidden "c_" part, a follower model on a rig that lacks one of
// the leader's animations, character info files built in memory, and the
// models a test makes (deleted with the fixture).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/anim/blend_channel.h"
#include "engine/anim/character_info.h"
#include "engine/anim/deformable_model.h"
#include "engine/anim/instance_services.h"
#include "engine/anim/skeletal_cache.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/writer.h"
#include "engine/game/gamebase.h"
#include "engine/math/random.h"
#include "engine/render/display_list.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/actor_classes.h"
#include "game/actors/cinematic_skeleton_model.h"
#include "tests/engine/anim/character_classes.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/engine/file/file_test_disc.h"
#include "tests/game/actors/variant_choice_cases.h"
#include "tests/support/cib_builder.h"
#include "tests/support/native_call.h"

namespace csmfix {

// Animations of the test rig by output index; "dance" is the one both
// models know, "solo" only the leader's rig has.
enum { kNothing = 0, kIdle = 1, kDance = 2, kSolo = 3 };

class CCsmGame : public CGameBase {};

// A leader model with a "sync" tag two feet ahead of its root and a hidden
// "c_" part; a follower model without the tag on a rig that lacks "solo".
class CinematicSkeletonModel : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        if (!gScratchMemory)
            initScratchMemory();
        initAnimationSystemClasses();
        initSkeletalSystem();
        VeskoVirtualMachine::init();
        registerCharacterBaseClasses();
        // The class comes into the registry through the actor class table;
        // a new script machine needs its methods exported again.
        if (!gActorClassRegistry->findByClassName("CCinematicSkeletonModel"))
            registerActorClasses(gActorClassRegistry);
        else
            CCinematicSkeletonModel::initClass(nullptr);
        game = new CCsmGame;
        cacheInstanceAnimation("csm_idle.ani", instanceAnimationBytes(31, 0.0f, 30.0f, false));
        cacheInstanceAnimation("csm_dance.ani", instanceAnimationBytes(61, 0.0f, 60.0f, false));

        CSkbBuilder leaderRig = spineRig();
        leaderRig.outputs = {skbRawTree("none", "csm_idle.ani"), skbRawTree("idle", "csm_idle.ani"),
                             skbRawTree("dance", "csm_dance.ani"), skbRawTree("solo", "csm_idle.ani")};
        CSkbBuilder followerRig = spineRig();
        followerRig.outputs = {skbRawTree("none", "csm_idle.ani"), skbRawTree("idle", "csm_idle.ani"),
                               skbRawTree("dance", "csm_dance.ani")};
        addFile("skeletal/leadrig.skb", leaderRig.build());
        addFile("skeletal/followrig.skb", followerRig.build());

        CBfmBuilder leader = smallBfm();
        leader.skeleton = "leadrig.skb";
        leader.parts.push_back({"c_collision", 1, {-1, -1, -1, 1, 1, 1}});
        SBfmBuildTag sync;
        sync.name = "sync";
        sync.bone = 0;
        sync.transform[12] = 0;
        sync.transform[13] = 0;
        sync.transform[14] = 2;
        leader.tags.push_back(sync);
        addFile("skeletal/csm_leader.bfm", leader.build());
        CBfmBuilder follower = smallBfm();
        follower.skeleton = "followrig.skb";
        addFile("skeletal/csm_follower.bfm", follower.build());
        mountDisc();
        savedLateBinding = CEventBase::allowLateBinding;
        CEventBase::allowLateBinding = false;
    }
    void TearDown() override
    {
        for (CCinematicSkeletonModel* m : made)
            delete m;
        made.clear();
        delete game;
        CEventBase::allowLateBinding = savedLateBinding;
        CCharacterInfoManager::kill();
        releaseSkeletalCaches();
        VeskoVirtualMachine::kill();
        FileTestDisc::TearDown();
    }

    CCinematicSkeletonModel* make(const char* model)
    {
        CCinematicSkeletonModel* m = new CCinematicSkeletonModel;
        m->modelInstance.setModelName(model);
        made.push_back(m);
        return m;
    }
    bool setUp(CCinematicSkeletonModel* m)
    {
        FastString error;
        CStrList warnings;
        const bool ok = m->setup(error, warnings);
        lastError = static_cast<const char*>(error);
        return ok;
    }
    CCinematicSkeletonModel* ready(const char* model)
    {
        CCinematicSkeletonModel* m = make(model);
        EXPECT_TRUE(setUp(m)) << lastError;
        return m;
    }
    // Deletes a model the test made before the fixture would.
    void destroy(CCinematicSkeletonModel* m)
    {
        for (auto it = made.begin(); it != made.end(); ++it)
            if (*it == m) {
                made.erase(it);
                break;
            }
        delete m;
    }
    static const CBlendChannel& channel0(CCinematicSkeletonModel* m) { return *m->modelInstance.getChannel(0); }
    void loadInfo(const char* name, std::initializer_list<const char*> models)
    {
        CCibBuilder b;
        b.name = name;
        int i = 0;
        for (const char* model : models) {
            SCibBuildVariant v;
            v.name = ("look" + std::to_string(i++)).c_str();
            v.model = model;
            v.voice = "none";
            SCibBuildPart body;
            body.name = "body";
            v.parts.push_back(body);
            b.variants.push_back(v);
        }
        const HostBytes bytes = b.build();
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        CCharacterInfoManager::packageHandler__cib(0, name, stream);
    }

    CCsmGame* game = nullptr;
    std::vector<CCinematicSkeletonModel*> made;
    bool savedLateBinding = false;
    std::string lastError;
};

}  // namespace csmfix
