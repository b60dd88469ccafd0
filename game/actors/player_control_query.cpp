// answerPlayerControlQuery (see player_control_query.h).
#include "game/actors/player_control_query.h"

#include "engine/core/qmstring.h"
#include "engine/entity/actorbase.h"
#include "engine/game/controls.h"
#include "engine/game/gamebase.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

// Answers a script's question about one control of the player an actor is bound to. The actor
// gives the local player index, the index gives the control instance, and the query picks which of
// that instance's four tests runs on the control number taken from the frame.
void answerPlayerControlQuery(void* frame, CActorBase* actor, const char* className, const char* method,
                              EPlayerControlQuery query)
{
    // The cell is written before the first return, so a call that ends early leaves false there
    // and not whatever the frame held.
    setVeskoFrameBool(frame, 0, false);
    const int player = actor->getLocalPlayerIndex();
    if (player < 0) {
        FastString message("%s::%s - called on non-player character\n", className, method);
        VeskoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeException);
        return;
    }
    SControlInstance* controls = gGameBase ? gGameBase->getControlInstance(player) : nullptr;
    if (!controls)
        return;
    const int control = veskoFrameInt(frame, kPlayerControlQueryArgument);
    bool result = false;
    switch (query) {
    case ePlayerControlQuery_Debounce: result = controls->debounce(control); break;
    case ePlayerControlQuery_IsPressed: result = controls->isPressed(control); break;
    case ePlayerControlQuery_JustReleased: result = controls->justReleased(control); break;
    case ePlayerControlQuery_JustPressed: result = controls->justPressed(control); break;
    }
    setVeskoFrameBool(frame, 0, result);
}
