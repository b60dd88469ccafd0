#include "engine/game/asset_build_deps.h"

#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

namespace {

// Reads and drops the uninterpreted value; a short read shows up as the end
// of the data at the next name.
void skipValue(CInStream& stream)
{
    unsigned char value[kAssetBuildDependencyValueSize];
    stream.read(value, kAssetBuildDependencyValueSize);
}

}  // namespace

void skipAssetBuildDependencyList(CInStream& stream)
{
    skipValue(stream);
    for (;;) {
        int c = stream.getChar();
        if (c == 0)
            break;
        // The first character of a name (or the end of the data, which the
        // loop below reports), then the rest of the name up to its zero.
        while (c != 0) {
            if (c < 0)
                GTFO("Corrupt skipping asset build dependency list");
            c = stream.getChar();
        }
        skipValue(stream);
    }
    // Padding to a 4-byte position. A stream that cannot tell its position
    // has no padding to skip; at the end of the data the position stops
    // moving, so the loop stops there too.
    for (int position = stream.tell(); position >= 0 && (position & 3) != 0; position = stream.tell()) {
        if (stream.getChar() < 0)
            break;
    }
}
