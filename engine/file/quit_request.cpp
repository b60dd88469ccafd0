// The program-wide quit request, as the foundation sees it.
#include "engine/file/quit_request.h"

namespace {

const volatile int* sQuitFlag = nullptr;

} // namespace

void setQuitFlagSource(const volatile int* flag)
{
    sQuitFlag = flag;
}

bool isQuitRequested()
{
    return sQuitFlag && *sQuitFlag != 0;
}
