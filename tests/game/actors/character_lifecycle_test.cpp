// The character's data model and life cycle: set-up with and without a
// character info variant, the bounding box of a character without a model,
// the per-life defaults, voice and footstep sounds, the hero-only saved
// state, the variant name's property text and the owned AI controller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/anim/character_info.h"
#include "engine/anim/instance_services.h"
#include "engine/entity/entity_text.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/writer.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"
#include "engine/math/random.h"
#include "engine/physics/ground_types.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/ai_controller.h"
#include "game/actors/character.h"
#include "tests/game/actors/character_class.h"
#include "tests/game/actors/variant_choice_cases.h"
#include "tests/support/cib_builder.h"

namespace {

// A character the tests can create, with a capsule and, when asked, some
// voice situations switched on by its own init.
class CTestCharacter : public CCharacter {
public:
    // The registry's link to this class: create builds instances and getClassType returns this
    // same entry, so both must stay tied to it.
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CTestCharacter; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // The base init has to run first. It switches every voice situation checked below off again,
    // so enabling them before the call would be lost.
    void init() override
    {
        CCharacter::init();
        for (int s : enabledSituations)
            voiceSituations[s].enabled = true;
    }
    // Situation numbers used as direct indexes into voiceSituations, so each must be a valid one.
    // Fill the list before setup; left empty, no situation is enabled.
    std::vector<int> enabledSituations;
};

// Names CCharacter's entry as the parent, which is where inheritProperties in SetUp takes the
// properties from.
CEntityClassType CTestCharacter::registryEntry("CTestCharacter", &CTestCharacter::create, nullptr, 1,
                                               &CCharacter::registryEntry, sizeof(CTestCharacter), nullptr);

// Counts destructor runs of CCountedController across a whole test; SetUp sets it back to 0.
int gControllersDeleted = 0;

class CCountedController : public CAiControllerBase {
public:
    using CAiControllerBase::CAiControllerBase;
    // Overrides a virtual destructor, so a delete through a base pointer, as the character does
    // it, is counted too.
    ~CCountedController() override { ++gControllersDeleted; }
};

// Characters passed to recordAiInit, in call order. The tests compare these pointers without
// following them.
std::vector<const CActor*> gAiInitCalls;
// Native handler bound to the script event in the AI controller test. The event's one argument,
// the character, is the first 32-bit word of the frame, and wordToPtr turns that word back into a
// pointer.
void recordAiInit(void* frame)
{
    uint32_t word = 0;
    std::memcpy(&word, frame, 4);
    gAiInitCalls.push_back(wordToPtr<CActor>(word));
}

class CLifecycleGame : public CGameBase {};

// Builds a character info with one variant per voice and hands it to the manager under the given
// name. Variants are called look0, look1 and so on in list order: {"guard", "None"} gives look0
// the voice guard and look1 the voice None. An empty list gives an info without variants.
void loadInfo(const char* name, std::initializer_list<const char*> voices)
{
    CCibBuilder b;
    b.name = name;
    int i = 0;
    for (const char* voice : voices) {
        SCibBuildVariant v;
        v.name = ("look" + std::to_string(i++)).c_str();
        v.voice = voice;
        v.voiceBone = "head";
        b.variants.push_back(v);
    }
    // Held in a local declared before the stream, so the bytes outlive the stream that reads them.
    const HostBytes bytes = b.build();
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    CCharacterInfoManager::packageHandler__cib(0, name, stream);
}

// Resolves a sound name to its id, so that expectations can be written as names and compared with
// the handles a character has cached.
uint32_t soundId(const std::string& name)
{
    HSound h;
    h.find(name.c_str());
    return h.getId();
}

class CharacterLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        registerCharacterClasses();
        // The registry outlives a single test while SetUp runs before each one, so the class is
        // added just the first time. Its properties are inherited before it is registered, and
        // after the character classes, because CCharacter is its parent.
        if (!gActorClassRegistry->findByClassName("CTestCharacter")) {
            CTestCharacter::registryEntry.inheritProperties();
            gActorClassRegistry->registerEntityClassType(&CTestCharacter::registryEntry);
        }
        game = new CLifecycleGame;
        // This is a static switch shared by the whole program, so its old value is put back in
        // TearDown. With it off, an event whose function is not exported makes setup fail at once,
        // which the AI controller test relies on.
        savedLateBinding = CEventBase::allowLateBinding;
        CEventBase::allowLateBinding = false;
        gControllersDeleted = 0;
        gAiInitCalls.clear();
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT skips its own deletes and may leave a hero listed.
        // Clearing the slots together with the separate count keeps that pointer out of the next
        // test.
        for (CActor*& hero : gHeroList)
            hero = nullptr;
        gHeroCount = 0;
        delete game;
        CEventBase::allowLateBinding = savedLateBinding;
        // Drops the infos this test loaded, so the next test starts with an empty manager and its
        // first info is infoList[0].
        CCharacterInfoManager::kill();
        VeskoVirtualMachine::kill();
    }
    // Returns a character that is not set up yet, so the caller can still change its fields before
    // calling setUp. The caller owns it and must delete it.
    CTestCharacter* make(float radius, float height)
    {
        CTestCharacter* c = new CTestCharacter;
        c->capsuleRadius = radius;
        c->capsuleHeight = height;
        c->collisionShape = eCharacterShape_Capsule;
        return c;
    }
    // Runs the character's setup and copies the error text into lastError, because the FastString
    // ends with this call. Each call overwrites the text of the one before; warnings are dropped.
    bool setUp(CCharacter* c)
    {
        FastString error;
        CStrList warnings;
        const bool ok = c->setup(error, warnings);
        lastError = static_cast<const char*>(error);
        return ok;
    }
    CLifecycleGame* game = nullptr;
    bool savedLateBinding = false;
    std::string lastError;
};

