// Puts the disc's root folder back as it was when the guard goes. A test
// that makes the demo disc the root must not leave it to the tests after
// it: their start-ups would load the disc's start-up banks.
#pragma once

#include "sdk/dvd/control.h"
#include "tests/support/tool_runner.h"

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

// The built demo disc's folder: data/demo_disc beside the build's bin folder.
inline std::string demoDiscFolder()
{
    std::string bin = toolPath("vadiv");
    bin = bin.substr(0, bin.rfind('/'));
    return bin.substr(0, bin.rfind('/')) + "/data/demo_disc";
}
