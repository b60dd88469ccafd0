// The level set's breaker look-up by name and the cinematic streaming flags.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/world/breaker.h"
#include "engine/world/portal_set.h"

namespace {

// Checks two services of the level set on tables built on the stack: a name look-up that gives the
// index of the first match or -1, and a reset that lowers the set's flag together with its rooms'
// flags. The set only points at the arrays, so each test fills in pointer and count by hand.
TEST(PortalSetBreakers, FindBreakerByNameIgnoresCase)
{
    CBreaker breakers[3];
    std::strcpy(breakers[0].name, "Crate");
    std::strcpy(breakers[1].name, "Window");
    // Differs from entry 1 only in case, so "WINDOW" matches both and the lower index, 1, must
    // win.
    std::strcpy(breakers[2].name, "window");
    CPortalSet set;
    set.breakers = breakers;
    set.breakerCount = 3;
    const struct {
        const char* name;
        int index;
    } cases[] = {
        {"crate", 0}, {"CRATE", 0}, {"WINDOW", 1}, {"door", -1}, {"", -1}, {nullptr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(set.findBreakerByName(c.name), c.index);
    }
    // The count bounds the search; a missing table finds nothing.
    set.breakerCount = 1;
    // Both windows lie at index 1 or above, outside a count of 1.
    EXPECT_EQ(set.findBreakerByName("window"), -1);
    set.breakers = nullptr;
    set.breakerCount = 3;
    EXPECT_EQ(set.findBreakerByName("crate"), -1);
}

TEST(PortalSetBreakers, CinematicFlagsClearTogether)
{
    CRoom rooms[2];
    CPortalSet set;
    // Set and room start with their flags down; they are raised below so that the clear has
    // something to undo.
    EXPECT_EQ(set.cinematicStreaming, 0);
    EXPECT_EQ(rooms[0].wantedByCinematic, 0);
    set.rooms = rooms;
    set.roomCount = 2;
    set.cinematicStreaming = 1;
    rooms[0].wantedByCinematic = 1;
    rooms[1].wantedByCinematic = 1;
    set.clearCinematicFlags();
    EXPECT_EQ(set.cinematicStreaming, 0);
    EXPECT_EQ(rooms[0].wantedByCinematic, 0);
    EXPECT_EQ(rooms[1].wantedByCinematic, 0);
}

}  // namespace
