#include "engine/render/font.h"

void flushAllFonts()
{
}
