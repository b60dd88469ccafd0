// Network handles, synchronised properties and their registration by an
// entity class, and network history look-ups.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/entity/entity.h"
#include "engine/entity/entity_registry.h"
#include "engine/entity/net_entity.h"

namespace {

// ---- A networked entity class, registered the way every such class is ------

void* interpSpeed(const CEntity*, const CSynchronizedProperty*, float) { return nullptr; }
// The tests compare these stubs by address only, so their bodies and return values do not matter.
// Each kind of hook has a different parameter list.
void sendSpeed(const CEntity*, const CSynchronizedProperty*, const void*, unsigned int) {}
void recvSpeed(const CEntity*, const CSynchronizedProperty*, const void*, bool) {}
bool reckonSpeed(CEntity*, const CSynchronizedProperty*, float, unsigned int, float, int) { return true; }
unsigned long packSpeed(const CEntity*, const CSynchronizedProperty*, void*) { return 4; }
unsigned long unpackSpeed(const CEntity*, const CSynchronizedProperty*, void*, void*) { return 4; }

// A class with three properties, of which two are networked. Between them speed and spin use each
// kind of hook once, so for every hook one record has it set and the other leaves it null.
class CNetBall : public CEntity {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CNetEntityClassType NetCNetBall_networkPropertyList;
    static CEntity* create() { return new CNetBall; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    static void initClass(CEntityClassTypeRegistry* registry)
    {
        // The order matters: the class is registered, takes over its parent's properties, and only
        // then adds its own after them.
        registry->registerEntityClassType(&registryEntry);
        registryEntry.inheritProperties();
        // Has to come before the add calls. Associating a class starts the table's list afresh, so
        // doing it later would drop the entries already made.
        NetCNetBall_networkPropertyList.setAssociatedClassType(&registryEntry);

        // A plain property that is not put in the network table. It makes the two numberings
        // differ: speed is entry 0 of the table but not the first property this class adds.
        CEntityProperty* label = registryEntry.add(CEntityProperty::eDataType_Int, "Label", "label",
                                                   ENTITY_MEMBER_OFFSET(CNetBall, label), true, 4);
        (void)label;
        CEntityProperty* speedProperty = registryEntry.add(CEntityProperty::eDataType_Float, "Speed", "speed",
                                                           ENTITY_MEMBER_OFFSET(CNetBall, speed), true, 4);
        speedProperty->setFlag(CEntityProperty::eFlag_Network1, true);
        // The last argument is the record's initial reliable setting: false here, true for spin
        // below.
        CSynchronizedProperty* speed =
            NetCNetBall_networkPropertyList.add(speedProperty, &registryEntry, false);
        speed->setNetReckoningFunction(reckonSpeed, 0.25f, -1);
        speed->setNetRecvFunction(recvSpeed);

        CEntityProperty* spinProperty = registryEntry.add(CEntityProperty::eDataType_Float, "Spin", "spin",
                                                          ENTITY_MEMBER_OFFSET(CNetBall, spin), true, 4);
        CSynchronizedProperty* spin = NetCNetBall_networkPropertyList.add(spinProperty, &registryEntry, true);
        spin->setNetInterpFunction(interpSpeed);
        spin->setNetSendFunction(sendSpeed);
        spin->setNetDataPackingFunction(packSpeed);
        spin->setNetDataUnPackingFunction(unpackSpeed);
        // Overrides the true given to add, which lets the test see that the later call decides.
        spin->setReliable(false);
    }

    int label = 0;
    float speed = 0.0f;
    float spin = 0.0f;
};

// Defined ahead of registryEntry, which is given its address. Statics of one source file that need
// construction are built in the order of their definitions.
CNetEntityClassType CNetBall::NetCNetBall_networkPropertyList;
int32_t CNetBall::fileVersion = 1;
CEntityClassType CNetBall::registryEntry("CNetBall", &CNetBall::create, &CNetBall::fileVersion, 1,
                                         &CEntity::registryEntry, sizeof(CNetBall),
                                         &CNetBall::NetCNetBall_networkPropertyList);

// A class below it that networks nothing of its own.
class CNetBallChild : public CNetBall {
public:
    // The child has its own class type but no network table, so whatever it reports as networked
    // must come from CNetBall.
    static CEntityClassType registryEntry;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry)
    {
        registry->registerEntityClassType(&registryEntry);
        registryEntry.inheritProperties();
    }
};

// The nulls stand for the create function, the file version and the network table, in the order
// CNetBall passes them above.
CEntityClassType CNetBallChild::registryEntry("CNetBallChild", nullptr, nullptr, 1, &CNetBall::registryEntry,
                                              sizeof(CNetBallChild), nullptr);

CEntityClassTypeRegistry& netRegistry()
{
    static CEntityClassTypeRegistry registry(4);
    // Fills the registry on the first call only. Every registration test calls this function, so
    // none depends on another having run, and the static class entries do not get their properties
    // twice.
    if (registry.getCount() == 0) {
        // The parent goes first, so that its properties are already listed when the child inherits
        // them.
        CNetBall::initClass(&registry);
        CNetBallChild::initClass(&registry);
    }
    return registry;
}

}  // namespace

