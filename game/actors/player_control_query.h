// The script control queries of an actor bound to a local player (the
// character's and the flying camera hero's "debounce", "isPressed",
// "justReleased" and "justPressed"): one answer for every class that
// exports them.
//
// The player's controls are the game object's control instance of the
// actor's local player index (CGameBase::getControlInstance). Main thread
// only.
#pragma once

class CActorBase;

enum EPlayerControlQuery {
    ePlayerControlQuery_Debounce,
    ePlayerControlQuery_IsPressed,
    ePlayerControlQuery_JustReleased,
    ePlayerControlQuery_JustPressed,
};

// Frame offset of the control number: after the result cell and the object.
const int kPlayerControlQueryArgument = 8;

// Answers the query for the actor (not null; the proxy has refused a null
// object) in the frame's result cell, reading the control from the frame.
// An actor bound to no player (a negative index) answers false and fails
// the script call with "<class>::<method> - called on non-player
// character\n" and the native-exception code; a player without a control
// instance (no game, or an index past the game's players) answers false.
void answerPlayerControlQuery(void* frame, CActorBase* actor, const char* className, const char* method,
                              EPlayerControlQuery query);
