// Scratch folders for tests and harnesses. A test program keeps all of its
// scratch below one root folder of its own, which goes when the program
// ends; each ScratchFolder also goes when it is destroyed. A death test's
// child (a fresh run of the same program) works below its parent's root, so
// what a child makes before it dies goes with the parent's root too.
#pragma once

#include "sdk/os/hostmem.h"

// Makes the process's root ("vadivtestXXXXXX" below $TMPDIR or /tmp), or
// takes the one a parent test process made, and points TMPDIR at it so
// that temporary files of the test framework and of the programs a test
// runs land there too. False when no folder can be made.
bool initScratchRoot();
// Removes the root and all it holds, when this process made it.
void killScratchRoot();

// Removes path and everything below it; links are removed, never followed.
void removeFolderTree(const char* path);

class ScratchFolder {
public:
    ScratchFolder() = default;
    ~ScratchFolder() { kill(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Makes an empty folder "<prefix>XXXXXX" below the scratch root (below
    // $TMPDIR or /tmp in a program without a root); false when it cannot.
    bool init(const char* prefix);
    // Removes the folder and all it holds; nothing when there is none.
    void kill();
    // The folder's path ("" before init).
    const char* path() const { return mPath.c_str(); }

private:
    HostString mPath;
};
