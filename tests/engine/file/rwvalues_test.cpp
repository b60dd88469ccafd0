// Text forms of value types owned above the foundation: the reader and
// writer reach them through the installed pairs, and a type without one
// fails visibly.
#include "engine/file/qmstream_memory.h"
#include "engine/file/reader.h"
#include "engine/file/rwvalues.h"
#include "engine/file/writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A stand-in texture record: its name field as the owner's record has it.
struct textureStructFake {
    // Must be kTextureNameSize long, because readText_textureName is given the bare field and no
    // size.
    char name[kTextureNameSize];
};

// Has the shape the form table expects: the value arrives untyped, so the cast is right only if
// the caller passed a textureStructFake. The bool and the message pass through unchanged.
bool readTextureFake(CInStream& in, void* value, String& error)
{
    return readText_textureName(in, static_cast<textureStructFake*>(value)->name, error);
}

bool writeTextureFake(COutStream& out, const void* value, String& error)
{
    return CRWBase::writeText_cstring(out, static_cast<const textureStructFake*>(value)->name, error);
}

// The installed forms are shared by all the tests in the process. Each test here starts by saving
// the textureStruct pair and ends by putting it back, so a test may replace or remove it freely.
class TextValues : public ::testing::Test {
protected:
    void SetUp() override { saved = getTextValueForm(eTextValue_textureStruct); }
    void TearDown() override { setTextValueForm(eTextValue_textureStruct, saved.read, saved.write); }

    // Writes one "Texture" property to memory and returns the text produced. The message is kept
    // in lastError, so a test can check it after the writer is gone.
    std::string written(const textureStructFake& texture, bool expectOk)
    {
        COutStreamMemory out;
        {
            CWriter writer(out);
            FastString error;
            // The record is not a real textureStruct. The cast works because the installed form
            // turns the pointer back into a textureStructFake.
            EXPECT_EQ(expectOk, writer.write_textureStruct("Texture", (const textureStruct*)&texture, error))
                << (const char*)error;
            lastError = (const char*)error;
            if (writer.isPropertyOpen()) {
                // A failed value leaves the property open; close it to drop the writer.
                FastString ignore;
                writer.endProperty(ignore);
            }
        }
        // The writer's scope has ended by now, so the buffer is read only after the writer is
        // destroyed.
        return std::string((const char*)out.getBuffer(), out.getLength());
    }

    STextValueForm saved;
    std::string lastError;
};

// Covers both directions: the writer for textureStruct and the reader for HActor. In each case the
// message names the type that lacks a form.
TEST_F(TextValues, ATypeWithoutAFormFailsNamingIt)
{
    setTextValueForm(eTextValue_textureStruct, nullptr, nullptr);
    textureStructFake texture = {"floor.tex"};
    written(texture, false);
    EXPECT_EQ("No text form installed for textureStruct values", lastError);
    FastString names;
    missingTextValueForms(names);
    EXPECT_NE(nullptr, std::strstr(names, "textureStruct"));

    // The reader's typed entry fails the same way and names the value's line.
    STextValueForm actor = getTextValueForm(eTextValue_HActor);
    setTextValueForm(eTextValue_HActor, nullptr, nullptr);
    CInStreamMemory in("Owner = dancer\n", 15);
    CReader reader(in);
    FastString error;
    // A null destination will do here, since with no form installed nothing is there to store
    // through it.
    EXPECT_FALSE(reader.read_HActor("Owner", nullptr, error));
    EXPECT_STREQ("No text form installed for HActor values", error);
    EXPECT_EQ(1, reader.getErrorLine());
    setTextValueForm(eTextValue_HActor, actor.read, actor.write);
}

// The name contains a space and is written without quotes. Reading is done in two steps:
// expectPropertyTag decodes the value into the value stream, then the typed reader hands that
// stream to the installed form.
TEST_F(TextValues, TheInstalledFormWritesAndReadsTheTextureName)
{
    setTextValueForm(eTextValue_textureStruct, readTextureFake, writeTextureFake);
    textureStructFake texture = {"floor tiles.tex"};
    EXPECT_EQ("Texture = floor tiles.tex\n", written(texture, true));

    const char* text = "Texture = wall.tex\n";
    CInStreamMemory in(text, (int)std::strlen(text));
    CReader reader(in);
    FastString error;
    ASSERT_TRUE(reader.expectPropertyTag("Texture", error)) << (const char*)error;
    textureStructFake read = {};
    EXPECT_TRUE(CRWBase::readText_textureStruct(reader.getValueStream(), (textureStruct*)&read, error));
    EXPECT_STREQ("wall.tex", read.name);
}

TEST_F(TextValues, TextureNamesHoldAtMost255Characters)
{
    // 255 is the last length that fits and 256 the first that does not; 0 checks that an empty
    // name is accepted.
    for (int length : {0, 1, 255, 256, 2047}) {
        SCOPED_TRACE(length);
        std::string name(length, 'n');
        CInStreamMemory in(name.data(), (int)name.size());
        char field[kTextureNameSize];
        // Filled with no zero byte anywhere, so the comparison below succeeds only if the reader
        // terminates the name itself.
        std::memset(field, 'x', sizeof field);
        FastString error;
        bool ok = readText_textureName(in, field, error);
        EXPECT_EQ(length < 256, ok);
        if (ok)
            EXPECT_EQ(name, field);
        else
            EXPECT_STREQ("Filename is too long to be stored as a texture name", error);
    }
}

} // namespace
