// The level set's drawing services to the base view's passes.
#pragma once

// Fills the drawing entries of gViewWorldHooks (engine/render/view_world.h)
// from gPortalSet. Called by the program's start-up.
void installWorldDrawServices();
void uninstallWorldDrawServices();

// Fills gWaterWorldHooks (engine/render/water.h) from gPortalSet; called by
// installWorldDrawServices.
void installWorldWaterServices();
void uninstallWorldWaterServices();
