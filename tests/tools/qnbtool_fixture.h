// What the qnbtool tests share: the tool run on a source written into the
// scratch folder, the dump that must give the source back, the engine
// reading a file to its very end, little-endian words for hand-written
// bytes, and the head and root lines of a source.
#pragma once

#include "engine/file/qmstream_memory.h"
#include "engine/fx/quintara_effect.h"
#include "tests/support/host_file.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace qnbtoolfixture {

class QnbTool : public ToolTest {
protected:
    QnbTool() : ToolTest("qnbtool") {}

    // Writes the source and runs create: the exit code, with the tool's
    // output and the file's bytes.
    int createFile(const std::string& source, HostBytes& bytes, std::string& output, const char* name = "fx")
    {
        const std::string src = path((std::string(name) + ".txt").c_str());
        const std::string out = path((std::string(name) + ".qnb").c_str());
        EXPECT_TRUE(::writeHostFile(src, source));
        const int code = run("create " + out + " " + src, output);
        readHostFile(out, bytes);
        return code;
    }
    // The same for a source that must build; the effect file's bytes.
    HostBytes create(const std::string& source, const char* name = "fx")
    {
        HostBytes bytes;
        std::string output;
        EXPECT_EQ(0, createFile(source, bytes, output, name)) << source << output;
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

inline void word(HostBytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

inline void words(HostBytes& b, std::initializer_list<uint32_t> list)
{
    for (uint32_t v : list)
        word(b, v);
}

const char* const kHead = "version 35\nduration 0\nsort-bias 0\nstart-delay 0\nprerun 0\n";
const char* const kRoot = "effect frame none shape none linked none enabled 1 order 1 children\n";

}  // namespace qnbtoolfixture
