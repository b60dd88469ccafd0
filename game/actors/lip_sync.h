// CLipSync: the driver that would move a talking character's mouth with its
// line. The program creates none, so a character's lip-sync pointer stays
// null; starting it does nothing.
#pragma once

class HSoundInstance;

class CLipSync {
public:
    // Follows the sound the character speaks; nothing yet.
    void start(const HSoundInstance& sound) {}
};
