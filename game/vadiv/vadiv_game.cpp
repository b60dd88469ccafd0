#include "game/vadiv/vadiv_game.h"

int32_t sGVar_nSongMaxScore = 0;
int32_t sGVar_nSongMinGoldScore = 0;
