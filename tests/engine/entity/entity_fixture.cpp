/*
 * Sets up a small family of entity classes for the tests and moves entity text in and out of
 * memory. Each class has a static record naming its parent, and its initClass copies the parent's
 * properties, appends its own and registers the record. That makes the order matter: a parent must
 * be initialised before its children, which registerTestEntityClasses takes care of. The records
 * and file versions are shared by all tests in the process. The two text helpers wrap an entity's
 * properties in an Entity block and pass on the first error.
 */
#include "tests/engine/entity/entity_fixture.h"

#include "engine/file/reader.h"
#include "engine/file/writer.h"

namespace entity_test {

// The version now in force, starting at 1. The record keeps a pointer to it, so the registry can
// change it.
int32_t CThing::fileVersion = 1;
// The null create function makes the class abstract: createByClassName refuses it.
CEntityClassType CThing::registryEntry("CThing", nullptr, &CThing::fileVersion, 1, &CEntity::registryEntry,
                                       sizeof(CThing), nullptr);
int32_t CProp::fileVersion = 1;
// The 3 is the latest file version, separate from the current one in fileVersion. The parent's
// properties are copied later, in initClass.
CEntityClassType CProp::registryEntry("CProp", &CProp::create, &CProp::fileVersion, 3, &CThing::registryEntry,
                                      sizeof(CProp), nullptr);
int32_t CSpinner::fileVersion = 1;
CEntityClassType CSpinner::registryEntry("CSpinner", &CSpinner::create, &CSpinner::fileVersion, 2,
                                         &CProp::registryEntry, sizeof(CSpinner), nullptr);
int32_t CTrigger::fileVersion = 1;
CEntityClassType CTrigger::registryEntry("CTrigger", &CTrigger::create, &CTrigger::fileVersion, 1,
                                         &CThing::registryEntry, sizeof(CTrigger), nullptr);
// There is no file version variable here, so the pointer is null.
CEntityClassType CNoMemory::registryEntry("CNoMemory", &CNoMemory::create, nullptr, 1, &CEntity::registryEntry,
                                          sizeof(CNoMemory), nullptr);

void CThing::initClass(CEntityClassTypeRegistry* registry)
{
    // Inheriting comes before adding, so that the parent's properties lead the list and keep the
    // same indexes in every derived class.
    registryEntry.inheritProperties();
    registryEntry.add(CEntityProperty::eDataType_Int, "Thing id", "thingId", ENTITY_MEMBER_OFFSET(CThing, thingId),
                      true, sizeof(int));
    registry->registerEntityClassType(&registryEntry);
}

CProp::CProp() : onHit("void onHit()", 0), canHit("bool canHit()", 4) {}

// The order of the add calls fixes the property indexes. The inherited thingId is 0, so basics
// gets 1, count 2, and marker, the last, 17.
void CProp::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    // Group markers have no field behind them, so they take offset 0 and aren't members. The group
    // runs up to basics-end and encloses count to label.
    t.add(P::eDataType_GroupStart, "Basics", "basics", 0, false, 0);
    t.add(P::eDataType_Int, "Count", "count", ENTITY_MEMBER_OFFSET(CProp, count), true, sizeof(int));
    t.add(P::eDataType_Unsigned, "Mask", "mask", ENTITY_MEMBER_OFFSET(CProp, mask), true, sizeof(unsigned));
    t.add(P::eDataType_Float, "Speed", "speed", ENTITY_MEMBER_OFFSET(CProp, speed), true, sizeof(float));
    t.add(P::eDataType_Bool, "Visible", "visible", ENTITY_MEMBER_OFFSET(CProp, visible), true, sizeof(bool));
    t.add(P::eDataType_CString, "Label", "label", ENTITY_MEMBER_OFFSET(CProp, label), true, sizeof(label));
    t.add(P::eDataType_GroupEnd, "", "basics-end", 0, false, 0);
    t.add(P::eDataType_String, "Model", "model", ENTITY_MEMBER_OFFSET(CProp, model), true, sizeof(DynamicString));
    t.add(P::eDataType_CVector, "Offset", "offset", ENTITY_MEMBER_OFFSET(CProp, offset), true, sizeof(CVector));
    t.add(P::eDataType_CEulerAngles, "Angles", "angles", ENTITY_MEMBER_OFFSET(CProp, angles), true,
          sizeof(CEulerAngles));
    t.add(P::eDataType_CEventCommand, "On hit", "onHit", ENTITY_MEMBER_OFFSET(CProp, onHit), true,
          sizeof(CEventCommand));
    t.add(P::eDataType_CEventCondition, "Can hit", "canHit", ENTITY_MEMBER_OFFSET(CProp, canHit), true,
          sizeof(CEventCondition));
    t.add(P::eDataType_CTextDepotTag, "Caption", "caption", ENTITY_MEMBER_OFFSET(CProp, caption), true,
          sizeof(CTextDepotTag));
    t.add(P::eDataType_HActor, "Target", "target", ENTITY_MEMBER_OFFSET(CProp, target), true,
          sizeof(CEntityHandle<CActor>));
    // add returns the new property, so the flag can be set on it directly. The member flag stays
    // set beside it.
    t.add(P::eDataType_Int, "Hidden", "hidden", ENTITY_MEMBER_OFFSET(CProp, hidden), true, sizeof(int))
        ->setFlag(P::eFlag_NoWrite, true);
    t.add(P::eDataType_NetworkData, "Net", "net", ENTITY_MEMBER_OFFSET(CProp, networkState), true, sizeof(int));
    t.add(P::eDataType_Marker, "Marker", "marker", 0, false, 0);
    registry->registerEntityClassType(&t);
}