TEST(NetHandleTest, HandlesStoreAValueButNeverPack)
{
    CNetStationHandle station;
    CNetPlayerHandle player;
    CNetEntityHandle entity;
    // Going through base pointers puts the three kinds of handle through the same checks.
    CNetHandleBase* handles[] = {&station, &player, &entity};
    for (CNetHandleBase* handle : handles) {
        EXPECT_FALSE(handle->isValid());
        handle->unpack(5);
        EXPECT_TRUE(handle->isValid());
        EXPECT_EQ(handle->getValue(), 5);
        // Holding a value is not enough to pack: the result is -1 for a handle set to 5 just as
        // for an invalid one.
        EXPECT_EQ(handle->pack(), -1);
        handle->invalidate();
        EXPECT_FALSE(handle->isValid());
        EXPECT_EQ(handle->pack(), -1);
    }
    // -1 is the invalid value itself, whoever stores it.
    station.unpack(-1);
    EXPECT_FALSE(station.isValid());
    // Only the network layer could resolve entities or name stations.
    entity.unpack(7);
    EXPECT_EQ(entity.ptr(), nullptr);
    station.unpack(3);
    // The text does not show the stored 3, since naming a station is left to the network layer.
    EXPECT_STREQ(station.toString(), "-1");
    CNetStationHandle other;
    other.unpack(3);
    // Equality goes by the stored value, so two separate handles holding 3 are equal until one is
    // invalidated.
    EXPECT_TRUE(station == other);
    other.invalidate();
    EXPECT_TRUE(station != other);
    // The results above belong to a program without a network layer, and these two globals confirm
    // that it is running as one.
    EXPECT_EQ(gNetwork, nullptr);
    EXPECT_FALSE(gMultiplayer);
}

TEST(NetRegistrationTest, AClassFillsItsTableInItsInitClass)
{
    // Called for its effect, the registration; the returned registry is not needed.
    netRegistry();
    const CNetEntityClassType& net = CNetBall::NetCNetBall_networkPropertyList;
    EXPECT_EQ(net.associatedClassType, &CNetBall::registryEntry);
    EXPECT_EQ(net.networkCallCount, 0);
    // Asserted rather than expected, because the checks below take entries 0 and 1 out of the
    // table.
    ASSERT_EQ(net.getNumProperties(), 2);
    EXPECT_EQ(CNetBall::registryEntry.getNumNetworkProperties(), 2);

    CNetEntityClassType& table = CNetBall::NetCNetBall_networkPropertyList;
    const CEntityProperty* speedProperty = CNetBall::registryEntry.findPropertyByKey("speed");
    ASSERT_NE(speedProperty, nullptr);
    EXPECT_TRUE(speedProperty->hasFlag(CEntityProperty::eFlag_Network1));
    const CSynchronizedProperty* speed = table.getSynchronizedPropertyByIndex(0);
    ASSERT_NE(speed, nullptr);
    // The record refers to its property by index and key hash, and both must agree with the
    // class's own property entry.
    EXPECT_EQ(speed->getPropertyIndex(), speedProperty->index);
    EXPECT_EQ(speed->getKeyHash(), speedProperty->keyHash);
    EXPECT_EQ(speed->getClassType(), &CNetBall::registryEntry);
    EXPECT_FALSE(speed->reliable);
    EXPECT_EQ(speed->reckoningFunction, &reckonSpeed);
    // An exact comparison works because 0.25 has an exact float form.
    EXPECT_EQ(speed->reckoningTolerance, 0.25f);
    EXPECT_EQ(speed->reckoningMode, -1);
    EXPECT_EQ(speed->recvFunction, &recvSpeed);
    EXPECT_EQ(speed->getNetInterpFunction(), nullptr);
    EXPECT_EQ(speed->sendFunction, nullptr);
    EXPECT_EQ(speed->packFunction, nullptr);
    EXPECT_EQ(speed->unpackFunction, nullptr);

    const CSynchronizedProperty* spin = table.getSynchronizedPropertyByIndex(1);
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->getPropertyIndex(), CNetBall::registryEntry.findPropertyByKey("spin")->index);
    // setReliable after add wins.
    EXPECT_FALSE(spin->reliable);
    EXPECT_EQ(spin->getNetInterpFunction(), &interpSpeed);
    EXPECT_EQ(spin->sendFunction, &sendSpeed);
    EXPECT_EQ(spin->packFunction, &packSpeed);
    EXPECT_EQ(spin->unpackFunction, &unpackSpeed);
    EXPECT_EQ(spin->reckoningFunction, nullptr);

    // Only 0 and 1 are valid with two entries. Index 2 is inside the table's capacity but not in
    // use, while kMaxSynchronizedProperties is the first index beyond the capacity.
    EXPECT_EQ(table.getSynchronizedPropertyByIndex(-1), nullptr);
    EXPECT_EQ(table.getSynchronizedPropertyByIndex(2), nullptr);
    EXPECT_EQ(table.getSynchronizedPropertyByIndex(CNetEntityClassType::kMaxSynchronizedProperties), nullptr);

    // A derived class counts its parent's networked properties.
    EXPECT_EQ(CNetBallChild::registryEntry.netClassType, nullptr);
    // The child's own table is null, so both counted properties are CNetBall's speed and spin.
    EXPECT_EQ(CNetBallChild::registryEntry.getNumNetworkProperties(), 2);

    // Without a network layer no property keeps a history.
    CNetBall ball;
    EXPECT_EQ(speed->getAs_networkHistory(&ball), nullptr);
}

