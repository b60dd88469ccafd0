// The level set's drawing services to the base view's passes.
#pragma once

// Fills gBaseViewWorldHooks (engine/render/base_view_world.h) from
// gPortalSet. Called by the program's start-up.
void installWorldDrawServices();
