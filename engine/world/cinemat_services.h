// Fills the animation library's seam that streamed cinematics use of the
// level set (gStreamingCinematWorldHooks) with gPortalSet's breakable parts
// and cinematic room flags, and empties it again. Called by the program's
// start-up and shut-down.
#pragma once

void installWorldCinematServices();
void uninstallWorldCinematServices();
