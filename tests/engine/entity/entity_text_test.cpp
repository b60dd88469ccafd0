// Property text of entities: every basic type read into its member, unknown
// tags and nested blocks, failures, writing and copying.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/entity/entity_text.h"
#include "engine/file/reader.h"
#include "engine/file/rwvalues.h"
#include "engine/file/writer.h"
#include "engine/entity/hactor_text.h"
#include "engine/file/qmstream.h"
#include "engine/file/rwbase.h"
#include "tests/engine/entity/entity_fixture.h"

using namespace entity_test;

namespace {

// Actors for the handle properties: the test's triggers by name.
CTrigger* gNamedActors[2];
// Entry i here names gNamedActors[i]. Both look-up functions rely on the two arrays lining up and
// on the bound of 2, so another actor needs an entry in each array and a larger bound in both
// loops.
const char* const kActorNames[2] = {"door", "lamp"};

// Empty entries are skipped before the compare, so nothing is found once TearDown has cleared
// them. The compare is case-sensitive, unlike the match of property tags. A null result becomes
// the "Failed to find actor" failure tested below.
CEntity* findTestActor(const char* name)
{
    for (int i = 0; i < 2; ++i)
        if (gNamedActors[i] && std::strcmp(name, kActorNames[i]) == 0) return gNamedActors[i];
    return nullptr;
}

// The way back from actor to name, used when a handle is written. It goes by address, so only the
// fixture's own two triggers have a name.
const char* testActorName(const CEntity* actor)
{
    for (int i = 0; i < 2; ++i)
        if (actor == gNamedActors[i]) return kActorNames[i];
    return nullptr;
}

// Each test gets a new fixture object and so its own door and lamp. They are reached through the
// globals gNamedActors and gActorNameLookup, which SetUp points at them before the test body runs.
class EntityTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called for each test, so a test picked out by a filter also finds its classes
        // registered.
        registerTestEntityClasses();
        gNamedActors[0] = &door;
        gNamedActors[1] = &lamp;
        gActorNameLookup = {findTestActor, testActorName};
    }
    void TearDown() override
    {
        // The globals outlive the fixture, whose triggers are destroyed soon after this, so no
        // pointer to them may stay behind.
        gNamedActors[0] = gNamedActors[1] = nullptr;
        gActorNameLookup = {nullptr, nullptr};
    }

    CTrigger door;
    CTrigger lamp;
    DynamicString error;
};

}  // namespace

TEST_F(EntityTextTest, EveryBasicTypeReadsIntoItsMember)
{
    // A CSpinner also has the members of CProp and CThing, so one text covers properties from
    // three levels of the class chain: thingId, then CProp's, then spinRate.
    CSpinner s;
    // Some values sit at a limit. 4000000000 is above the largest signed 32-bit number,
    // 2147483647, so mask must be read as unsigned. The seven letters of label fill char[8]
    // together with the terminator. The quotes around the model keep its outer spaces.
    ASSERT_TRUE(readEntityText(s,
                               "thingId = 7\n"
                               "count = -12\n"
                               "mask = 4000000000\n"
                               "speed = 2.5\n"
                               "visible = 1\n"
                               "label = abcdefg\n"
                               "model = \" crate.smb \"\n"
                               "offset = 1, -2.5, 3\n"
                               "angles = 90, 0, 180\n"
                               "onHit = void explode()\n"
                               "canHit = true\n"
                               "caption = $NO_SUCH_KEY\n"
                               "target = lamp\n"
                               "spinRate = 0.25\n",
                               error))
        << (const char*)error;
    EXPECT_EQ(s.thingId, 7);
    EXPECT_EQ(s.count, -12);
    EXPECT_EQ(s.mask, 4000000000u);
    EXPECT_FLOAT_EQ(s.speed, 2.5f);
    EXPECT_TRUE(s.visible);
    EXPECT_STREQ(s.label, "abcdefg");
    EXPECT_STREQ(s.model, " crate.smb ");
    EXPECT_FLOAT_EQ(s.offset.x, 1.0f);
    EXPECT_FLOAT_EQ(s.offset.y, -2.5f);
    EXPECT_FLOAT_EQ(s.offset.z, 3.0f);
    // Heading, pitch, bank in degrees; stored pitch, heading, bank.
    EXPECT_NEAR(s.angles.heading, 1.5707964f, 1e-6f);
    EXPECT_FLOAT_EQ(s.angles.pitch, 0.0f);
    EXPECT_NEAR(s.angles.bank, 3.1415927f, 1e-6f);
    EXPECT_STREQ(s.onHit.getCallText(), "void explode()");
    EXPECT_STREQ(s.canHit.getCallText(), "true");
    EXPECT_STREQ(s.caption.getTag(), "$NO_SUCH_KEY");
    EXPECT_EQ(s.target.CEntityHandleBase::ptr(), static_cast<CEntity*>(&lamp));
    EXPECT_FLOAT_EQ(s.spinRate, 0.25f);
}

