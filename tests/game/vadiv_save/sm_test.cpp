// The table-driven state machine: the save flow's decoded transitions, the
// order of the owner's calls, nested changes and refused events.
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "game/vadiv/save_flow.h"
#include "game/vadiv/sm.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The save flow's tables, but transitions are only recorded.
class TableProbe : public SM_SaveSystem_Wii {
public:
    // Records the function index instead of acting on it, so bProcessEvent can be called without
    // any state being entered.
    void vCallFunction(int function) override { calls.push_back(function); }
    // Writes the state directly, without an exit or setup call, so every state can be tried
    // against every event whether or not a transition leads to it.
    void enter(EState state) { m_eState = state; }
    std::vector<int> calls;
};

// Each entry holds the state the machine reports during the call, so the log shows when the state
// switches: the exit call still sees the old state, the pre-setup call already sees the new one.
class CallLog : public CSM_Owner {
public:
    explicit CallLog(SM* machine) : machine(machine) {}
    void vPreSetupState() override { log.push_back("pre " + std::to_string(machine->getState())); }
    void vSetupState() override
    {
        log.push_back("setup " + std::to_string(machine->getState()));
        // The default jumpFrom of -1 matches no state used here, so an owner only changes state
        // from inside its setup when a test asks for it.
        if (machine->getState() == jumpFrom)
            machine->s(jumpTo);
    }
    void vProcessState(float) override { log.push_back("process " + std::to_string(machine->getState())); }
    void vExitState() override
    {
        log.push_back("exit " + std::to_string(machine->getState()) + ">" + std::to_string(machine->getNextState()));
    }
    SM* machine;
    std::vector<std::string> log;
    EState jumpFrom = -1;
    EState jumpTo = 0;
};

// A machine whose own transitions enter the state the function names.
class PlainMachine : public SM_SaveSystem_Wii {
};

// Takes ownership of the raw pointer. The check is an EXPECT, not an ASSERT, because ASSERT
// returns void and cannot be used in a function that returns a value.
std::unique_ptr<SM> setUpMachine(SM* machine)
{
    FastString error;
    CStrList warnings;
    EXPECT_TRUE(machine->setup(error, warnings));
    return std::unique_ptr<SM>(machine);
}

}  // namespace

TEST(SaveStateMachine, TheRunTablesDecodeToTheFlowsTransitions)
{
    // event -> (states it leaves, state it enters)
    const std::map<int, std::pair<std::vector<int>, int>> expected = {
        {0, {{3, 4}, 21}},         {1, {{1, 5, 6, 7, 21, 22}, 4}}, {2, {{4, 7}, 5}},
        {3, {{4}, 6}},             {4, {{14}, 7}},                 {5, {{10, 14, 17}, 3}},
        {6, {{10, 17}, 20}},       {7, {{1, 5, 22}, 10}},          {8, {{1, 5, 22}, 17}},
        {9, {{1, 5, 22}, 14}},     {10, {{1, 5, 22}, 14}},         {11, {{1, 3, 4}, 22}},
    };
    // Maps a function index to the state it enters. There are 11 entries for 12 events because
    // events 9 and 10 both enter state 14. The targets all differ, so a matching target also
    // proves the index: event 2 in state 4 must give index 2, the only one holding 5.
    const int kTargets[11] = {21, 4, 5, 6, 7, 3, 20, 10, 17, 14, 22};
    TableProbe probe;
    FastString error;
    CStrList warnings;
    probe.setup(error, warnings);
    for (int event = 0; event < 12; ++event) {
        const auto& row = expected.at(event);
        for (int state = 1; state <= 22; ++state) {
            probe.enter(state);
            const int function = probe.nGetFunctionIndex(event);
            bool leaves = false;
            for (int s : row.first)
                leaves = leaves || s == state;
            if (leaves) {
                // Stops the test before a -1 could be used as an index into kTargets.
                ASSERT_GE(function, 0) << "event " << event << " state " << state;
                EXPECT_EQ(row.second, kTargets[function]) << "event " << event << " state " << state;
            } else {
                EXPECT_EQ(-1, function) << "event " << event << " state " << state;
            }
        }
        // The internal events and unknown states have no transitions.
        probe.enter(4);
        // Over the loop this tries events 12, 13 and 14 in turn, from state 4, which many ordinary
        // events can leave.
        EXPECT_EQ(-1, probe.nGetFunctionIndex(12 + event % 3));
        probe.enter(23);
        EXPECT_EQ(-1, probe.nGetFunctionIndex(event));
    }
    // State 0 is where a machine stands before its first update. Event 1 is refused there, and the
    // refusal must not reach vCallFunction.
    probe.enter(0);
    EXPECT_FALSE(probe.bProcessEvent(1));
    EXPECT_TRUE(probe.calls.empty());
}

