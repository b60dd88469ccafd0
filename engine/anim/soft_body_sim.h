// CSoftBodySim: the simulation that turns chosen bones of a skinned model
// into jointed rigid bodies. Only what the characters ask of it so far: a
// character has none until a derived class creates one.
#pragma once

class CSoftBodySim {
public:
    // True while the simulation runs (the bodies drive the pose).
    bool isSBSActive() const { return active; }

    bool active = false;
};