TEST_F(CharacterLifecycle, WithoutAModelTheBoxStandsOnTheCapsule)
{
    const struct {
        float radius, height;
        CVector min, max;
    } cases[] = {
        // A height that is not set takes the 6-foot box (heights 0 and
        // below otherwise fail the shape check).
        {1.5f, kCharacterNoHeight, CVector(-1.5f, 0, -1.5f), CVector(1.5f, 6, 1.5f)},
        {0.75f, 4.0f, CVector(-0.75f, 0, -0.75f), CVector(0.75f, 4, 0.75f)},
    };
    for (const auto& c : cases) {
        CTestCharacter* who = make(c.radius, c.height);
        ASSERT_TRUE(setUp(who)) << lastError;
        EXPECT_EQ(c.min, asActorBase(who)->getBoundingBox().min) << c.height;
        EXPECT_EQ(c.max, asActorBase(who)->getBoundingBox().max) << c.height;
        EXPECT_TRUE(asActorBase(who)->actorFlags & kActorFlagCollidable);
        // No info file name was set, so setup succeeds with neither a variant nor a model.
        EXPECT_EQ(nullptr, who->variant);
        EXPECT_EQ(nullptr, who->getModelInstance());
        delete who;
    }
}

TEST_F(CharacterLifecycle, InitGivesEveryPerLifeFieldItsDefault)
{
    gRandomNumber = 12345;
    CTestCharacter* who = make(1, 5);
    ASSERT_TRUE(setUp(who)) << lastError;
    // Spoil the per-life state, then start a new life.
    who->floorHeight = 3;
    who->actionTimer = 9;
    who->deadState = 1;
    who->contactTimer = 4;
    who->contactTimerRunning = true;
    // Situation 3 is one of the rows in the table below, whose loop expects its timer to be 0
    // again.
    who->voiceSituations[3].timer = 2;
    who->localPlayerIndex = 0;
    uint32_t expectedDraw = 12345;
    // One step of the random generator, worked out by hand: unsigned arithmetic wraps at 32 bits
    // and the mask keeps 31. From 12345 this gives 1406932606.
    expectedDraw = (expectedDraw * 1103515245u + 12345u) & 0x7FFFFFFFu;
    // Seeded again because setup may have drawn numbers since the first seeding; the draw in init
    // must start from the same value as the one computed above.
    gRandomNumber = 12345;
    who->init();
    // The draw divided by 2^31 is a fraction from 0 to 1, scaled into a speed between 0.8 and
    // about 1.0. Here 1406932606 gives about 0.655, so the speed is about 0.931.
    EXPECT_FLOAT_EQ(0.8f + 0.19999999f * (float(expectedDraw) / 2147483648.0f), who->animSpeed);
    EXPECT_EQ(kCharacterFloorUnknown, who->floorHeight);
    EXPECT_EQ(-1.0f, who->actionTimer);
    EXPECT_EQ(-1, who->scriptAnimation);
    EXPECT_EQ(-1, who->softBodyBone);
    EXPECT_EQ(100, who->softBodyDamageKind);
    EXPECT_EQ(4.0f, who->softBodyHitSpeed);
    EXPECT_EQ(0.5f, who->splineSpeed);
    EXPECT_EQ(0, who->deadState);
    EXPECT_EQ(-1, who->getLocalPlayerIndex());
    EXPECT_EQ(CVector(0, 0, 1), who->viewDirection);
    EXPECT_EQ(0.0f, who->contactTimer);
    EXPECT_FALSE(who->contactTimerRunning);
    EXPECT_EQ(0, who->physicsMode);
    const struct {
        int situation, chance;
        float interval;
    } voices[] = {{0, 0, 0}, {1, 75, 4}, {3, 25, 5}, {7, 50, 30}, {14, 30, 10}, {17, 100, 2}, {21, 100, 1}};
    for (const auto& v : voices) {
        EXPECT_EQ(v.chance, who->voiceSituations[v.situation].chance) << v.situation;
        EXPECT_EQ(v.interval, who->voiceSituations[v.situation].interval) << v.situation;
        EXPECT_EQ(0.0f, who->voiceSituations[v.situation].timer);
        // Holds because this character's enabledSituations is empty, so its own init switches
        // nothing back on.
        EXPECT_FALSE(who->voiceSituations[v.situation].enabled);
    }
    // The capsule is the subclass's and survives a new life.
    EXPECT_EQ(1.0f, who->getCapsuleRadius());
    EXPECT_EQ(5.0f, who->getCapsuleHeight());
    // A fresh character starts with the capsule and contact timer defined.
    CCharacter plain;
    // This character is never set up or given an init call here, so the values come from
    // construction alone.
    EXPECT_EQ(0.0f, plain.getCapsuleRadius());
    EXPECT_EQ(0.0f, plain.getCapsuleHeight());
    EXPECT_EQ(0.0f, plain.contactTimer);
    EXPECT_FALSE(plain.contactTimerRunning);
    delete who;
}

