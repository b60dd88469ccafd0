// Actor base tests that look actors up by name: the name look-ups of the
// text handles answer from the stand-in actor list while a test runs; and a
// rider that keeps riding when its support moves.
#pragma once

#include <cstring>

#include "engine/entity/hactor_text.h"
#include "tests/engine/entity/actor_fixture.h"

namespace actor_test {

inline CEntity* findListed(const char* name)
{
    for (CActorBase* a : listedActors())
        if (std::strcmp(a->name, name) == 0) return a;
    return nullptr;
}
inline const char* listedName(const CEntity* e) { return static_cast<const CActorBase*>(e)->name; }

class ActorLookupTest : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        gActorNameLookup = {findListed, listedName};
    }
    void TearDown() override
    {
        gActorNameLookup = {nullptr, nullptr};
        ActorTest::TearDown();
    }
};

// A rider that moves with its support and stays on it, as characters and
// platforms do: it follows with setPos instead of the base's warp (which
// ends resting).
class CStickyRider : public CTestActor {
public:
    void restingOnActorNotify(SRestingOnActorNotify& notify) override
    {
        if (notify.type == 1)
            setPos(&notify.newPos, &notify.newRotation);
        else
            CTestActor::restingOnActorNotify(notify);
    }
};

}  // namespace actor_test
