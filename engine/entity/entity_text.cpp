// Property text of entities: reading and writing the reflected properties
// by tag, and copying an entity's settings through its text.
#include "engine/entity/entity.h"
#include "engine/entity/entity_text.h"
#include "engine/entity/hactor_text.h"
#include "engine/core/text_depot.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/reader.h"
#include "engine/file/rwvalues.h"
#include "engine/file/writer.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/script/event_command.h"

namespace {

// Reported when a property's type has neither a case of its own in the switches below nor an owned
// text form.
const char* const kUnhandledType = "Some one forgot to handle one of the new types. Please report!";

// The text form that serves a property type owned above the framework
// (both texture types share one); eTextValue_Count for none.
ETextValueType ownedValueType(int dataType)
{
    switch (dataType) {
    case CEntityProperty::eDataType_CModelInstance:
        return eTextValue_CModelInstance;
    case CEntityProperty::eDataType_CDFMInstance:
        return eTextValue_CDFMInstance;
    case CEntityProperty::eDataType_Texture:
    case CEntityProperty::eDataType_Texture2:
        return eTextValue_textureStruct;
    case CEntityProperty::eDataType_CKeyFramedARGB:
        return eTextValue_CKeyFramedARGB;
    default:
        return eTextValue_Count;
    }
}

// Properties that have no text form: network state, remote calls, markers
// and groups, absolute addresses.
bool hasTextForm(int dataType)
{
    switch (dataType) {
    case CEntityProperty::eDataType_NetworkData:
    case CEntityProperty::eDataType_NetworkData2:
    case CEntityProperty::eDataType_RPC:
    case CEntityProperty::eDataType_NetworkData3:
        return false;
    default:
        // Types up to CTextDepotTag (20) pass, and 21 to 26 do not. Unset (-1) passes as well, so
        // a property whose type was never set makes writeText fail with kUnhandledType instead of
        // being dropped silently.
        return dataType < CEntityProperty::eDataType_Marker;
    }
}

// A property of a type owned above the framework, through its installed
// text form; a type nobody serves is a programming error.
bool readOwnedValue(const CEntityProperty& p, CInStream& in, void* member, String& error)
{
    const ETextValueType type = ownedValueType(p.dataType);
    if (type == eTextValue_Count) {
        error = kUnhandledType;
        return false;
    }
    // The member's address is handed on untyped, so the installed form must expect exactly the
    // type that ownedValueType stands for.
    return readTextValue(type, in, member, error);
}

bool writeOwnedValue(const CEntityProperty& p, COutStream& out, const void* member, String& error)
{
    const ETextValueType type = ownedValueType(p.dataType);
    if (type == eTextValue_Count) {
        error = kUnhandledType;
        return false;
    }
    return writeTextValue(type, out, member, error);
}

bool readEvent(CInStream& in, CEventBase* event, String& error)
{
    FastString text;
    // The text is read in full before the event is touched, so a failed read leaves the event as
    // it was.
    if (!CRWBase::readText_String(in, &text, error)) return false;
    event->setData(text);
    return true;
}

// The framework's own text forms, as the foundation's reader and writer
// reach them.
bool readHActorValue(CInStream& in, void* value, String& error)
{
    return readText_HActor(in, static_cast<CEntityHandle<CActor>*>(value), error);
}

bool writeHActorValue(COutStream& out, const void* value, String& error)
{
    return writeText_HActor(out, static_cast<const CEntityHandle<CActor>*>(value), error);
}

bool readEventValue(CInStream& in, void* value, String& error)
{
    // The untyped pointer is taken straight as a CEventBase, so that base must lie at the very
    // start of commands and conditions alike. writeEventValue relies on the same layout.
    return readEvent(in, static_cast<CEventBase*>(value), error);
}

bool writeEventValue(COutStream& out, const void* value, String& error)
{
    return CRWBase::writeText_String(out, &static_cast<const CEventBase*>(value)->getCallText(), error);
}

}  // namespace

// Commands and conditions share one pair of functions, since both are stored as their call text.
void installEntityTextForms()
{
    setTextValueForm(eTextValue_HActor, readHActorValue, writeHActorValue);
    setTextValueForm(eTextValue_CEventCommand, readEventValue, writeEventValue);
    setTextValueForm(eTextValue_CEventCondition, readEventValue, writeEventValue);
}