TEST(SaveStateMachine, TheFirstUpdateEntersTheStartStateAndTellsTheOwnerInOrder)
{
    auto machine = setUpMachine(new PlainMachine);
    CallLog owner(machine.get());
    machine->setOwner(&owner);
    EXPECT_EQ(0, machine->getState());
    machine->vUpdate(0.5f);
    // The pending change from 0 to 1 is carried out before processing, so the new state is already
    // processed in the same update.
    EXPECT_EQ((std::vector<std::string>{"exit 0>1", "pre 1", "setup 1", "process 1"}), owner.log);
    EXPECT_EQ(1, machine->getState());
    EXPECT_EQ(0, machine->getPrevState());
    EXPECT_EQ(0, machine->getNextState());
    // The update that enters a state does not count towards it: its 0.5 s is dropped, and the two
    // later updates give exactly 2 frames and 0.5 s.
    EXPECT_EQ(0, machine->getFramesInState());
    EXPECT_FLOAT_EQ(0.0f, machine->getTimeInState());

    machine->vUpdate(0.25f);
    machine->vUpdate(0.25f);
    EXPECT_EQ(2, machine->getFramesInState());
    EXPECT_FLOAT_EQ(0.5f, machine->getTimeInState());

    // A change to the current state does nothing at all.
    owner.log.clear();
    machine->s(1);
    EXPECT_TRUE(owner.log.empty());
    EXPECT_EQ(2, machine->getFramesInState());
    EXPECT_FLOAT_EQ(0.5f, machine->getTimeInState());
}

TEST(SaveStateMachine, ASetupThatChangesStateAgainFinishesFirst)
{
    auto machine = setUpMachine(new PlainMachine);
    CallLog owner(machine.get());
    owner.jumpFrom = 1;
    owner.jumpTo = 4;
    machine->setOwner(&owner);
    machine->vUpdate(0.1f);
    // State 1 is set up but never processed, as the update only processes the state that stands
    // once all changes are done.
    EXPECT_EQ((std::vector<std::string>{"exit 0>1", "pre 1", "setup 1", "exit 1>4", "pre 4", "setup 4", "process 4"}),
              owner.log);
    EXPECT_EQ(4, machine->getState());
    EXPECT_EQ(1, machine->getPrevState());
}

TEST(SaveStateMachine, EventsWithoutATransitionAreRefused)
{
    auto machine = setUpMachine(new PlainMachine);
    // A direct change needs neither an owner nor an earlier update, and takes effect at once.
    machine->s(3);
    EXPECT_FALSE(machine->bProcessEvent(2));  // no save while saving is disabled
    EXPECT_EQ(3, machine->getState());
    EXPECT_FALSE(machine->bProcessEvent(99));
    // Event 11 may leave states 1, 3 and 4, so it gets out of 3 into 22; event 1 may leave 22 and
    // leads on to 4.
    EXPECT_TRUE(machine->bProcessEvent(11));
    EXPECT_EQ(22, machine->getState());
    EXPECT_TRUE(machine->bProcessEvent(1));
    EXPECT_EQ(4, machine->getState());
    EXPECT_EQ(22, machine->getPrevState());
}
