// A tool test: a scratch folder (FileTestDisc: files outside the disc folder
// go in `outer`) and a runner for one of the build's tools; the test is
// skipped when the tool is not built.
#pragma once

#include "tests/engine/file/file_test_disc.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>

class ToolTest : public FileTestDisc {
protected:
    explicit ToolTest(const char* name) : mName(name) {}

    void SetUp() override
    {
        FileTestDisc::SetUp();
        tool = toolPath(mName);
        if (access(tool.c_str(), X_OK) != 0)
            GTEST_SKIP() << mName << " is not built";
    }
    // Runs the tool with arguments; its exit code, with both streams in output.
    int run(const std::string& arguments, std::string& output) { return runCommand(tool + " " + arguments, output); }
    // Runs the tool expecting a refusal: exit code 1 and a single line of
    // output that holds message.
    void expectOneLineError(const std::string& arguments, const std::string& message)
    {
        std::string output;
        EXPECT_EQ(1, run(arguments, output)) << arguments;
        EXPECT_NE(std::string::npos, output.find(message)) << arguments << "\n" << output;
        EXPECT_EQ(1, std::count(output.begin(), output.end(), '\n')) << arguments << "\n" << output;
    }
    // A path in the scratch folder, outside the disc.
    std::string path(const char* name) const { return outer + "/" + name; }

    std::string tool;

private:
    const char* mName;
};
