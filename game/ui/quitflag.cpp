// The program-wide quit request of the menus.
#include "game/ui/quitflag.h"

#include "engine/file/quit_request.h"

int gQuitFlag = 0;

namespace {

// The foundation's quit source is a plain pointer, constant-initialised, so
// installing it here does not depend on the order of static initialisation.
[[maybe_unused]] const bool sQuitFlagInstalled = (setQuitFlagSource(&gQuitFlag), true);

} // namespace
