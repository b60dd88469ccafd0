// Session message records, station records, the station iterator and the
// network layer's to-remove list.
#include <gtest/gtest.h>

#include <vector>

#include "engine/entity/net_messages.h"
#include "engine/entity/net_network_base.h"
#include "tests/engine/entity/net_fake_network.h"

using net_test::CFakeNetwork;
using net_test::CNetworkScope;

TEST(NetMessageTest, RecordsCarryTheirProtocolSizeAndType)
{
    const SServerCommand_GameState none;
    EXPECT_EQ(none.size, 20);
    EXPECT_EQ(none.type, 0);
    EXPECT_EQ(none.state, 0);
    EXPECT_EQ(none.param, 0);

    SServerCommand_GameState load(3, 7);
    EXPECT_EQ(load.size, 20);
    EXPECT_EQ(load.type, eServerCommand_GameState);
    EXPECT_EQ(load.state, 3);
    EXPECT_EQ(load.param, 7);
    // Commands travel through their base.
    const SServerCommandBase& base = load;
    // Zero is the value of eServerCommand_GameState, so the type read through the base matches the
    // one read from the command itself.
    EXPECT_EQ(base.type, 0);

    SClientEvent_FinishLoading loaded(0xDEADBEEFu);
    EXPECT_EQ(loaded.size, 16);
    EXPECT_EQ(loaded.type, eClientEvent_FinishLoading);
    EXPECT_EQ(loaded.checksum, 0xDEADBEEFu);
    // A default event carries checksum 0, so a receiver cannot tell it from one built with an
    // explicit 0.
    EXPECT_EQ(SClientEvent_FinishLoading().checksum, 0u);
}

TEST(NetStationTest, AStationKeepsACopyOfItsLastCommand)
{
    CStationInfo station;
    EXPECT_EQ(station.kind, eStationKind_None);
    EXPECT_FALSE(station.handle.isValid());
    EXPECT_EQ(station.getLastStateCommand().state, 0);

    station.lastStateCommand = SServerCommand_GameState(4, 1234);
    SServerCommand_GameState copy = station.getLastStateCommand();
    EXPECT_EQ(copy.state, 4);
    EXPECT_EQ(copy.param, 1234);
    copy.param = 1;
    // The copy was changed to 1 just before; the station must still hold 1234, which shows that
    // the getter gives no access to the stored command.
    EXPECT_EQ(station.getLastStateCommand().param, 1234);

    // Without a network layer no player is valid.
    station.player.handle.unpack(2);
    // The handle was given a value first, so the answer does not come from an empty handle.
    EXPECT_FALSE(station.player.isPlayerValid());
    EXPECT_EQ(station.getPlayerCount(), 0);
}

TEST(NetStationTest, WithoutANetworkLayerTheIteratorFindsNoStation)
{
    // The tests share this global. CNetworkScope sets it back to null when it ends, which is what
    // lets this check hold in whatever order the tests run.
    ASSERT_EQ(gNetwork, nullptr);
    for (EStationSelectionType selection :
         {eStationSelection_Joining, eStationSelection_Joined, eStationSelection_All}) {
        // The constructor already looks for the first match, so end() and current() can be asked
        // before any next().
        CNetworkBase::CStationIterator it(selection);
        EXPECT_TRUE(it.end());
        EXPECT_EQ(it.current(), nullptr);
        // Stepping an iterator that is already at its end is allowed and must leave it there.
        it.next();
        EXPECT_TRUE(it.end());
        EXPECT_EQ(it.current(), nullptr);
    }
}