TEST_F(CharacterLifecycle, TheVariantNameChoosesALookOrFailsWithTheFilesName)
{
    loadInfo("crowd", {"alto", "bass", "tenor"});
    loadInfo("nobody", {});
    // Index 0 is "crowd", the first info loaded, with look0 to look2. The callback below sets up a
    // fresh character for each file and variant name the shared cases ask for, and reports the
    // result, the chosen variant and the error.
    checkVariantChoices(CCharacterInfoManager::infoList[0], "nobody",
                        [&](const char* file, const char* variant, const CCharacterInfoVariant** chosen,
                            std::string* error) {
                            CTestCharacter* who = make(1, kCharacterNoHeight);
                            who->charInfoFilename = file;
                            who->charInfoVariantName = variant;
                            const bool ok = setUp(who);
                            *chosen = who->variant;
                            *error = lastError;
                            // The variant pointer and the error text are taken before this delete.
                            // The caller looks at them afterwards, when the character is gone.
                            delete who;
                            return ok;
                        });
    // A missing info fails with the manager's error.
    CTestCharacter* lost = make(1, kCharacterNoHeight);
    lost->charInfoFilename = "missing_info";
    EXPECT_FALSE(setUp(lost));
    EXPECT_FALSE(lastError.empty());
    delete lost;
}

