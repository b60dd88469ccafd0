// Level cinematics: the cinematic's block of the level file, its events'
// set-up, start, skip and frame step, and the event base class.
#include "engine/anim/cinemat.h"

#include <cstdio>
#include <cstring>

#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/reader.h"
#include "engine/game/gamebase.h"
#include "engine/game/gamebase_video_systems.h"
#include "engine/game/level_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/game/memreport.h"
#include "engine/script/event_command.h"
#include "engine/script/vesko_vm.h"

namespace {

// Builds timed events from level text and plays them against a clock. readText creates the events
// by class name through the registry and puts them into slots sized by the announced count; setup
// then lets them refuse the level. begin rewinds the clock and gives each slot a state, and
// process moves those states on once a frame. The states array is what ties the calls together:
// resizing the events empties it, so a cinematic with events does not step until begin has run.
// The install function exposes all this to the game through hooks.
CEntityClassTypeRegistry theCinematEventRegistry(kCinematEventRegistryCapacity);

const char* const kPropertiesBlock = "properties";

// Cuts the text to size - 1 characters and ends it with a zero; a null text gives an empty string.
void copyText(char* destination, int size, const char* text)
{
    std::snprintf(destination, size_t(size), "%s", text ? text : "");
}

}  // namespace

// The address is a constant, so this pointer is set before static constructors run, even if the
// registry itself is not constructed by then.
CEntityClassTypeRegistry* gCinematEventRegistry = &theCinematEventRegistry;

// ---- CCinematEventBase ------------------------------------------------------

int32_t CCinematEventBase::fileVersion = 1;
int32_t CCinematEventBase::s_NextCinematEventID = 0;
// No factory is given: execute is pure virtual, so an object of this class alone cannot be made.
CEntityClassType CCinematEventBase::registryEntry("CCinematEventBase", nullptr, &CCinematEventBase::fileVersion, 1,
                                                  &CEntity::registryEntry,
                                                  static_cast<int32_t>(sizeof(CCinematEventBase)), nullptr);

// timeOffset is not among the properties added in initClass, so it stays 0 unless code sets it.
CCinematEventBase::CCinematEventBase() : startTime(0), duration(0), timeOffset(0)
{
    // One counter serves all events, giving CE0, CE1 and so on. The name is also a property, so
    // the level's text can replace it.
    std::snprintf(eventName, sizeof eventName, "CE%d", int(s_NextCinematEventID++));
}

CCinematEventBase::~CCinematEventBase() {}

// A null registry skips just the registration; the properties and the script export are still set
// up.
void CCinematEventBase::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass(registryEntry.name, "CEntity", -1);
    CEntityClassType& t = registryEntry;
    // A property reaches its member by byte offset and size, so a change to the member's type or
    // length has to be matched here.
    t.add(P::eDataType_CString, "Event Name", "eventName", ENTITY_MEMBER_OFFSET(CCinematEventBase, eventName), true,
          kCinematEventNameSize);
    t.add(P::eDataType_Float, "startTime", "startTime", ENTITY_MEMBER_OFFSET(CCinematEventBase, startTime), true, 4);
    t.add(P::eDataType_Float, "duration", "duration", ENTITY_MEMBER_OFFSET(CCinematEventBase, duration), true, 4);
}

// ---- CCinemat ---------------------------------------------------------------

CCinemat::CCinemat() : time(0), setupFailed(false), duration(0), skipped(false)
{
    name[0] = 0;
    skipSubroutine[0] = 0;
}

CCinemat::~CCinemat()
{
    freeMemory();
}

void CCinemat::setName(const char* text)
{
    copyText(name, sizeof name, text);
}

CCinematEventBase* CCinemat::getEvent(int index) const
{
    return (index >= 0 && index < events.n()) ? events[index] : nullptr;
}

// Deletes the events held before making the new slots, as the array owns them. The states go too,
// so a cinematic that was playing needs a new begin.
void CCinemat::resizeEvents(int count)
{
    for (int i = 0; i < events.n(); ++i)
        delete events[i];
    events.n(0);
    events.n(count);
    // Null marks an empty slot for the loops over the events, and lets the next resize delete it
    // without harm.
    for (int i = 0; i < count; ++i)
        events[i] = nullptr;
    states.n(0);
}

