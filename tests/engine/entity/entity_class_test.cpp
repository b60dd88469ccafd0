// Entity classes: the class name hash, reflected properties, the registry's
// look-ups and creation, and file versions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/strutil.h"
#include "engine/entity/net_entity.h"
#include "engine/file/reader.h"
#include "tests/engine/entity/entity_fixture.h"

using namespace entity_test;

namespace {

// SetUp runs before each test, but the registration behind it does its work only once per process.
// The class records and file versions are therefore shared by all tests here, and a test that
// changes a file version affects the ones after it.
class EntityClassTest : public ::testing::Test {
protected:
    void SetUp() override { registerTestEntityClasses(); }
};

}  // namespace

TEST_F(EntityClassTest, NameHashFoldsCaseAndSkipsAllButLettersAndDigits)
{
    // h = c * 0x20001 + rotl(h, 7) over "ab".
    EXPECT_EQ(CEntityClassTypeRegistry::computeHash("ab"), 1640247522);
    // Letters are hashed in lower case: 'a' is 97, and 97 * 0x20001 = 12714081. Rotated left by 7
    // that is 1627402368, and adding 98 * 0x20001 = 12845154 for 'b' gives 1640247522.
    EXPECT_EQ(CEntityClassTypeRegistry::computeHash("AB"), 1640247522);
    EXPECT_EQ(CEntityClassTypeRegistry::computeHash("a_b"), 1640247522);
    EXPECT_EQ(CEntityClassTypeRegistry::computeHash("CProp"), CEntityClassTypeRegistry::computeHash("c_p r-o.p"));
    // Digits do count, so a numbered name differs from the plain one.
    EXPECT_NE(CEntityClassTypeRegistry::computeHash("CProp"), CEntityClassTypeRegistry::computeHash("CProp2"));
    EXPECT_EQ(CEntityClassTypeRegistry::computeHash(""), 0);
    EXPECT_EQ(CProp::registryEntry.nameHash, CEntityClassTypeRegistry::computeHash("cprop"));
}

TEST_F(EntityClassTest, DerivedClassesCarryTheirParentsPropertiesFirst)
{
    const CEntityClassType& spinner = CSpinner::registryEntry;
    // CSpinner adds one property of its own, spinRate, to the list it copies from CProp.
    ASSERT_EQ(spinner.propertyCount, CProp::registryEntry.propertyCount + 1);
    for (int i = 0; i < CProp::registryEntry.propertyCount; ++i) {
        // The keys are compared as text because the derived class holds its own copies of the
        // property records. Each copy keeps the position it had in the parent's list.
        EXPECT_STREQ(spinner.properties[i].key, CProp::registryEntry.properties[i].key) << i;
        EXPECT_EQ(spinner.properties[i].index, i);
    }
    // thingId comes from CThing, two levels up: CProp copied it first, and CSpinner then copied
    // CProp's whole list.
    EXPECT_STREQ(spinner.properties[0].key, "thingId");
    const CEntityProperty& last = spinner.properties[spinner.propertyCount - 1];
    EXPECT_STREQ(last.key, "spinRate");
    EXPECT_EQ(last.index, spinner.propertyCount - 1);
    EXPECT_EQ(last.keyHash, static_cast<int32_t>(computeStringHashIgnoreCase("spinRate", 0)));
    EXPECT_EQ(last.flags, CEntityProperty::eFlag_Member);
    // CTrigger has the inherited thingId and its own count.
    EXPECT_EQ(CTrigger::registryEntry.propertyCount, 2);
}

