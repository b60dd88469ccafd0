// The editor tools' recording renderer, shared with the editor tools' own
// tests: the front end's reports are read from what it was asked to show.
#include "tests/engine/game/editor_recorder.cpp"