// Handles one tag of the properties block. Two of the known tags are read past and their values
// dropped, so that files carrying them still load; an unknown tag fails the read.
bool CCinemat::readProperty(CReader& reader, const String& tag, String& error)
{
    if (tag == "previewSetupSubroutine")
        return reader.skip(error);
    if (tag == "skipSubroutine")
        return reader.read_cstring(tag, skipSubroutine, kCinematSkipSubroutineSize - 1, error);
    if (tag == "autoComputeDurationBasedOnLastEvent") {
        // Parsed rather than skipped, so a malformed value still fails although a good one is not
        // used.
        bool ignored = false;
        return reader.read_bool(tag, &ignored, error);
    }
    if (tag == "duration")
        return reader.read_float(tag, &duration, error, false);
    // Has to come before the event blocks: until then there are no slots to put them in, and a
    // later count would delete the events already read.
    if (tag == "numEvents") {
        int count = -1;
        if (!reader.read_int(tag, &count, error))
            return false;
        // A count from the file sizes an array: refuse what no level holds.
        if (count < 0 || count > kMaxCinematEvents) {
            error.printf("Bad event count %d (at most %d)", count, kMaxCinematEvents);
            return false;
        }
        resizeEvents(count);
        return true;
    }
    error = "Unknown Cinemat Property";
    return false;
}

bool CCinemat::checkEventClassName(const char* tag, String& error)
{
    const int length = int(std::strlen(tag));
    if (length <= kCinematEventClassNameLength)
        return true;
    FastString sofar;
    // printf overwrites error, so its old text is copied out first to be appended to the new
    // message. A name of 64 characters has passed above; one of 65 ends up here.
    sofar = error;
    error.printf("Event class name length (%.256s) too long expected %d found %d characters. %.1024s", tag,
                 kCinematEventClassNameLength, length, (const char*)sofar);
    return false;
}

// Opens the block, creates the event its tag names, lets the event read its own content and closes
// the block. nextSlot moves on by one for each event created, so slots follow file order.
bool CCinemat::readEventBlock(CReader& reader, const String& tag, int& nextSlot, String& error)
{
    FastString readError;
    if (!reader.beginBlock(tag, readError)) {
        error.printf("Failed to start block (%.256s). %.1024s", (const char*)tag, (const char*)readError);
        return false;
    }
    if (!checkEventClassName(tag, error))
        return false;
    // More event blocks than "numEvents" announced have no slot to go to.
    if (nextSlot >= events.n()) {
        error.printf("Event block (%.256s) beyond the %d events announced", (const char*)tag, events.n());
        return false;
    }
    CEntity* entity = gCinematEventRegistry->createByClassName(tag, error);
    if (!entity)
        return false;
    // The registry holds only event classes.
    CCinematEventBase* event = static_cast<CCinematEventBase*>(entity);
    // Stored before its text is read, so that an event whose text fails already belongs to the
    // cinematic and is freed with it.
    events[nextSlot++] = event;
    if (!event->readText(reader, error))
        return false;
    if (!reader.endBlock(readError)) {
        error.printf("Failed at end block (%.256s). %.1024s", (const char*)tag, (const char*)readError);
        return false;
    }
    return true;
}

