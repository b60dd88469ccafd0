// The renderer's entries in the console screens' service table.
#include "engine/render/render_console.h"

#include "engine/platform/consolescreen_hooks.h"
#include "engine/render/mini3d.h"
#include "engine/render/wiirend.h"

void installRendererConsoleHooks()
{
    gConsoleScreenHooks.toggle = CMini3D::toggle;
    gConsoleScreenHooks.isWideScreen = isWideScreenOutput;
}