TEST_F(EntityClassTest, AddSetsTheFieldsOfANewProperty)
{
    // This record is local and never registered, so the shared registry doesn't see it.
    CEntityClassType type("CAddTest", nullptr, nullptr, 1, nullptr, 0, nullptr);
    CEntityProperty* group = type.add(CEntityProperty::eDataType_GroupStart, "Group", "group", 0, false, 12);
    // A group marker holds no data: the size 12 passed in is dropped and -1 is stored.
    EXPECT_EQ(group->size, -1);
    EXPECT_EQ(group->flags, 0);
    static int absoluteValue;
    CEntityProperty* global =
        type.add(CEntityProperty::eDataType_Int, "G", "global", reinterpret_cast<unsigned long>(&absoluteValue),
                 false, 4);
    EXPECT_EQ(global->index, 1);
    EXPECT_EQ(global->size, 4);
    // Without the member flag the offset is itself the address, so no entity is needed and null is
    // accepted.
    EXPECT_EQ(global->getAs_void(nullptr), &absoluteValue);
    EXPECT_EQ(type.propertyCount, 2);
    EXPECT_EQ(type.findPropertyByOffset(reinterpret_cast<unsigned long>(&absoluteValue)), &type.properties[1]);
    // An offset that no property has gives null, whereas a bad index is fatal.
    EXPECT_EQ(type.findPropertyByOffset(12345), nullptr);
    EXPECT_EQ(type.getPropertyByIndex(1), &type.properties[1]);
}

TEST_F(EntityClassTest, MemberAddressesFollowTheFlagsAndType)
{
    CProp prop;
    const CEntityClassType& t = CProp::registryEntry;
    // Keys are found whatever their case. A member property resolves to the field inside the given
    // entity.
    EXPECT_EQ(t.findPropertyByKey("COUNT")->getAs_void(&prop), &prop.count);
    // A marker has no storage and resolves to an address with all bits set, not to null, so a null
    // check doesn't detect it.
    EXPECT_EQ(t.findPropertyByKey("marker")->getAs_void(&prop), reinterpret_cast<void*>(~uintptr_t(0)));
    CEntityProperty absolute;
    absolute.setDefaults();
    // The absolute type takes precedence over the member flag: the result is 0x1234 itself, not an
    // address inside prop.
    absolute.dataType = CEntityProperty::eDataType_Absolute;
    absolute.flags = CEntityProperty::eFlag_Member;
    absolute.offset = 0x1234;
    EXPECT_EQ(absolute.getAs_void(&prop), reinterpret_cast<void*>(0x1234));
    // setFlag changes only the bit it is given, so the member flag stays until it is cleared
    // below.
    absolute.setFlag(CEntityProperty::eFlag_NoWrite, true);
    EXPECT_EQ(absolute.flags, CEntityProperty::eFlag_Member | CEntityProperty::eFlag_NoWrite);
    absolute.setFlag(CEntityProperty::eFlag_Member, false);
    EXPECT_EQ(absolute.flags, CEntityProperty::eFlag_NoWrite);
}

TEST_F(EntityClassTest, InheritingCopiesOnlyClassFlagOne)
{
    CEntityClassType base("CBase", nullptr, nullptr, 1, nullptr, 0, nullptr);
    // Bits 1, 2 and 4 are set in the parent, and only bit 1 reaches the derived class.
    base.flags = 0x7;
    base.add(CEntityProperty::eDataType_Int, "a", "a", 8, true, 4);
    CEntityClassType derived("CDerived", nullptr, nullptr, 1, &base, 0, nullptr);
    derived.inheritProperties();
    EXPECT_EQ(derived.flags, 1);
    ASSERT_EQ(derived.propertyCount, 1);
    EXPECT_STREQ(derived.properties[0].key, "a");
}

TEST_F(EntityClassTest, The129thPropertyIsFatal)
{
    // The statement runs in a child process, so the abort doesn't end the test run. The loop fills
    // the list exactly to kMaxProperties, which must still succeed, and the single add after it is
    // the one that fails.
    EXPECT_DEATH(
        {
            CEntityClassType type("CFull", nullptr, nullptr, 1, nullptr, 0, nullptr);
            for (int i = 0; i < CEntityClassType::kMaxProperties; ++i)
                type.add(CEntityProperty::eDataType_Int, "p", "p", i * 4, true, 4);
            type.add(CEntityProperty::eDataType_Int, "p", "p", 0, true, 4);
        },
        "CEntityClassType::addMember - Too many entity properties!");
}

