// What the qnbtool tests share: create from a source, the dump that must
// give the source back, and the engine reading a file to its very end.
#pragma once

#include "engine/file/qmstream_memory.h"
#include "engine/fx/quintara_effect.h"
#include "tests/support/host_file.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <string>

class QnbToolTest : public ToolTest {
protected:
    QnbToolTest() : ToolTest("qnbtool") {}

    // Writes the source and runs create; the effect file's bytes.
    HostBytes create(const std::string& source, const char* name = "fx")
    {
        const std::string src = path((std::string(name) + ".txt").c_str());
        const std::string out = path((std::string(name) + ".qnb").c_str());
        EXPECT_TRUE(::writeHostFile(src, source));
        std::string output;
        EXPECT_EQ(0, run("create " + out + " " + src, output)) << source << output;
        HostBytes bytes;
        EXPECT_TRUE(readHostFile(out, bytes));
        return bytes;
    }
    // create, then dump, which must print the source again; the bytes.
    HostBytes createAndDumpBack(const std::string& source)
    {
        const HostBytes bytes = create(source);
        std::string output;
        EXPECT_EQ(0, run("dump " + path("fx.qnb"), output));
        EXPECT_EQ(source, output);
        return bytes;
    }
    // Reads the file into the effect (the effects manager up around it);
    // the engine must read it to its end.
    static void loadWholeEffect(const HostBytes& bytes, CEffect& effect)
    {
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        effect.loadBinary(stream);
        EXPECT_EQ(int(bytes.size()), stream.tell()) << "the engine reads the file to its end";
    }
};
