/*
 * Defines the package tag table and the system table, which starts with all entries null.
 */
#include "engine/game/gamebase_systems.h"

// The order must match EGamePackageHandler, whose values index this table.
const char* const kGamePackageHandlerTags[eGamePackageHandler_Count] = {
    "1tex", "_smf", "ssmf", "_skl", "_dfm", "sdfm", "_ani", "_bnk", "_mat",
    "_cin", "_cib", "phy2", "_sub", "_ccf", "_cch", "_qnt", "_sbs", "_jug",
};

SGameBaseSystems gGameBaseSystems = {};
