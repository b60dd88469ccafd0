// Text fields of the level set's records.
#include "engine/world/world_read.h"

bool readWorldName(CInStream& stream, char* out, int size, const char* endMessage)
{
    if (stream.read(out, size) != size)
        GTFO("%s", endMessage);
    for (int i = 0; i < size; ++i)
        if (out[i] == 0)
            return true;
    out[size - 1] = 0;
    return false;
}