// Stations of the table visited by each selection, for every mix of kinds.
TEST(NetStationTest, TheIteratorVisitsTheSelectedKindsInTableOrder)
{
    struct Case {
        int32_t kinds[2];
        EStationSelectionType selection;
        std::vector<int> visited;
    };
    // The visited lists hold table indices. Kind 3 is taken by the whole-table walk but -1 is not,
    // so that walk cannot be a plain "differs from None" test.
    const Case cases[] = {
        {{eStationKind_Joined, eStationKind_Joined}, eStationSelection_Joined, {0, 1}},
        {{eStationKind_Joined, eStationKind_Joined}, eStationSelection_Joining, {}},
        {{eStationKind_Joining, eStationKind_Joined}, eStationSelection_Joining, {0}},
        {{eStationKind_Joining, eStationKind_Joined}, eStationSelection_Joined, {1}},
        {{eStationKind_Joining, eStationKind_Joined}, eStationSelection_All, {0, 1}},
        {{eStationKind_None, eStationKind_Joining}, eStationSelection_All, {1}},
        {{eStationKind_None, eStationKind_None}, eStationSelection_All, {}},
        {{eStationKind_Joined, eStationKind_None}, eStationSelection_All, {0}},
        // Kinds beyond "joined" count as present for the whole-table walk only.
        {{3, eStationKind_Joined}, eStationSelection_All, {0, 1}},
        {{3, eStationKind_Joined}, eStationSelection_Joined, {1}},
        {{-1, eStationKind_Joined}, eStationSelection_All, {1}},
    };
    for (const Case& c : cases) {
        CFakeNetwork network;
        network.setStation(0, c.kinds[0]);
        network.setStation(1, c.kinds[1]);
        // Network and scope are built anew for each case. The scope is destroyed first, so
        // gNetwork never points at a dead network between cases.
        CNetworkScope scope(&network);
        std::vector<int> visited;
        for (CNetworkBase::CStationIterator it(c.selection); !it.end(); it.next()) {
            ASSERT_NE(it.current(), nullptr);
            // setStation stored i + 10 as the handle value, so taking 10 off gives the table index
            // back: 11 means station 1.
            visited.push_back(it.current()->handle.getValue() - 10);
            // Two stations are set up, so a third visit means the walk does not end. The assertion
            // leaves the test instead of looping on, and the scope still resets gNetwork.
            ASSERT_LE(visited.size(), 2u);
        }
        // Comparing vectors checks the order of the visits as well as which stations were visited.
        EXPECT_EQ(visited, c.visited) << "kinds " << c.kinds[0] << ", " << c.kinds[1] << " selection "
                                      << c.selection;
    }
}

TEST(NetStationTest, TheIteratorEndIsSticky)
{
    CFakeNetwork network;
    network.setStation(0, eStationKind_Joined);
    CNetworkScope scope(&network);
    CNetworkBase::CStationIterator it(eStationSelection_All);
    ASSERT_FALSE(it.end());
    // Comparing addresses shows that the iterator hands out the network's own record and not a
    // copy.
    EXPECT_EQ(it.current(), &network.stations[0]);
    // Station 1 was never set and still has kind None, so one step from station 0 reaches the end.
    it.next();
    EXPECT_TRUE(it.end());
    // Repeated steps past the end must neither start the table again nor run on beyond it.
    for (int i = 0; i < 5; ++i) it.next();
    EXPECT_TRUE(it.end());
    EXPECT_EQ(it.current(), nullptr);
    // An unknown selection takes nothing.
    CNetworkBase::CStationIterator none(static_cast<EStationSelectionType>(7));
    // Station 0 is joined and gNetwork is still set, so only the selection value can make this
    // iterator empty.
    EXPECT_TRUE(none.end());
}

TEST(NetStationTest, ResettingTheToRemoveListClearsBothWords)
{
    CFakeNetwork network;
    EXPECT_EQ(network.toRemoveCount, 0);
    EXPECT_EQ(network.toRemoveData, 0);
    EXPECT_EQ(network.stations[0].kind, eStationKind_None);
    EXPECT_EQ(network.stations[1].kind, eStationKind_None);
    // Both words start at 0, so they are given other values first; otherwise a reset that did
    // nothing would pass.
    network.toRemoveCount = 3;
    network.toRemoveData = 0x1234;
    network.resetToRemoveEntityList();
    EXPECT_EQ(network.toRemoveCount, 0);
    EXPECT_EQ(network.toRemoveData, 0);
    // The network thread's section takes no lock, so it nests freely.
    CNetworkBase::SScopedNetThreadCS outer;
    // Both objects live until the end of the test, so the second is entered while the first is
    // still held by the same thread.
    CNetworkBase::SScopedNetThreadCS inner;
}
