#include "engine/render/renderapi.h"

#include "engine/render/wiirend.h"

int (*pAPIDLLinit)(char* message) = nullptr;
int (*pAPIDLLtoggle)() = nullptr;
int APImode = 0;

void loadDLL()
{
    pAPIDLLinit = APIDLLinit;
    pAPIDLLtoggle = APIDLLtoggle;
    APImode = 1;
}

void unloadDLL()
{
    pAPIDLLinit = nullptr;
    pAPIDLLtoggle = nullptr;
    APImode = 0;
}