void uninstallEntityTextForms()
{
    setTextValueForm(eTextValue_CEventCondition, nullptr, nullptr);
    setTextValueForm(eTextValue_CEventCommand, nullptr, nullptr);
    setTextValueForm(eTextValue_HActor, nullptr, nullptr);
}

// Reads items until the enclosing block or the input ends. peek only looks, so each branch has to
// consume its item or the loop would meet it again.
bool CEntity::readText(CReader& reader, String& error)
{
    for (;;) {
        FastString tag;
        FastString peekError;
        const int kind = reader.peek(tag, peekError);
        // The block's end is left unread; closing the block is up to the caller, as copyProperties
        // does with endBlock.
        if (kind == CReader::eTagKind_End || kind == CReader::eTagKind_BlockEnd) return true;
        if (kind == CReader::eTagKind_Property) {
            CInStream* value = reader.beginProperty(error);
            if (!value) {
                // This replaces whatever reason beginProperty put into error.
                error.printf("Failed to read property with tag (%s).", (const char*)tag);
                return false;
            }
            const bool ok = readPropertyText(tag, *value, error);
            // The property is closed even after a failure, so that the
            // caller's endBlock can still skip the rest of the block.
            FastString closeError;
            // After a failed read, the close reports into closeError, so the first reason stays in
            // error; after a good read, a failed close is itself the reason to report.
            const bool closed = reader.endProperty(ok ? error : closeError);
            if (!ok || !closed) return false;
        } else if (kind == CReader::eTagKind_BlockStart) {
            if (!readBlockText(tag, reader, error)) return false;
        } else {
            error = "Unknown data in middle of actor definition";
            return false;
        }
    }
}

// Drops a nested block whole, so that readText carries on with the item after it.
bool CEntity::readBlockText(const char*, CReader& reader, String& error)
{
    return reader.skip(error);
}

bool CEntity::readPropertyText(const char* tag, CInStream& in, String& error)
{
    const CEntityProperty* p = getClassType()->findPropertyByKey(tag);
    // An unknown tag counts as success, so text naming a property this class lacks still loads;
    // readText closes the property, its value unused.
    if (!p) return true;
    // For markers and groups this is the all-ones address. Those types have no case below and end
    // in readOwnedValue, which refuses them before the address is used.
    void* member = p->getAs_void(this);
    switch (p->dataType) {
    case CEntityProperty::eDataType_Int:
        return CRWBase::readText_int(in, static_cast<int*>(member), error);
    case CEntityProperty::eDataType_Unsigned:
        return CRWBase::readText_unsigned(in, static_cast<unsigned int*>(member), error);
    case CEntityProperty::eDataType_Float:
        return CRWBase::readText_float(in, static_cast<float*>(member), error, false);
    case CEntityProperty::eDataType_Bool:
        return CRWBase::readText_bool(in, static_cast<bool*>(member), error);
    case CEntityProperty::eDataType_CString:
        // The array holds `size` bytes, the terminating zero included.
        if (p->size < 1) {
            error.printf("Property %s has no room for text", p->key);
            return false;
        }
        return CRWBase::readText_cstring(in, static_cast<char*>(member), p->size - 1, error);
    case CEntityProperty::eDataType_HActor:
        return readText_HActor(in, static_cast<CEntityHandle<CActor>*>(member), error);
    case CEntityProperty::eDataType_String:
        return CRWBase::readText_String(in, static_cast<String*>(member), error);
    case CEntityProperty::eDataType_CVector:
        return CRWBase::readText_CVector(in, static_cast<CVector*>(member), error);
    case CEntityProperty::eDataType_CEulerAngles:
        return CRWBase::readText_CEulerAngles(in, static_cast<CEulerAngles*>(member), error, false);
    case CEntityProperty::eDataType_CEventCommand:
        return readEvent(in, static_cast<CEventCommand*>(member), error);
    case CEntityProperty::eDataType_CEventCondition:
        return readEvent(in, static_cast<CEventCondition*>(member), error);
    case CEntityProperty::eDataType_CTextDepotTag:
        return CRWBase::readText_CTextDepotTag(in, static_cast<CTextDepotTag*>(member), error);
    default:
        // Models, textures and colour keys arrive here, as does any type without a case above,
        // which fails with kUnhandledType.
        return readOwnedValue(*p, in, member, error);
    }
}

