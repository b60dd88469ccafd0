// An actor's "createStatus" stored as a number past the int range: a level
// that asks for the actor with a huge number gets it enabled, one that
// asks with a huge negative number gets it disabled, never the other way
// round by a wrapped read.
#include "engine/file/qmstream_memory.h"
#include "tests/engine/entity/actor_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace actor_status_extremes_test {

using namespace actor_test;

class ActorStatusExtremes : public ActorTest {};

TEST_F(ActorStatusExtremes, CreateStatusPastTheIntRangeKeepsItsSign)
{
    CTestActor* a = make("Status");
    const struct {
        const char* text;
        uint32_t status;
    } cases[] = {
        {"2147483648", kCreateStatusEnabled},          {"4294967296", kCreateStatusEnabled},
        {"99999999999999999999", kCreateStatusEnabled}, {"-2147483649", kCreateStatusDisabled},
        {"-4294967295", kCreateStatusDisabled},        {"-99999999999999999999", kCreateStatusDisabled},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        CInStreamMemory stream(text.data(), static_cast<int>(text.size()));
        FastString error;
        EXPECT_TRUE(a->readPropertyText("createStatus", stream, error)) << c.text;
        EXPECT_EQ(a->createStatus, c.status) << c.text;
    }
    delete a;
}

}  // namespace actor_status_extremes_test