TEST(NetRegistrationTest, InitClearsEverythingAnEarlierUseLeft)
{
    netRegistry();
    const CEntityProperty* spinProperty = CNetBall::registryEntry.findPropertyByKey("spin");
    CSynchronizedProperty record;
    // Every byte becomes non-zero, so each null or false found afterwards must have been written
    // by init and cannot be left over from the constructor. The cast to void* marks the raw write
    // over a class object as intended.
    std::memset(static_cast<void*>(&record), 0x5A, sizeof record);
    record.init(spinProperty, &CNetBall::registryEntry);
    EXPECT_EQ(record.interpFunction, nullptr);
    EXPECT_EQ(record.sendFunction, nullptr);
    EXPECT_EQ(record.recvFunction, nullptr);
    EXPECT_EQ(record.reckoningFunction, nullptr);
    EXPECT_EQ(record.packFunction, nullptr);
    EXPECT_EQ(record.unpackFunction, nullptr);
    EXPECT_FALSE(record.reliable);
    EXPECT_EQ(record.getPropertyIndex(), spinProperty->index);
    EXPECT_EQ(record.getKeyHash(), spinProperty->keyHash);
    EXPECT_EQ(record.getClassType(), &CNetBall::registryEntry);
}

TEST(NetRegistrationTest, AFullTableIsFatal)
{
    netRegistry();
    const CEntityProperty* speedProperty = CNetBall::registryEntry.findPropertyByKey("speed");
    // The loop runs to and including the limit, so its last add is one too many and must end the
    // process. The death test runs the block in a child process, and its table does not affect the
    // one filled below.
    EXPECT_DEATH(
        {
            static CNetEntityClassType table;
            for (int i = 0; i <= CNetEntityClassType::kMaxSynchronizedProperties; ++i)
                table.add(speedProperty, &CNetBall::registryEntry, false);
        },
        "CNetEntityClassType::add - Too many synchronized properties!");
    // Exactly the limit still fits. The same property is added each time, which also shows that
    // the table does not reject duplicates.
    CNetEntityClassType table;
    for (int i = 0; i < CNetEntityClassType::kMaxSynchronizedProperties; ++i)
        ASSERT_NE(table.add(speedProperty, &CNetBall::registryEntry, false), nullptr);
    EXPECT_EQ(table.getNumProperties(), CNetEntityClassType::kMaxSynchronizedProperties);
}

