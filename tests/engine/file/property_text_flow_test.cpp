// A level-like property text written by the writer, stored in an archive
// plainly and compressed, and read back the way the level loader reads it:
// peeking before each item (a seek back on the source every time), typed
// reads, skipping of unknown properties and nested blocks, and entities
// copied by writing and reading their properties again.
#include "engine/file/pod.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/reader.h"
#include "engine/file/writer.h"
#include "engine/math/vector.h"
#include "tests/engine/file/pod_disc_fixture.h"
#include "reader_fixture.h"
#include "tests/support/pod_builder.h"
#include "writer_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace property_text_flow {

struct SThing {
    std::string name;
    int flags = 0;
    CVector pos;
    std::string script; // several lines
};

std::vector<SThing> makeThings(int count)
{
    std::vector<SThing> things;
    for (int i = 0; i < count; ++i) {
        SThing t;
        t.name = "thing_" + std::to_string(i) + (i % 3 == 0 ? " with = and <>" : "");
        t.flags = i * 37 - 100;
        t.pos = CVector(float(i) * 0.5f, -float(i), 100.0f + float(i));
        for (int line = 0; line < i % 5; ++line)
            t.script += "call(" + std::to_string(line) + ") \"q\"\n";
        if (i % 4 == 1)
            t.script += "\n\ttabbed";
        things.push_back(t);
    }
    return things;
}

// One thing as its own block; odd things carry an extra nested block and a
// property the reader does not know.
bool writeThing(CWriter& w, const SThing& t, int index, DynamicString& error)
{
    DynamicString name, script;
    name = t.name.c_str();
    script = t.script.c_str();
    bool ok = w.beginBlock(("Thing" + std::to_string(index)).c_str(), error) &&
              w.write_String("name", &name, error) && w.write_int("flags", &t.flags, error);
    if (ok && index % 2 == 1) {
        const int unknown = 5;
        ok = w.beginBlock("Extra", error) && w.write_int("deep", &unknown, error) && w.beginBlock("Deeper", error) &&
             w.write_String("text", &script, error) && w.endBlock(error) && w.endBlock(error) &&
             w.write_int("unknown", &unknown, error);
    }
    if (!ok || !w.write_CVector("pos", &t.pos, error))
        return false;
    COutStream* out = w.beginProperty("script", error);
    if (!out)
        return false;
    out->write(t.script.data(), (int)t.script.size());
    return w.endProperty(error) && w.endBlock(error);
}

std::string writeLevel(const std::vector<SThing>& things)
{
    CWriterInto w;
    DynamicString error;
    const int count = (int)things.size();
    bool ok = w.writer().beginBlock("Level", error) && w.writer().write_int("count", &count, error);
    for (int i = 0; ok && i < count; ++i)
        ok = writeThing(w.writer(), things[i], i, error);
    ok = ok && w.writer().endBlock(error);
    EXPECT_TRUE(ok) << (const char*)error;
    return w.text();
}

// Reads a thing block as the entity reader does: peek, read what is known,
// skip the rest, and let endBlock take the end tag.
bool readThing(CReader& r, SThing& t, DynamicString& error)
{
    if (!r.beginBlock(nullptr, error))
        return false;
    for (;;) {
        DynamicString tag;
        const int kind = r.peek(tag, error);
        if (kind == 2) {
            if (!r.skip(error))
                return false;
            continue;
        }
        if (kind != 4)
            break;
        const std::string name = (const char*)tag;
        CInStream* value = r.beginProperty(error);
        if (!value)
            return false;
        bool ok = true;
        if (name == "name") {
            DynamicString text;
            ok = CRWBase::readText_String(*value, &text, error);
            t.name = (const char*)text;
        } else if (name == "script") {
            // String readers take the first line; several lines are read raw.
            t.script = readAll(*value);
        } else if (name == "flags") {
            ok = CRWBase::readText_int(*value, &t.flags, error);
        } else if (name == "pos") {
            ok = CRWBase::readText_CVector(*value, &t.pos, error);
        }
        if (!r.endProperty(error) || !ok)
            return false;
    }
    return r.endBlock(error);
}