TEST_F(CharacterLifecycle, VoicesOfEnabledSituationsAndFootstepsAreCachedUnlessTheVoiceIsNone)
{
    loadInfo("guards", {"guard", "None"});
    CTestCharacter* guard = make(1, kCharacterNoHeight);
    guard->charInfoFilename = "guards";
    guard->charInfoVariantName = "look0";
    // Situation 17 is left out on purpose as the counterpart: its sound id must stay 0 below.
    guard->enabledSituations = {0, 1, 21};
    ASSERT_TRUE(setUp(guard)) << lastError;
    EXPECT_EQ(0u, guard->voiceSounds[0].getId());  // situation 0 is never cached
    // The sound name is put together from the variant's voice and the situation's name: voice
    // guard and situation 1 give character/guard/ambient.
    EXPECT_EQ(soundId("character/guard/ambient"), guard->voiceSounds[1].getId());
    EXPECT_EQ(soundId("character/guard/die"), guard->voiceSounds[21].getId());
    EXPECT_EQ(0u, guard->voiceSounds[17].getId());
    // The first two ground types and the last one, to cover both ends of the array. Footsteps need
    // no enabled situation.
    for (int g : {0, 1, kGroundTypeCount - 1})
        EXPECT_EQ(soundId(std::string("character/guard/footstep/footstep_") + getGroundTypeCode(g)),
                  guard->footstepSounds[g].getId())
            << g;
    delete guard;

    CTestCharacter* mute = make(1, kCharacterNoHeight);
    mute->charInfoFilename = "guards";
    // look1 has the voice "None". Although situation 1 is enabled, neither its voice sound nor the
    // footsteps are cached.
    mute->charInfoVariantName = "look1";
    mute->enabledSituations = {1};
    ASSERT_TRUE(setUp(mute)) << lastError;
    EXPECT_EQ(0u, mute->voiceSounds[1].getId());
    EXPECT_EQ(0u, mute->footstepSounds[0].getId());
    delete mute;

    // Without a character info there is no voice to build names from, so the enabled situation
    // stays uncached and the footstep base name is "none".
    CTestCharacter* plain = make(1, kCharacterNoHeight);
    plain->enabledSituations = {1};
    ASSERT_TRUE(setUp(plain)) << lastError;
    EXPECT_EQ(0u, plain->voiceSounds[1].getId());
    EXPECT_STREQ("none", plain->getFootstepBaseName());
    delete plain;

    // Numbers without a name, such as 8 and 20 between named ones, and the negative -1 all give
    // the same fallback text instead of a null pointer.
    const struct {
        int situation;
        const char* name;
    } names[] = {{0, "unknownSituation"}, {2, "ambient_loop"}, {8, "unknownSituation"}, {12, "help_response"},
                 {18, "hurt_ally"},       {20, "unknownSituation"}, {22, "unknownSituation"}, {-1, "unknownSituation"}};
    CCharacter speaker;
    for (const auto& n : names)
        EXPECT_STREQ(n.name, speaker.getVoiceSituationName(n.situation)) << n.situation;
}