TEST_F(EntityClassTest, PropertyIndexOutsideTheListIsFatal)
{
    // CTrigger has two properties, so 0 and 1 are valid and 2 is the first index past the end.
    EXPECT_DEATH(CTrigger::registryEntry.getPropertyByIndex(2), "CTrigger Property Index 2 Out of Bounds");
    EXPECT_DEATH(CTrigger::registryEntry.getPropertyByIndex(-1), "CTrigger Property Index -1 Out of Bounds");
}

TEST_F(EntityClassTest, NetworkPropertyCountAddsTheNetworkClassTable)
{
    static CNetEntityClassType net;
    CEntityClassType type("CNet", nullptr, nullptr, 1, nullptr, 0, &net);
    net.setAssociatedClassType(&type);
    const CEntityProperty* offset = CProp::registryEntry.findPropertyByKey("offset");
    // The same property is added three times and each add makes its own entry. Only the middle one
    // is marked reliable.
    for (int i = 0; i < 3; ++i) net.add(offset, &type, i == 1);
    EXPECT_EQ(net.getNumProperties(), 3);
    EXPECT_TRUE(net.getSynchronizedPropertyByIndex(1)->reliable);
    // An entry reports the index and key hash of the property it was made from, not its own
    // position 2 in the network table.
    EXPECT_EQ(net.getSynchronizedPropertyByIndex(2)->getPropertyIndex(), offset->index);
    EXPECT_EQ(net.getSynchronizedPropertyByIndex(2)->getKeyHash(), offset->keyHash);
    // Indexes outside the network table give null here, unlike getPropertyByIndex, which is fatal.
    EXPECT_EQ(net.getSynchronizedPropertyByIndex(3), nullptr);
    EXPECT_EQ(net.getSynchronizedPropertyByIndex(-1), nullptr);
    type.numNetworkProperties = 2;
    // The 2 counted in the class itself and the 3 in its network table make 5.
    EXPECT_EQ(type.getNumNetworkProperties(), 5);
    // A derived class takes its parent's count when it inherits.
    CEntityClassType derived("CNetChild", nullptr, nullptr, 1, &type, 0, nullptr);
    derived.inheritProperties();
    // The derived class has no network table, so its 5 is the parent's full total of 2 + 3, table
    // included.
    EXPECT_EQ(derived.getNumNetworkProperties(), 5);
    CEntityClassType plain("CPlain", nullptr, nullptr, 1, nullptr, 0, nullptr);
    EXPECT_EQ(plain.getNumNetworkProperties(), 0);
}

