// bnktool tests on music items: build a bank from a source text, read its
// bytes back, and dump it to its item lines (comments dropped).
#pragma once

#include "tests/support/host_file.h"
#include "tests/tools/tool_fixture.h"

#include <sstream>
#include <string>

class BankItemToolTest : public ToolTest {
protected:
    BankItemToolTest() : ToolTest("bnktool") {}
    void source(const char* name, const std::string& text) { writeHostFile(path(name), text); }
    void buildBank(const std::string& name, const std::string& text)
    {
        source((name + ".txt").c_str(), text);
        std::string output;
        EXPECT_EQ(0, run("build " + path((name + ".bnk").c_str()) + " " + path((name + ".txt").c_str()), output))
            << output;
    }
    std::string dumpLines(const std::string& name)
    {
        std::string output;
        EXPECT_EQ(0, run("dump " + path((name + ".bnk").c_str()), output)) << output;
        std::istringstream in(output);
        std::string line, out;
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '#')
                out += line + "\n";
        return out;
    }
    HostBytes bankBytes(const std::string& name)
    {
        HostBytes b;
        EXPECT_TRUE(readHostFile(path((name + ".bnk").c_str()), b));
        return b;
    }
};
