// Script programs: the input is a program file, loaded (which links it and
// runs its initialisation function) and, when it exports "void main()",
// run once; every run stops after the machine's instruction budget.
#include "engine/file/qmstream_memory.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 65536)
        return 0;
    fuzzGuard([&] {
        if (!VeskoVirtualMachine::isInitialized())
            VeskoVirtualMachine::init();
        FastString message;
        VeskoProgram* program = VeskoVirtualMachine::createProgram("fz", nullptr, message);
        if (!program)
            return;
        CInStreamMemory stream(data, (int)size);
        if (program->loadFromStream(stream, message)) {
            const int slot = VeskoVirtualMachine::createThread("void main()", 64, program, message);
            if (slot >= 0) {
                VeskoVirtualMachine::processThreadSynchronously(slot, message);
                VeskoVirtualMachine::killThread(slot);
            }
        }
        VeskoVirtualMachine::killAllThreads();
        VeskoVirtualMachine::unloadProgramByName("fz");
    });
    return 0;
}
