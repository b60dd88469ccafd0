// A test disc on which every test starts and ends with no archive mounted:
// the archive system is emptied before and after each test.
#pragma once

#include "engine/file/pod.h"
#include "tests/engine/file/file_test_disc.h"

class PodDiscTest : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        ourPodSystem.kill();
    }
    void TearDown() override
    {
        ourPodSystem.kill();
        FileTestDisc::TearDown();
    }
};