// Each start-up in the process registers the classes again: the list is
// rebuilt, not added to (else the 65th start-up finds the table full).
TEST(NetRegistrationTest, AClassRegisteredAgainListsEachMemberOnce)
{
    netRegistry();
    const CEntityProperty* speedProperty = CNetBall::registryEntry.findPropertyByKey("speed");
    CNetEntityClassType table;
    // One round more than the table has room for. If setAssociatedClassType kept the old entries,
    // the count check would fail in the second round already.
    for (int round = 0; round < CNetEntityClassType::kMaxSynchronizedProperties + 1; ++round) {
        table.setAssociatedClassType(&CNetBall::registryEntry);
        ASSERT_NE(table.add(speedProperty, &CNetBall::registryEntry, false), nullptr);
        // Raised after the reset, so a value of 1 in the next round shows that the counter was
        // cleared along with the list.
        ++table.networkCallCount;
        ASSERT_EQ(table.getNumProperties(), 1) << round;
        ASSERT_EQ(table.networkCallCount, 1) << round;
    }
}

// ---- History look-ups ------------------------------------------------------

TEST(NetworkHistoryTest, CurrentRecordStaysInsideTheRing)
{
    // The content does not matter, as only the address of the returned record is compared; record
    // i starts at byte i * 24.
    uint8_t records[3 * 24] = {};
    struct Case {
        int32_t head;
        int32_t count;
        uint8_t* buffer;
        int32_t recordSize;
        unsigned slot;
        int expectedRecord;  // -1: none
    };
    // A negative head gets the count added once: -1 + 3 gives record 2 and -3 + 3 gives record 0,
    // but -4 + 3 is still -1 and gives none. A head equal to the count or above is refused, not
    // wrapped round.
    const Case cases[] = {
        {0, 3, records, 24, 0, 0},
        {1, 3, records, 24, 0, 1},
        {2, 3, records, 24, 0, 2},
        {-1, 3, records, 24, 0, 2},   // counts back from the end
        {-3, 3, records, 24, 0, 0},
        {-4, 3, records, 24, 0, -1},  // still negative
        {3, 3, records, 24, 0, -1},   // past the ring
        {5, 3, records, 24, 0, -1},
        {1, 0, records, 24, 0, -1},   // empty ring
        {0, -2, records, 24, 0, -1},  // bad count
        {0, 3, records, 0, 0, -1},    // no record size
        {0, 3, nullptr, 24, 0, -1},   // no buffer
        {0, 3, records, 24, 1, -1},   // only slot 0 has counters
        {1, 3, records, 24, 7, -1},
    };
    for (const Case& c : cases) {
        CNetworkHistory history = {c.head, c.count, c.buffer, c.recordSize};
        // The table stores record numbers, so the wanted address is worked out here: record 2 is
        // records + 48.
        void* expected = c.expectedRecord < 0 ? nullptr : records + c.expectedRecord * 24;
        EXPECT_EQ(history.getCurrentHistory(c.slot), expected)
            << "head " << c.head << " count " << c.count << " size " << c.recordSize << " slot " << c.slot;
    }
}

TEST(NetworkHistoryTest, ReceivedValuesCopyTheCurrentRecordOnlyWhenItHoldsThem)
{
    struct Values {
        int32_t a;
        float b;
    };
    // Two records of 8 bytes, the size of Values. The first stays zero and the second, at byte 8,
    // holds the data, so reading the wrong record would give 0 and not 7.
    uint8_t records[2 * 8] = {};
    const Values second = {7, 2.5f};
    std::memcpy(records + 8, &second, sizeof second);

    CNetworkHistory history = {1, 2, records, 8};
    // Head 1 of 2 selects the record at byte 1 * 8, where the values were just copied.
    Values got = {0, 0.0f};
    ASSERT_TRUE(netReceivedValues(&history, got));
    EXPECT_EQ(got.a, 7);
    EXPECT_EQ(got.b, 2.5f);

    // Records too small to hold the values, no record, no history: nothing
    // is read and the values stay as they were.
    const Values untouched = {-1, -1.0f};
    // Head 1 is a valid record here, but its 4 bytes cannot hold the 8 bytes of Values, so the
    // size alone must stop the copy. In the next history it is head 5 of 2 that finds no record.
    CNetworkHistory small = {1, 2, records, 4};
    CNetworkHistory none = {5, 2, records, 8};
    for (CNetworkHistory* h : {&small, &none, static_cast<CNetworkHistory*>(nullptr)}) {
        // Set again for each history, so a partial copy in one round cannot hide in the next.
        got = untouched;
        EXPECT_FALSE(netReceivedValues(h, got));
        EXPECT_EQ(got.a, -1);
    }
}