TEST_F(EntityTextTest, TagsMatchIgnoringCaseAndUnknownOnesAreSkipped)
{
    // spinRate is a real property, but of the derived CSpinner. For a plain CProp it is as unknown
    // as noSuchProperty, and neither may leave a message in error.
    CProp p;
    ASSERT_TRUE(readEntityText(p, "COUNT = 3\nnoSuchProperty = whatever\nspinRate = 9\n", error))
        << (const char*)error;
    EXPECT_EQ(p.count, 3);
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(EntityTextTest, NestedBlocksAreSkippedAndReadingGoesOn)
{
    CProp p;
    // The inner count = 2 would overwrite the 1 if the block's lines were taken for the entity's
    // own. Deeper checks that the skip ends at the matching </Extra> and not at the first closing
    // tag, and mask shows that reading resumes right after it.
    ASSERT_TRUE(readEntityText(p, "count = 1\n<Extra>\n\tcount = 2\n\t<Deeper>\n\t</Deeper>\n</Extra>\nmask = 5\n",
                               error))
        << (const char*)error;
    EXPECT_EQ(p.count, 1);
    EXPECT_EQ(p.mask, 5u);
}

TEST_F(EntityTextTest, AnEmptyActorNameGivesANullHandle)
{
    CProp p;
    // Starts from a set handle, so the null found afterwards must come from the text and not from
    // the member's initial value.
    p.target = CEntityHandle<CActor>(CEntityHandleBase(&door));
    ASSERT_TRUE(readEntityText(p, "target = \"\"\n", error)) << (const char*)error;
    EXPECT_TRUE(p.target.isNull());
}

TEST_F(EntityTextTest, FailuresLeaveTheMemberAndSayWhy)
{
    // The marker and net lines differ from the unknown tags skipped above: the class does list
    // them, but their types have no text form, and that is an error. The other cases fail on the
    // value, on the actor's name, on the line's quoting or on the block's header.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"count = x\n", "Failed to parse input string"},
        {"offset = a, 1, 2\n", "Failed to read from input stream"},
        // Eight characters do not fit an 8-byte array with its terminator.
        {"label = abcdefgh\n", "Input value is too long. 7 characters allowed"},
        {"target = nobody\n", "Failed to find actor (nobody)"},
        {"marker = 1\n", "Some one forgot to handle one of the new types. Please report!"},
        {"net = 1\n", "Some one forgot to handle one of the new types. Please report!"},
        {"count = \"a\"b\"\n", "Failed to read property with tag (count)."},
        {"count = 1\n<Bad name>\n", "Unknown data in middle of actor definition"},
    };
    for (const Case& c : cases) {
        // A new entity and a new message for each case, so nothing left by the previous failure
        // can satisfy the checks.
        CProp p;
        p.count = 42;
        std::strcpy(p.label, "keep");
        DynamicString message;
        EXPECT_FALSE(readEntityText(p, c.text, message)) << c.text;
        EXPECT_STREQ(message, c.message) << c.text;
        // Only label is compared. The last case has a good count line ahead of the bad one, so
        // count need not be 42 any more.
        EXPECT_STREQ(p.label, "keep");
    }
}

namespace {

// The member arrives as an untyped pointer, so a handler must know what it points at. Here that is
// one of CModelHolder's strings, which takes the value as plain text.
bool readModelName(CInStream& in, void* member, String& error)
{
    return CRWBase::readText_String(in, static_cast<String*>(member), error);
}

bool writeModelName(COutStream& out, const void* member, String& error)
{
    return CRWBase::writeText_String(out, static_cast<const String*>(member), error);
}

// Nothing in these tests puts this class in a registry, and it has no create function.
// TemplatesMakeACopyOfTheSameClass depends on that to get the "unknown class type" error, so
// registering it would break that test.
class CModelHolder : public CEntity {
public:
    static CEntityClassType registryEntry;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    DynamicString model;  // stands for a model instance
    DynamicString texture;
};
CEntityClassType CModelHolder::registryEntry("CModelHolder", nullptr, nullptr, 1, &CEntity::registryEntry,
                                             sizeof(CModelHolder), nullptr);

}  // namespace

