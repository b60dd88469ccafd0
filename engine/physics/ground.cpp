// The ground type table.
#include "engine/physics/ground_types.h"

namespace {

// Maps a ground type number to its two-letter code and its debug colour through one constant
// table, with a range check in front of each lookup so that a bad number never indexes past the
// table.
struct SGroundType {
    const char* code;
    uint32_t color;
};

// An entry's position is its type number, so the order is fixed: index 32, the no-climb type, must
// stay the "nc" entry.
const SGroundType kGroundTypes[kGroundTypeCount] = {
    {"df", 0xFFFF00FFu}, {"no", 0xFFFF00FFu}, {"co", 0xFF808080u}, {"di", 0xFF808080u}, {"gr", 0xFF808080u},
    {"me", 0xFF808080u}, {"wa", 0xFF0000C8u}, {"wo", 0xFF808080u}, {"ma", 0xFF808080u}, {"mu", 0xFF808080u},
    {"ca", 0xFF808080u}, {"bl", 0xFFFF0000u}, {"gl", 0xFF808080u}, {"gv", 0xFF808080u}, {"lv", 0xFFFF00FFu},
    {"br", 0xFFFF00FFu}, {"fl", 0xFFB4988Fu}, {"sn", 0xFFC8C8C8u}, {"ra", 0xFF646464u}, {"pl", 0xFFFF00FFu},
    {"sh", 0xFFFF00FFu}, {"dr", 0xFFFF00FFu}, {"cr", 0xFFFF00FFu}, {"ta", 0xFFFF00FFu}, {"hl", 0xFFFF00FFu},
    {"bp", 0xFFFF00FFu}, {"ws", 0xFF0000C8u}, {"as", 0xFFFF00FFu}, {"gb", 0xFFFF00FFu}, {"cb", 0xFF825748u},
    {"wb", 0xFF808000u}, {"sd", 0xFFC0C000u}, {"nc", 0xFFFF8200u}, {"nt", 0xFF64809Eu},
};

} // namespace

const char* getGroundTypeCode(int type)
{
    if (type < 0 || type >= kGroundTypeCount)
        return kGroundTypes[0].code;
    return kGroundTypes[type].code;
}

uint32_t getGroundTypeDebugColor(int type)
{
    // The constant equals the colour of entry 0, so code and colour fall back to the same type.
    if (type < 0 || type >= kGroundTypeCount)
        return kGroundTypeDefaultColor;
    return kGroundTypes[type].color;
}
