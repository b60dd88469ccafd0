// The global water object.
#include "engine/render/water.h"

namespace {

CWater ourWater;

}  // namespace

CWater* gWater = &ourWater;

void CWater::render(CDisplayList&, CDisplayListScene*) {}