// Looks at the next tag without taking it and chooses by its kind and by whether the properties
// block is open. Properties count just inside that block; block starts other than its own are
// taken as events.
bool CCinemat::readText(CReader& reader, String& error)
{
    bool inProperties = false;
    int nextSlot = 0;
    for (;;) {
        FastString tag;
        FastString peekError;
        const int kind = reader.peek(tag, peekError);
        if (kind == CReader::eTagKind_Property) {
            if (!inProperties) {
                error = "Unknown Cinemat Property";
                return false;
            }
            if (!readProperty(reader, tag, error))
                return false;
        } else if (kind == CReader::eTagKind_BlockStart && !inProperties && tag == kPropertiesBlock) {
            FastString readError;
            if (!reader.beginBlock(tag, readError)) {
                error.printf("Failed to start block (%.256s). %.1024s", (const char*)tag, (const char*)readError);
                return false;
            }
            inProperties = true;
        } else if (kind == CReader::eTagKind_BlockStart) {
            if (!readEventBlock(reader, tag, nextSlot, error))
                return false;
        } else if (kind == CReader::eTagKind_BlockEnd && inProperties) {
            FastString readError;
            if (!reader.endBlock(readError)) {
                error.printf("Failed at end block (%.256s). %.1024s", (const char*)tag, (const char*)readError);
                return false;
            }
            inProperties = false;
        } else if (kind == CReader::eTagKind_BlockEnd && tag == name) {
            // The end tag is known by the cinematic's name, so setName has to come before
            // readText. The tag is left unread for the caller that opened the block.
            return true;
        } else if (kind == CReader::eTagKind_End) {
            // Running out of data counts as a good end, so no old message may stay in error.
            error = "";
            return true;
        } else {
            if (kind == CReader::eTagKind_BlockEnd)
                error.printf("Unexpected end of block (%.256s)", (const char*)tag);
            else
                error = peekError;
            return false;
        }
    }
}

// Stops at the first event that refuses, so the later ones are not set up. The message names the
// cinematic, not the event.
bool CCinemat::setup(String& error, CStrList& warnings)
{
    for (int i = 0; i < events.n(); ++i) {
        if (events[i] && !events[i]->setup(this, i)) {
            error.printf("Error setting up cinemat %s", name);
            return false;
        }
    }
    return true;
}

// State 0 is what process takes for not yet started. startup is called on all events here,
// whatever their start time, so slow preparation is done before the first frame.
bool CCinemat::begin(String& error)
{
    time = 0;
    skipped = false;
    states.n(events.n());
    for (int i = 0; i < events.n(); ++i)
        states[i] = 0;
    for (int i = 0; i < events.n(); ++i)
        if (events[i])
            events[i]->startup();
    return true;
}

// Events are told of the skip whether they are waiting, running or finished, so an override has to
// cope with not having been executed.
bool CCinemat::onSkip(String& error)
{
    for (int i = 0; i < events.n(); ++i)
        if (events[i])
            events[i]->onSkip();
    time = 0;
    skipped = true;
    // Nothing more runs once skipped.
    for (int i = 0; i < states.n(); ++i)
        states[i] = eCinematEvent_Finished;
    // Called after the events have cleaned up, so what the subroutine sets is not undone by them.
    CEventCommand command("void skipCinemat()", 0);
    command.setData(skipSubroutine);
    command.call(nullptr, 0, &error);
    return true;
}

bool CCinemat::process(float dt)
{
    // Only a begun cinematic has a state per slot.
    if (states.n() != events.n())
        return false;
    // The frame runs at the clock's time; the clock then moves on, so
    // events starting at 0 run on the first frame.
    bool running = false;
    // An event with startTime 1 and frames of 0.4 seconds sees the clock at 0, 0.4, 0.8 and 1.2.
    // It waits for three frames, executes on the fourth and is first processed on the fifth, with
    // a time of 0.6.
    for (int i = 0; i < events.n(); ++i) {
        CCinematEventBase* event = events[i];
        if (!event || states[i] == eCinematEvent_Finished)
            continue;
        if (states[i] == 0) {
            if (time < event->startTime) {
                running = true;
                continue;
            }
            event->preExecute();
            // execute must not return 0, or the event would be started again on the next frame.
            states[i] = int8_t(event->execute());
        } else {
            states[i] = int8_t(event->process(time - event->startTime));
        }
        // Busy counts like Running, so an event past its time can still keep the cinematic going.
        if (states[i] != eCinematEvent_Finished)
            running = true;
    }
    time += dt;
    return running;
}

// Leaves an empty cinematic. The name is gone as well, so it has to be set again before another
// readText.
void CCinemat::freeMemory()
{
    name[0] = 0;
    skipSubroutine[0] = 0;
    duration = 0;
    resizeEvents(0);
    time = 0;
}

