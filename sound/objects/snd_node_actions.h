// The nodes' part of the program's start-up: fills the core's node table
// (gSndNodeSystems: plays and actions reach the nodes by ID, the pending
// lists walk the hierarchy) and the speaker counts of playing objects.
#pragma once

void installSoundNodeSystems();