namespace {

// A class whose create function hands the object back untyped.
class CRawMade : public CEntity {
public:
    static CEntityClassType registryEntry;
    // The void pointer drops the static type, so the class record has to accept this signature as
    // well as the typed one.
    static void* create() { return new CRawMade; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};
CEntityClassType CRawMade::registryEntry("CRawMade", &CRawMade::create, nullptr, 1, &CEntity::registryEntry,
                                         sizeof(CRawMade), nullptr);

}  // namespace

TEST_F(EntityClassTest, UntypedCreateFunctionsMakeEntitiesToo)
{
    // A private registry keeps CRawMade out of the shared one.
    CEntityClassTypeRegistry registry(4);
    registry.registerEntityClassType(&CRawMade::registryEntry);
    EXPECT_EQ(registry.findByIndex(0), &CRawMade::registryEntry);
    // The registry has room for four, but an index at or past the number of registered classes
    // gives null.
    EXPECT_EQ(registry.findByIndex(1), nullptr);
    DynamicString error;
    CEntity* e = registry.createByClassName("crawmade", error);
    ASSERT_NE(e, nullptr);
    // The name comes from the class record, so it has the registered spelling and not the one
    // asked for.
    EXPECT_STREQ(e->getClassName(), "CRawMade");
    // A handle made from the new entity leads back to it, so the object came out as a live entity
    // despite the untyped pointer.
    EXPECT_EQ(CEntityHandleBase(e).ptr(), e);
    delete e;
}

TEST_F(EntityClassTest, RegistryFindsByNameIgnoringCaseAndPunctuation)
{
    EXPECT_EQ(gActorClassRegistry->findByClassName("cprop"), &CProp::registryEntry);
    EXPECT_EQ(gActorClassRegistry->findByClassName("C_SPINNER"), &CSpinner::registryEntry);
    EXPECT_EQ(gActorClassRegistry->findByClassName("CNothing"), nullptr);
    // A null name is an ordinary miss.
    EXPECT_EQ(gActorClassRegistry->findByClassName(nullptr), nullptr);
    EXPECT_EQ(gActorClassRegistry->findByHash(CEntityClassTypeRegistry::computeHash("CTrigger")),
              &CTrigger::registryEntry);
    // Names longer than 64 characters are never found, even when their hash
    // matches.
    const std::string padded = "CProp" + std::string(60, '_');
    // The padded name has 5 + 60 = 65 characters. Underscores don't enter the hash, so it equals
    // that of CProp, and only the length limit keeps it from being found.
    EXPECT_EQ(gActorClassRegistry->findByClassName(padded.c_str()), nullptr);
}

TEST_F(EntityClassTest, RegistryKeepsRegistrationOrderAndAClassThatDoesNotFitIsFatal)
{
    // These two names have the same hash, as case and underscore are ignored, but they belong to
    // separate records.
    CEntityClassType a("CSame", nullptr, nullptr, 1, nullptr, 0, nullptr);
    CEntityClassType b("c_same", nullptr, nullptr, 1, nullptr, 0, nullptr);
    CEntityClassType c("COther", nullptr, nullptr, 1, nullptr, 0, nullptr);
    CEntityClassTypeRegistry registry(2);
    registry.registerEntityClassType(&a);
    registry.registerEntityClassType(&b);
    // Registering a listed record again (a second start-up) keeps one entry.
    registry.registerEntityClassType(&a);
    // Duplicates are recognised by record and not by name: a, b and a again leave two entries.
    EXPECT_EQ(registry.getCount(), 2);
    // When names collide, the class registered first is found. The second can still be reached by
    // index.
    EXPECT_EQ(registry.findByClassName("CSAME"), &a);
    EXPECT_EQ(registry.findByIndex(1), &b);
    // A class the full registry would drop stops the program, naming it.
    EXPECT_DEATH(registry.registerEntityClassType(&c), "Entity class registry full \\(2 classes\\): can't register COther");
}

TEST_F(EntityClassTest, CreateByClassNameMakesTheRightClass)
{
    DynamicString error;
    CEntity* e = gActorClassRegistry->createByClassName("cspinner", error);
    ASSERT_NE(e, nullptr);
    // The error text stays empty on success.
    EXPECT_TRUE(error.isEmpty());
    EXPECT_STREQ(e->getClassName(), "CSpinner");
    EXPECT_EQ(e->getMemorySizeInBytes(), static_cast<int>(sizeof(CSpinner)));
    // The caller owns the created entity and has to delete it.
    delete e;
}

TEST_F(EntityClassTest, CreationFailuresSayWhy)
{
    // CThing is abstract because its record has no create function. CNoMemory has one, but no
    // object comes of it, which is reported as a lack of memory.
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"CThing", "Can't create instance of abstract type CThing"},
        {"CEntity", "Can't create instance of abstract type CEntity"},
        {"CNoMemory", "Not enough memory to create an instance of CNoMemory"},
        {"CUnknown", "Can't create entity of unknown class type: CUnknown"},
    };
    for (const Case& c : cases) {
        DynamicString error;
        EXPECT_EQ(gActorClassRegistry->createByClassName(c.name, error), nullptr) << c.name;
        EXPECT_STREQ(error, c.message);
    }
    DynamicString error;
    // A null class type fails without a message, so callers must test the returned pointer and not
    // the error text.
    EXPECT_EQ(CEntityClassTypeRegistry::createByClassType(nullptr, error), nullptr);
    EXPECT_TRUE(error.isEmpty());
}

