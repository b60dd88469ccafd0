// The dialog entry class as scripts see it: "CDialogDatabaseEntry" with its
// tag and text strings and its two duration methods. Entries come from the
// programs' dialog databases (exported as globals) and from findDBEntry.
#include "engine/core/textdb.h"
#include "engine/script/script_globals.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

#include <cstddef>

namespace {

static_assert(sizeof(CDialogDatabaseEntry) % 4 == 0, "script class sizes are whole cells");

// Frame of both methods: the float result, then the object.
const CDialogDatabaseEntry* entryOf(void* frame, const char* method)
{
    return veskoFrameObjectOrReport<const CDialogDatabaseEntry>(frame, 4, "CDialogDatabaseEntry", method);
}

void CDialogDatabaseEntry_getDuration_proxy(void* frame)
{
    if (const CDialogDatabaseEntry* entry = entryOf(frame, "getDuration"))
        setVeskoFrameFloat(frame, 0, entry->getDuration());
}

void CDialogDatabaseEntry_estimateDurationBasedOnText_proxy(void* frame)
{
    if (const CDialogDatabaseEntry* entry = entryOf(frame, "estimateDurationBasedOnText"))
        setVeskoFrameFloat(frame, 0, entry->estimateDurationBasedOnText());
}

}  // namespace

void initDialogDatabaseEntryClass()
{
    const char* const kClass = "CDialogDatabaseEntry";
    VeskoVirtualMachine::exportClass(kClass, nullptr, static_cast<int>(sizeof(CDialogDatabaseEntry)));
    VeskoVirtualMachine::exportMemberVariable(kClass, "string tag", offsetof(CDialogDatabaseEntry, tag));
    VeskoVirtualMachine::exportMemberVariable(kClass, "string text", offsetof(CDialogDatabaseEntry, text));
    VeskoVirtualMachine::exportNativeFunction(kClass, "float getDuration()", CDialogDatabaseEntry_getDuration_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClass, "float estimateDurationBasedOnText()",
                                              CDialogDatabaseEntry_estimateDurationBasedOnText_proxy);
}