TEST_F(CharacterLifecycle, OnlyTheHeroKeepsASavedState)
{
    CTestCharacter* extra = make(1, kCharacterNoHeight);
    ASSERT_TRUE(setUp(extra)) << lastError;
    EXPECT_EQ(0, extra->getSaveStateSize());
    uint8_t bytes[1024];
    // A known fill pattern: if saveState wrote anything for a character that is not a hero, the
    // first byte would no longer be 0xAB.
    std::memset(bytes, 0xAB, sizeof bytes);
    {
        COutStreamMemory out(bytes, int(sizeof bytes));
        extra->saveState(out);
    }
    EXPECT_EQ(0xAB, bytes[0]);
    // A stream of length zero. Loading still succeeds, because a character that is not a hero
    // reads nothing.
    CInStreamMemory empty(bytes, 0);
    FastString error;
    EXPECT_TRUE(extra->loadState(empty, error));

    CTestCharacter* hero = make(1, kCharacterNoHeight);
    ASSERT_TRUE(setUp(hero)) << lastError;
    ASSERT_TRUE(game->setHero(hero, 0));
    // Asked for after setHero, since the size is 0 until the character is a hero. It then equals a
    // plain CActor's size, so CCharacter adds no bytes of its own.
    const int size = hero->getSaveStateSize();
    EXPECT_EQ(CActor().getSaveStateSize(), size);
    ASSERT_LE(size, int(sizeof bytes));
    hero->warpToEulerAngles(CVector(3, 4, 5), CEulerAngles(0, 0, 0));
    {
        // The stream is limited to exactly the announced size, so the record has to fit in what
        // getSaveStateSize promised.
        COutStreamMemory out(bytes, size);
        hero->saveState(out);
    }
    // Moves the hero away from the saved place, so that finding (3, 4, 5) again can come from
    // loadState alone.
    hero->warpToEulerAngles(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    CInStreamMemory in(bytes, size);
    EXPECT_TRUE(hero->loadState(in, error)) << static_cast<const char*>(error);
    EXPECT_EQ(CVector(3, 4, 5), asActorBase(hero)->pos);

    // A hero's record cut short is a failed load, with the field it stopped in.
    const struct {
        // Length the record is cut to. With 0 bytes the first field, ct, fails; with 4 bytes ct is
        // complete and p fails. With one byte missing at the end just the start of the message is
        // checked, as the empty field name marks.
        int bytes;
        const char* field;
    } cuts[] = {{0, "ct"}, {4, "p"}, {size - 1, ""}};
    const std::string reading = "CActorBase::loadState - error reading ";
    for (const auto& cut : cuts) {
        CInStreamMemory shortRecord(bytes, cut.bytes);
        // Cleared so that a message left from the previous cut cannot satisfy this one.
        error = "";
        EXPECT_FALSE(hero->loadState(shortRecord, error)) << cut.bytes;
        const std::string said = static_cast<const char*>(error);
        EXPECT_EQ(reading, said.substr(0, reading.size())) << cut.bytes;
        if (cut.field[0]) {
            EXPECT_EQ(reading + cut.field, said) << cut.bytes;
        }
    }
    delete hero;
    EXPECT_EQ(0, gHeroCount);  // the hero list forgets a deleted hero
    delete extra;
}

TEST_F(CharacterLifecycle, TheVariantNameIsReadAndWrittenAsPropertyText)
{
    // The program's start-up gives the model and event properties their
    // text forms.
    installModelInstanceServices();
    installEntityTextForms();
    CTestCharacter* who = make(1, kCharacterNoHeight);
    const char text[] = "look2";
    CInStreamMemory in(text, int(sizeof text - 1));
    FastString error;
    // The property name is given in capitals but written out below in mixed case, so the lookup
    // must ignore case. The stream length leaves out the terminating zero of the text.
    ASSERT_TRUE(who->readPropertyText("CHARINFOVARIANTNAME", in, error)) << static_cast<const char*>(error);
    EXPECT_STREQ("look2", who->charInfoVariantName);
    // Zero-filled, and the stream is given one byte less than the array, so the text is always
    // terminated when it is turned into a string.
    char out[8192] = {};
    {
        COutStreamMemory stream(out, int(sizeof out) - 1);
        CWriter writer(stream);
        ASSERT_TRUE(who->writeText(writer, error)) << static_cast<const char*>(error);
    }
    const std::string written(out);
    EXPECT_NE(std::string::npos, written.find("charInfoVariantName = look2")) << written;
    // The search is case-sensitive, so "name = " does not match inside "charInfoVariantName = ".
    // If it were missing altogether, find would return npos and the check would fail.
    EXPECT_LT(written.find("name = "), written.find("charInfoVariantName"));
    delete who;
}

TEST_F(CharacterLifecycle, TheCharacterOwnsItsAiControllerAndStartsItIdle)
{
    char reason[kVeskoErrorBufferSize] = {};
    // Used both as the export's signature and as the event's data, so that the two match when
    // setup binds the event.
    const char* const kInit = "void Test_aiInit(@CCharacter character)";
    ASSERT_NE(nullptr, VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Native, kInit,
                                                      int(ptrToWord(reinterpret_cast<void*>(&recordAiInit))), reason))
        << reason;
    CTestCharacter* who = make(1, kCharacterNoHeight);
    CCountedController* controller = new CCountedController(who);
    // Ownership passes to the character here. The local pointer stays usable until the controller
    // is replaced further down.
    who->setAiController(controller);
    who->aiInitEvent.setData(kInit);
    ASSERT_TRUE(setUp(who)) << lastError;
    EXPECT_STREQ("CCharacter::setup", controller->getIdleReason());
    // Setup must fire the init event exactly once. This is an ASSERT because the next line reads
    // element 0.
    ASSERT_EQ(1u, gAiInitCalls.size());
    EXPECT_EQ(who, gAiInitCalls[0]);
    // Replacing the controller deletes the old one; the character deletes
    // the last.
    who->setAiController(new CCountedController(who));
    EXPECT_EQ(1, gControllersDeleted);
    delete who;
    EXPECT_EQ(2, gControllersDeleted);

    // An event that no program exports fails the set-up.
    CTestCharacter* deaf = make(1, kCharacterNoHeight);
    // Late binding is off in this fixture, so setup has to resolve the function at once; the error
    // must name the one it could not find.
    deaf->deathEvent.setData("void Nobody_onDeath(@CCharacter character)");
    EXPECT_FALSE(setUp(deaf));
    EXPECT_NE(std::string::npos, lastError.find("Nobody_onDeath")) << lastError;
    delete deaf;
}

TEST_F(CharacterLifecycle, StoppingEndsTheTalkAndRestoresTheProcessRadius)
{
    CTestCharacter* who = make(1, kCharacterNoHeight);
    ASSERT_TRUE(setUp(who)) << lastError;
    // Differs from the 250 expected below, so the check shows that stopping sets the radius back
    // to its default and does not just leave it alone.
    asActorBase(who)->processRadius = 40;
    who->talkTime = 3;
    who->stopProcessing(eStopProcessingReason_Disabled);
    EXPECT_EQ(0.0f, who->talkTime);
    EXPECT_EQ(250.0f, asActorBase(who)->processRadius);
    EXPECT_FALSE(who->talkingSound.isActive());
    delete who;
}

}  // namespace