// Adds up what the events report; the cinematic itself and its arrays are not counted.
int CCinemat::getMemoryUsageReport(COutStream&, bool)
{
    int bytes = 0;
    for (int i = 0; i < events.n(); ++i)
        if (events[i])
            bytes += events[i]->getMemorySizeInBytes();
    return bytes;
}

// ---- The game's cinematics ----------------------------------------------------

void processLevelCinemats(float dt)
{
    if (!gGameBase)
        return;
    // The count is asked for on each pass, so a list that shrinks during a step is still indexed
    // within range. The result of process is dropped: a cinematic that has finished is not ended
    // here.
    for (int i = 0; i < gGameBase->getActiveCinematCount(); ++i)
        if (CCinemat* cinemat = gGameBase->getActiveCinemat(i))
            cinemat->process(dt);
}

// The lambdas capture nothing and work on the cinematic handed to them. A hook added here also
// needs its line in uninstallLevelCinemats.
void installLevelCinemats()
{
    gLevelSystems.createCinemat = [](const char* name) {
        CCinemat* cinemat = new CCinemat;
        if (cinemat)
            cinemat->setName(name);
        return cinemat;
    };
    gLevelSystems.getCinematName = [](const CCinemat* cinemat) { return cinemat->getName(); };
    gLevelSystems.readCinematText = [](CCinemat* cinemat, CReader& reader, String& error) {
        return cinemat->readText(reader, error);
    };
    gLevelSystems.destroyCinemat = [](CCinemat* cinemat) {
        cinemat->freeMemory();
        delete cinemat;
    };
    gLevelSystems.readCinematEventVersions = [](CReader& reader, String& error) {
        return gCinematEventRegistry->readClassTypeVersions(reader, error);
    };
    gLevelPrepSystems.setupCinemat = [](CCinemat* cinemat, String& error, CStrList& warnings) {
        return cinemat->setup(error, warnings);
    };
    gLevelPrepSystems.setCinematFailed = [](CCinemat* cinemat) { cinemat->setupFailed = true; };
    gGameVideoSystems.beginCinemat = [](CCinemat* cinemat, String& error) { return cinemat->begin(error); };
    gGameVideoSystems.endCinemat = [](CCinemat* cinemat, String& error) { return cinemat->end(error); };
    gGameVideoSystems.skipCinemat = [](CCinemat* cinemat, String& message) { cinemat->onSkip(message); };
    gGameVideoSystems.isCinematFailed = [](const CCinemat* cinemat) { return cinemat->setupFailed; };
    // A cinematic can be skipped once per start; it offers the skip while
    // its duration is above 0.
    gGameVideoSystems.isCinematSkippable = [](const CCinemat* cinemat) { return !cinemat->skipped; };
    gGameVideoSystems.getCinematSkipTime = [](const CCinemat* cinemat) { return cinemat->duration; };
    gMemoryReportHooks.cinemat = [](CCinemat* cinemat, COutStream& stream, bool detailed) {
        return cinemat->getMemoryUsageReport(stream, detailed);
    };
}

// Clears the hooks in the reverse order of their setting. destroyCinemat goes with them, so
// cinematics that are freed through it have to be gone before this call.
void uninstallLevelCinemats()
{
    gMemoryReportHooks.cinemat = nullptr;
    gGameVideoSystems.getCinematSkipTime = nullptr;
    gGameVideoSystems.isCinematSkippable = nullptr;
    gGameVideoSystems.isCinematFailed = nullptr;
    gGameVideoSystems.skipCinemat = nullptr;
    gGameVideoSystems.endCinemat = nullptr;
    gGameVideoSystems.beginCinemat = nullptr;
    gLevelPrepSystems.setCinematFailed = nullptr;
    gLevelPrepSystems.setupCinemat = nullptr;
    gLevelSystems.readCinematEventVersions = nullptr;
    gLevelSystems.destroyCinemat = nullptr;
    gLevelSystems.readCinematText = nullptr;
    gLevelSystems.getCinematName = nullptr;
    gLevelSystems.createCinemat = nullptr;
}