// Counterpart of readPropertyText: a type's two cases must agree on the text form, or
// copyProperties and saved text would not read back. An unknown tag writes nothing and succeeds.
bool CEntity::writePropertyText(const char* tag, COutStream& out, String& error)
{
    const CEntityProperty* p = getClassType()->findPropertyByKey(tag);
    if (!p) return true;
    const void* member = p->getAs_void(this);
    switch (p->dataType) {
    case CEntityProperty::eDataType_Int:
        return CRWBase::writeText_int(out, static_cast<const int*>(member), error);
    case CEntityProperty::eDataType_Unsigned:
        return CRWBase::writeText_unsigned(out, static_cast<const unsigned int*>(member), error);
    case CEntityProperty::eDataType_Float:
        return CRWBase::writeText_float(out, static_cast<const float*>(member), error);
    case CEntityProperty::eDataType_Bool:
        return CRWBase::writeText_bool(out, static_cast<const bool*>(member), error);
    case CEntityProperty::eDataType_CString:
        // The array's size isn't passed on, so the text must have its terminating zero within the
        // array.
        return CRWBase::writeText_cstring(out, static_cast<const char*>(member), error);
    case CEntityProperty::eDataType_HActor:
        return writeText_HActor(out, static_cast<const CEntityHandle<CActor>*>(member), error);
    case CEntityProperty::eDataType_String:
        return CRWBase::writeText_String(out, static_cast<const String*>(member), error);
    case CEntityProperty::eDataType_CVector:
        return CRWBase::writeText_CVector(out, static_cast<const CVector*>(member), error);
    case CEntityProperty::eDataType_CEulerAngles:
        return CRWBase::writeText_CEulerAngles(out, static_cast<const CEulerAngles*>(member), error);
    case CEntityProperty::eDataType_CEventCommand:
    case CEntityProperty::eDataType_CEventCondition:
        return writeEventValue(out, member, error);
    case CEntityProperty::eDataType_CTextDepotTag:
        return CRWBase::writeText_CTextDepotTag(out, static_cast<const CTextDepotTag*>(member), error);
    default:
        return writeOwnedValue(*p, out, member, error);
    }
}

// Writes properties in the order of the class's list, without a surrounding block, which the
// caller opens and closes.
bool CEntity::writeText(CWriter& writer, String& error)
{
    const CEntityClassType* type = getClassType();
    for (int i = 0; i < type->propertyCount; ++i) {
        const CEntityProperty& p = type->properties[i];
        // Skipped before beginProperty, so that no empty property is left in the text.
        if (!hasTextForm(p.dataType) || p.hasFlag(CEntityProperty::eFlag_NoWrite)) continue;
        COutStream* out = writer.beginProperty(p.key, error);
        if (!out) return false;
        // The property is found again by its key, so keys must be unique within a class. A failure
        // here returns with the property still open in the writer, which copyProperties allows for
        // by closing the open levels.
        if (!writePropertyText(p.key, *out, error)) return false;
        if (!writer.endProperty(error)) return false;
    }
    return true;
}

// Copies settings by writing them to memory as text and reading that into the destination. What
// writeText leaves out, such as network state and eFlag_NoWrite properties, is not copied and
// stays as the destination has it.
bool CEntity::copyProperties(CEntity* destination)
{
    // The class must be exactly the same; a derived or base class is refused, so each tag written
    // is looked up in the same property list.
    if (!destination || destination->getClassType() != getClassType()) return false;
    // One name serves both writer and reader, since beginBlock is given it on each side.
    static const char* const kCopyBlock = "CopyEntity";
    FastString error;
    COutStreamMemory text;
    bool written;
    {
        // The inner scope ends the writer's life before the text is detached from the stream it
        // writes to.
        CWriter writer(text);
        written = writer.beginBlock(kCopyBlock, error) && writeText(writer, error) && writer.endBlock(error);
        // After a failure, close whatever is still open (a property counts as
        // a level) so that the writer can be dropped.
        FastString closeError;
        // The loop also stops when endBlock fails, or a level that cannot be closed would keep it
        // running forever.
        while (writer.getDepth() > 0 && writer.endBlock(closeError)) {
        }
    }
    // The destination has not been touched yet, so a failed write leaves it unchanged.
    if (!written) return false;
    CInStreamMemory in;
    text.detachToInStreamMemory(in);
    CReader reader(in);
    if (!reader.beginBlock(kCopyBlock, error)) return false;
    // Values go straight into the destination one by one, so a failure midway leaves those already
    // read in place.
    if (!destination->readText(reader, error)) return false;
    // Consumes the block end at which readText stopped.
    return reader.endBlock(error);
}
