// The start of every level-set test: a scratch disc with a "sets" folder and
// the stock materials, mounted as the disc root, and the portal set put back
// afterwards (a loaded set's settings outlive its unloading).
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "engine/file/dosio.h"
#include "engine/world/portal_set.h"
#include "sdk/dvd/control.h"
#include "tests/support/material_builder.h"
#include "tests/support/scratch_folder.h"

class SetDiscTest : public testing::Test
{
protected:
    // `folder` names the scratch disc.
    explicit SetDiscTest(const char* folder) : folderName(folder) {}

    void SetUp() override
    {
        saved = *gPortalSet;
        ASSERT_TRUE(disc.init(folderName));
        root = disc.path();
        ASSERT_EQ(0, ::mkdir((root + "/sets").c_str(), 0755));
        HostString error;
        ASSERT_TRUE(writeStockMaterialFiles(root.c_str(), error)) << error.c_str();
        resetGetFileInfoHooks();
        gShouldNotHitTheDisk = false;
        ASSERT_TRUE(DVDControlSetRoot(root.c_str()));
    }
    void TearDown() override
    {
        gPortalSet->unload();
        *gPortalSet = saved;
    }

    const char* folderName;
    ScratchFolder disc;
    std::string root;
    CPortalSet saved;
};