namespace {

// Reads a version list from a literal through an in-memory stream. The result and the error text
// are those of readClassTypeVersions; a true result can still come with an error text.
bool readVersions(CEntityClassTypeRegistry& registry, const char* text, String& error)
{
    CInStreamMemory in(text, static_cast<int>(std::strlen(text)));
    CReader reader(in);
    return registry.readClassTypeVersions(reader, error);
}

}  // namespace

TEST_F(EntityClassTest, FileVersionsGoLatestAndBack)
{
    // Each record points to its class's fileVersion variable and knows its latest version, 3 for
    // CProp and 2 for CSpinner. This call writes those numbers into the variables, and
    // goOriginalFileVersions writes 1.
    gActorClassRegistry->goLatestFileVersions();
    EXPECT_EQ(CProp::fileVersion, 3);
    EXPECT_EQ(CSpinner::fileVersion, 2);
    gActorClassRegistry->goOriginalFileVersions();
    EXPECT_EQ(CProp::fileVersion, 1);
    EXPECT_EQ(CSpinner::fileVersion, 1);
}

TEST_F(EntityClassTest, VersionListSetsListedClassesAndResetsTheRest)
{
    // Starting from 2 makes the reset visible: CSpinner isn't in the list below and must fall back
    // to 1.
    CSpinner::fileVersion = 2;
    DynamicString error;
    // Names are matched without regard to case. A class the registry doesn't know is skipped
    // without an error, so files that list such classes still load.
    EXPECT_TRUE(readVersions(*gActorClassRegistry,
                             "<actor-version-list>\n\tcprop = 2\n\tCNotRegistered = 7\n</actor-version-list>\n",
                             error));
    EXPECT_TRUE(error.isEmpty()) << (const char*)error;
    EXPECT_EQ(CProp::fileVersion, 2);
    EXPECT_EQ(CSpinner::fileVersion, 1);
}

TEST_F(EntityClassTest, VersionAboveTheLatestIsReportedAndReadingGoesOn)
{
    DynamicString error;
    // Version 9 is above CProp's latest, 3, so CProp stays at 1 and the next line is still
    // applied. The call returns true, so a caller has to look at the error text as well. The line
    // after the block isn't part of the list.
    EXPECT_TRUE(readVersions(*gActorClassRegistry, "<v>\n\tCProp = 9\n\tCSpinner = 2\n</v>\nafter = 1\n", error));
    EXPECT_STREQ(error, "Class type CProp is saved in version 9, but the latest version this .EXE supports is 3!");
    EXPECT_EQ(CProp::fileVersion, 1);
    EXPECT_EQ(CSpinner::fileVersion, 2);
    // The file versions are shared statics, so they go back to 1 for later tests.
    gActorClassRegistry->goOriginalFileVersions();
}

TEST_F(EntityClassTest, VersionListFailsOnABadVersion)
{
    DynamicString error;
    // A value that isn't a number makes the whole read fail, unlike a version that is merely too
    // high.
    EXPECT_FALSE(readVersions(*gActorClassRegistry, "<v>\n\tCProp = two\n</v>\n", error));
    EXPECT_STREQ(error, "Failed to parse input string");
    EXPECT_EQ(CProp::fileVersion, 1);
    // The end of the input inside the block ends the list.
    error.empty();
    // The closing tag is absent, yet the read succeeds and the version already read stays in
    // force.
    EXPECT_TRUE(readVersions(*gActorClassRegistry, "<v>\n\tCProp = 2\n", error));
    EXPECT_EQ(CProp::fileVersion, 2);
    gActorClassRegistry->goOriginalFileVersions();
}
