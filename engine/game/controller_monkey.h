// The controller monkey: the soak-test input generator. While it is active,
// every read of a remote ends with thirteen of the remote's buttons
// overwritten by random presses, each held on about `weight` frames in 101,
// so the game can be left to play itself unattended.
//
// It is driven only through tweakables in the category "CControllerMonkey":
// "00: Active" switches it on; "01: Default All" and "02: Zero All" are
// requests handled at the next read (both also switch it off); the weights
// are persistent, so the tweak file can set them. Holding PLUS and MINUS on
// a real remote switches it off. Draws come from the shared generator
// gRandomNumber, one per button in table order for each record read, so a
// run replays exactly from the same seed and the same remote input; an
// active monkey shifts every other consumer's draws. It runs after the read
// has updated the idle time, so its presses never count as activity.
// One instance, reached through gControllerMonkey. Main thread only (the
// controller poll).
#pragma once

struct SController;

const int kMonkeyControlCount = 13;
const int kMonkeyMaxWeight = 100;
extern const char* const kControllerMonkeyCategory;

// One button the monkey drives.
struct SMonkeyControlInfo {
    const char* name;   // the tweakable's name
    int button;         // SController button index
    int defaultWeight;
    int weight;         // 0 to 100: held when a draw of 0..100 is below it
};

class CControllerMonkey {
public:
    // Default weights, every switch off.
    CControllerMonkey();
    virtual ~CControllerMonkey();

    // Registers the tweakables on gGVars and hooks the monkey into every
    // controller read.
    void init();
    // Unhooks it from the controller reads and switches it off (pending
    // requests dropped); the weights keep their values.
    void kill();
    // The step at the end of one controller read.
    void process(SController* controller);

    // The driven buttons, in the order of the draws.
    static SMonkeyControlInfo controlInfo[kMonkeyControlCount];
    // Holding both switches the monkey off.
    static const int deactivateButtons[2];

    bool active;
    bool defaultAll;  // request: every weight back to its default
    bool zeroAll;     // request: every weight to 0
};

extern CControllerMonkey* gControllerMonkey;
