// Frame buffer copies into texture formats.
#include "sdk/gx/rast/rast_copy.h"

bool rastCopyReadsDepth(u32 format)
{
    return false;
}

bool rastEncodeCopy(const SRastFrame& frame, u32 left, u32 top, u32 width, u32 height, u32 format, bool halve,
                    u8* dest, u32 destSize)
{
    return false;
}