TEST_F(EntityTextTest, TypesOfHigherModulesGoToTheirInstalledHandlers)
{
    // registryEntry is static and outlives the test. Without the guard, a repeated run in the same
    // process would add both properties a second time and the written text would list them twice.
    static bool once = false;
    if (!once) {
        once = true;
        CModelHolder::registryEntry.add(CEntityProperty::eDataType_CDFMInstance, "Model", "model",
                                        ENTITY_MEMBER_OFFSET(CModelHolder, model), true, 0);
        CModelHolder::registryEntry.add(CEntityProperty::eDataType_Texture2, "Texture", "texture",
                                        ENTITY_MEMBER_OFFSET(CModelHolder, texture), true, 0);
    }
    CModelHolder h;
    // Has to run before the handlers are installed: a property whose type has no handler makes the
    // read fail, where an unknown tag would be skipped.
    EXPECT_FALSE(readEntityText(h, "model = dancer.bfm\n", error));
    EXPECT_STREQ(error, "No text form installed for CDFMInstance values");

    // Handlers sit in a table shared by the whole program, so this pair stays in force until it is
    // replaced with nulls below.
    setTextValueForm(eTextValue_CDFMInstance, readModelName, writeModelName);
    // One pair serves both texture types.
    setTextValueForm(eTextValue_textureStruct, readModelName, writeModelName);
    error.empty();
    EXPECT_TRUE(readEntityText(h, "model = dancer.bfm\ntexture = floor.tex\n", error)) << (const char*)error;
    EXPECT_STREQ(h.model, "dancer.bfm");
    EXPECT_STREQ(h.texture, "floor.tex");
    bool ok = false;
    EXPECT_EQ(writeEntityText(h, &ok, error), "<Entity>\n\tmodel = dancer.bfm\n\ttexture = floor.tex\n</Entity>\n");
    EXPECT_TRUE(ok);
    setTextValueForm(eTextValue_CDFMInstance, nullptr, nullptr);
    setTextValueForm(eTextValue_textureStruct, nullptr, nullptr);
    error.empty();
    // The returned text is ignored; only the flag and the message count. Both types are without a
    // handler again, and the message names CDFMInstance because model comes first in the property
    // list.
    writeEntityText(h, &ok, error);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(error, "No text form installed for CDFMInstance values");
}

// The foundation's reader and writer reach actor handles and events through
// the forms the framework installs at start-up.
TEST_F(EntityTextTest, TheReaderAndWriterReachTheFrameworksValueForms)
{
    installEntityTextForms();
    const char* text = "a = door\nb = nobody\nc = \"\"\n";
    CInStreamMemory in(text, (int)std::strlen(text));
    CReader reader(in);
    // One handle goes through all three reads, so each starts from the previous result: the
    // unknown name must leave door in place, and the empty name must then clear it.
    CEntityHandle<CActor> handle;
    ASSERT_TRUE(reader.read_HActor("a", &handle, error)) << (const char*)error;
    EXPECT_EQ(static_cast<CEntity*>(&door), handle.CEntityHandleBase::ptr());
    EXPECT_FALSE(reader.read_HActor("b", &handle, error));
    EXPECT_STREQ("Failed to find actor (nobody)", error);
    EXPECT_EQ(static_cast<CEntity*>(&door), handle.CEntityHandleBase::ptr());
    ASSERT_TRUE(reader.read_HActor("c", &handle, error)) << (const char*)error;
    EXPECT_TRUE(handle.isNull());

    COutStreamMemory out;
    {
        // The inner scope ends the writer's life before the buffer is examined. The value goes
        // straight to the stream that beginProperty returns, between the tag and the line end, so
        // the three calls must keep this order.
        CWriter writer(out);
        handle = CEntityHandle<CActor>(CEntityHandleBase(&lamp));
        COutStream* value = writer.beginProperty("who", error);
        ASSERT_NE(nullptr, value);
        EXPECT_TRUE(CRWBase::writeText_HActor(*value, &handle, error));
        EXPECT_TRUE(writer.endProperty(error));
    }
    // Passing the length means the check does not count on a terminating zero in the buffer.
    EXPECT_EQ("who = lamp\n", std::string((const char*)out.getBuffer(), out.getLength()));
    for (ETextValueType type : {eTextValue_HActor, eTextValue_CEventCommand, eTextValue_CEventCondition}) {
        EXPECT_NE(nullptr, getTextValueForm(type).read) << getTextValueTypeName(type);
        EXPECT_NE(nullptr, getTextValueForm(type).write) << getTextValueTypeName(type);
    }
}

