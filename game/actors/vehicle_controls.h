// The logical controls a local player drives the game's vehicles with.
//
// The game's control table (ELogicalControl, game/vadiv/game_controls.h)
// sits above the actor library, so the vehicles name the few entries they
// read here, by the same numbers; a test holds the two lists together.
#pragma once

enum EVehicleControl {
    kVehicleControlAction3 = 6,   // the ball's jump
    kVehicleControlAction5 = 8,   // the ball's burst
    kVehicleControlTurn = 16,     // steering
    kVehicleControlX = 17,        // sideways stick
    kVehicleControlZ = 18,        // forward stick, throttle
    kVehicleControlCameraH = 19,  // camera heading, read by the game view
    kVehicleControlCameraP = 20,  // camera pitch, read by the game view
};