std::vector<SThing> readLevel(CInStream& in, DynamicString& error)
{
    std::vector<SThing> things;
    CReader r(in);
    int count = 0;
    if (!r.beginBlock("Level", error) || !r.read_int("count", &count, error))
        return things;
    for (int i = 0; i < count; ++i) {
        SThing t;
        if (!readThing(r, t, error))
            return things;
        things.push_back(t);
    }
    if (r.endBlock(error)) {
        DynamicString tag, end;
        EXPECT_EQ(0, r.peek(tag, end)); // nothing after the level
    }
    return things;
}

void expectSame(const std::vector<SThing>& want, const std::vector<SThing>& got, const std::string& where)
{
    ASSERT_EQ(want.size(), got.size()) << where;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].name, got[i].name) << where << " " << i;
        EXPECT_EQ(want[i].flags, got[i].flags) << where << " " << i;
        EXPECT_EQ(want[i].pos.x, got[i].pos.x) << where << " " << i;
        EXPECT_EQ(want[i].pos.y, got[i].pos.y) << where << " " << i;
        EXPECT_EQ(want[i].pos.z, got[i].pos.z) << where << " " << i;
        EXPECT_EQ(want[i].script, got[i].script) << where << " " << i;
    }
}

class PropertyTextFlow : public PodDiscTest {};

} // namespace property_text_flow

using namespace property_text_flow;

// The level is read the same from memory, from the disc and from an
// archive entry of each compression type, though every peek seeks back.
TEST_F(PropertyTextFlow, LevelReadsBackFromEveryStorage)
{
    const std::vector<SThing> things = makeThings(60);
    const std::string text = writeLevel(things);
    HostBytes bytes(text.begin(), text.end());

    CPodBuilder pod;
    pod.header.version = 4;
    pod.addEntry("world\\plain.lvl", bytes);
    const int types[] = {1, 2, 3, 8, 10};
    for (int type : types)
        ASSERT_TRUE(pod.addCompressedEntry("world\\c" + std::to_string(type) + ".lvl", bytes, type)) << type;
    addFile("LEVELS.POD", pod.build());
    addFile("world/disc.lvl", text);
    mountDisc();
    ASSERT_TRUE(ourPodSystem.mountPodSet("LEVELS.POD", nullptr, false));
    addGetFileInfoHook(getFileInfoPod);
    addGetFileInfoHook(getLocalFileInfo);

    {
        CReaderOver memory(text);
        DynamicString error;
        expectSame(things, readLevel(memory.stream(), error), "memory");
        EXPECT_STREQ("", (const char*)error);
    }
    std::vector<std::string> names = {"world\\disc.lvl", "world\\plain.lvl"};
    for (int type : types)
        names.push_back("world\\c" + std::to_string(type) + ".lvl");
    for (const std::string& name : names) {
        CInStreamFile file;
        ASSERT_TRUE(file.open(name.c_str(), eFileMode_Binary)) << name;
        DynamicString error;
        expectSame(things, readLevel(file, error), name);
        EXPECT_STREQ("", (const char*)error) << name;
    }
}

// Entities are copied by writing their properties and reading them back;
// doing it again and again on the copy changes nothing.
TEST_F(PropertyTextFlow, RepeatedCopiesAreStable)
{
    std::vector<SThing> things = makeThings(12);
    const std::string first = writeLevel(things);
    std::string text = first;
    for (int generation = 0; generation < 5; ++generation) {
        CReaderOver r(text);
        DynamicString error;
        std::vector<SThing> copy = readLevel(r.stream(), error);
        ASSERT_STREQ("", (const char*)error) << generation;
        expectSame(things, copy, "generation " + std::to_string(generation));
        text = writeLevel(copy);
        EXPECT_EQ(first, text) << generation;
    }
}

// A level cut short anywhere fails with a message or reads fewer things,
// never more, and never crashes or hangs.
TEST_F(PropertyTextFlow, LevelCutShortFailsCleanly)
{
    const std::vector<SThing> things = makeThings(6);
    const std::string text = writeLevel(things);
    for (size_t cut = 0; cut < text.size(); cut += 3) {
        CReaderOver r(text.substr(0, cut));
        DynamicString error;
        std::vector<SThing> got = readLevel(r.stream(), error);
        EXPECT_LE(got.size(), things.size()) << cut;
        if (got.size() < things.size()) {
            EXPECT_STRNE("", (const char*)error) << "cut at " << cut;
        }
    }
}