void CSpinner::initClass(CEntityClassTypeRegistry* registry)
{
    // CProp must be initialised by now, or its properties would be absent from this list. With
    // CProp's 18 copied, spinRate gets index 18.
    registryEntry.inheritProperties();
    registryEntry.add(CEntityProperty::eDataType_Float, "Spin rate", "spinRate",
                      ENTITY_MEMBER_OFFSET(CSpinner, spinRate), true, sizeof(float));
    registry->registerEntityClassType(&registryEntry);
}

void CTrigger::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.inheritProperties();
    // CProp has a count too, but CTrigger descends from CThing, so the two keys never meet in one
    // list.
    registryEntry.add(CEntityProperty::eDataType_Int, "Count", "count", ENTITY_MEMBER_OFFSET(CTrigger, count), true,
                      sizeof(int));
    registry->registerEntityClassType(&registryEntry);
}

void registerTestEntityClasses()
{
    // The records are static and add appends to them, so initClass must not run over them a second
    // time. Every test can call this function first.
    static bool done = false;
    if (done) return;
    done = true;
    CEntity::initClass(gActorClassRegistry);
    CThing::initClass(gActorClassRegistry);
    CProp::initClass(gActorClassRegistry);
    CSpinner::initClass(gActorClassRegistry);
    CTrigger::initClass(gActorClassRegistry);
    // CNoMemory has no properties to set up, so its record is registered directly.
    gActorClassRegistry->registerEntityClassType(&CNoMemory::registryEntry);
}

// Reads property lines into the entity. The closing tag is put straight after the text, so the
// text should end with a line break. The first step that fails returns false and the later ones
// don't run.
bool readEntityText(CEntity& entity, const std::string& text, String& error)
{
    const std::string doc = "<Entity>\n" + text + "</Entity>\n";
    CInStreamMemory in(doc.data(), static_cast<int>(doc.size()));
    CReader reader(in);
    if (!reader.beginBlock("Entity", error)) return false;
    if (!entity.readText(reader, error)) return false;
    return reader.endBlock(error);
}

std::string writeEntityText(CEntity& entity, bool* ok, String& error)
{
    COutStreamMemory out;
    {
        // The chain stops at the first failure, whose message stays in error.
        CWriter writer(out);
        *ok = writer.beginBlock("Entity", error) && entity.writeText(writer, error) && writer.endBlock(error);
        DynamicString ignored;
        // After a failure blocks can still be open, and this closes them. Its errors go to a
        // separate string so the first message isn't overwritten, and it stops if a block can't be
        // closed, so it can't loop forever.
        while (writer.getDepth() > 0 && writer.endBlock(ignored)) {
        }
    }
    // Without a buffer there is nothing to copy, and a std::string must not be built from a null
    // pointer.
    if (!out.getBuffer()) return std::string();
    // The length is passed explicitly, so the buffer needs no terminating zero.
    return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.getLength());
}

}  // namespace entity_test