TEST_F(EntityTextTest, WritingGivesEveryPropertyWithATextFormInListOrder)
{
    CProp p;
    p.thingId = 1;
    p.count = -3;
    p.mask = 7;
    // 0.1 has no exact float form; the text must still be the short "0.1" and not a longer run of
    // digits.
    p.speed = 0.1f;
    p.visible = true;
    std::strcpy(p.label, "lbl");
    // An equals sign separates tag from value, so inside a value it is expected with a backslash
    // before it.
    p.model = "a=b";
    p.offset = CVector(1.0f, 2.0f, 3.0f);
    // The constructor takes pitch, heading, bank, while the text gives heading first. The second
    // argument here, pi/2, is therefore the leading 90 in the expected line.
    p.angles = CEulerAngles(0.0f, 1.5707964f, 0.0f);
    p.onHit.setData("void go()");
    p.caption.importTextForTag(FastString());
    p.target = CEntityHandle<CActor>(CEntityHandleBase(&door));
    // Not zero, so it would stand out if it were written. canHit is the opposite case: left unset,
    // it still gets its line, with an empty value.
    p.hidden = 99;
    bool ok = false;
    const std::string text = writeEntityText(p, &ok, error);
    EXPECT_TRUE(ok) << (const char*)error;
    EXPECT_EQ(text,
              "<Entity>\n"
              "\tthingId = 1\n"
              "\tcount = -3\n"
              "\tmask = 7\n"
              "\tspeed = 0.1\n"
              "\tvisible = 1\n"
              "\tlabel = lbl\n"
              "\tmodel = a\\=b\n"
              "\toffset = 1, 2, 3\n"
              "\tangles = 90, 0, 0\n"
              "\tonHit = void go()\n"
              "\tcanHit = \"\"\n"
              "\tcaption = \"\"\n"
              "\ttarget = door\n"
              "</Entity>\n");
}

TEST_F(EntityTextTest, CopyingMovesEverySettingToTheSameClass)
{
    CSpinner a;
    ASSERT_TRUE(readEntityText(a,
                               "thingId = 4\ncount = 5\nmask = 6\nspeed = 1.5\nvisible = 1\nlabel = xyz\n"
                               "model = \"  padded\"\noffset = 1, 2, 3\nangles = 10, 20, 30\n"
                               "onHit = void go()\ncanHit = false\ntarget = lamp\nspinRate = 2\n",
                               error))
        << (const char*)error;
    // Set directly and to a value other than b's initial 0, so the last check can tell a skipped
    // property from a copied one.
    a.hidden = 5;
    CSpinner b;
    ASSERT_TRUE(a.copyProperties(&b));
    EXPECT_EQ(b.thingId, 4);
    EXPECT_EQ(b.count, 5);
    EXPECT_EQ(b.mask, 6u);
    EXPECT_FLOAT_EQ(b.speed, 1.5f);
    EXPECT_TRUE(b.visible);
    EXPECT_STREQ(b.label, "xyz");
    EXPECT_STREQ(b.model, "  padded");
    EXPECT_FLOAT_EQ(b.offset.z, 3.0f);
    // Compared within a tolerance, which leaves room for a copy that turns radians into degrees
    // and back.
    EXPECT_NEAR(b.angles.bank, a.angles.bank, 1e-5f);
    EXPECT_STREQ(b.onHit.getCallText(), "void go()");
    EXPECT_STREQ(b.canHit.getCallText(), "false");
    EXPECT_EQ(b.target.CEntityHandleBase::ptr(), static_cast<CEntity*>(&lamp));
    EXPECT_FLOAT_EQ(b.spinRate, 2.0f);
    // Properties that are not written are not copied.
    EXPECT_EQ(b.hidden, 0);
}

TEST_F(EntityTextTest, CopyingToAnotherClassFailsAndChangesNothing)
{
    CProp prop;
    prop.count = 5;
    CTrigger trigger;
    trigger.count = 1;
    // CTrigger has a count of its own, yet it must stay 1: members of the same name do not make
    // two classes compatible.
    EXPECT_FALSE(prop.copyProperties(&trigger));
    EXPECT_EQ(trigger.count, 1);
    CSpinner spinner;
    // Even a derived class is refused, although it has every member of CProp. The classes must be
    // identical.
    EXPECT_FALSE(prop.copyProperties(&spinner));
    EXPECT_FALSE(prop.copyProperties(nullptr));
}

TEST_F(EntityTextTest, TemplatesMakeACopyOfTheSameClass)
{
    CTrigger original;
    original.count = 17;
    // As a template the entity is its own template entity; the copy made below must point back to
    // it.
    original.setupNetworking(eNetCreateMode_Template);
    EXPECT_EQ(original.getTemplateEntity(), &original);
    // Filled beforehand, so the empty string expected after success shows that createDynamic
    // clears the buffer.
    char error[kEntityErrorBufferSize] = "stale";
    CEntity* copy = CEntity::createDynamic(&original, error);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(error, "");
    EXPECT_STREQ(copy->getClassName(), "CTrigger");
    EXPECT_EQ(static_cast<CTrigger*>(copy)->count, 17);
    EXPECT_EQ(copy->getTemplateEntity(), &original);
    EXPECT_EQ(copy->getLocalRole(), 0);
    // The caller owns what createDynamic returns and has to delete it.
    delete copy;

    CModelHolder unregistered;
    EXPECT_EQ(unregistered.createFromTemplate(error), nullptr);
    EXPECT_STREQ(error, "Can't create entity of unknown class type: CModelHolder");
    EXPECT_EQ(CEntity::createDynamic(nullptr, error), nullptr);
}
