// Puts the disc's root folder back as it was when the guard goes. A test
// that makes the demo disc the root must not leave it to the tests after
// it: their start-ups would load the disc's start-up banks.
#pragma once

#include "sdk/dvd/control.h"

#include <string>

class CDiscRootBack {
public:
    CDiscRootBack() : mRoot(DVDControlGetRoot()) {}
    ~CDiscRootBack() { DVDControlSetRoot(mRoot.empty() ? nullptr : mRoot.c_str()); }
    CDiscRootBack(const CDiscRootBack&) = delete;
    CDiscRootBack& operator=(const CDiscRootBack&) = delete;

private:
    std::string mRoot;
};
