// The game base's automation mode: the command parser, the log, entering
// and stopping the mode, and running the automation file command by
// command.
#include "engine/game/autorun.h"

#include "engine/core/heap.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/core/vartable.h"
#include "engine/file/qmstream_outfile.h"
#include "engine/game/devfiles.h"
#include "engine/game/gamebase.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/rezuv.h"
#include "engine/script/vesko_vm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Script functions live in the code space; a larger export value is a
// native function's address.
constexpr int kMaxScriptCodeAddress = 0x10000;
// Carries its own line feed, so the number that enterAutorunMode writes after it lands on the
// second line, where the recovery reader looks for it.
constexpr const char* kRecoveryFirstLine = "Please do not delete this file\n";

// The cast to unsigned char keeps characters above 127 from becoming negative table indexes where
// char is signed.
bool isBlank(char c)
{
    return (gCharTypeTable[(unsigned char)c] & kCharSpace) != 0;
}

// Stops at the terminating zero as well, so the result can point to an empty string but never past
// the end.
const char* skipBlanks(const char* p)
{
    while (*p && isBlank(*p))
        ++p;
    return p;
}

// Copies at most max characters of [begin, end) into out (max + 1 bytes)
// and trims it.
void copyTrimmed(char* out, int max, const char* begin, const char* end)
{
    // Needs begin <= end: a negative difference would pass the limit test and become a huge size
    // in the copy. The cut to max comes before the trim, so leading blanks use up room in the
    // limit.
    int n = int(end - begin);
    if (n > max)
        n = max;
    std::memcpy(out, begin, size_t(n));
    out[n] = 0;
    trimSpace(out);
}

// Ignores case, so "LOADLEVEL(LevelName=x)" runs the same command as "loadLevel(levelname=x)".
bool sameName(const char* a, const char* b)
{
    return __zel_stricmp(a, b) == 0;
}

// The current local time as asctime writes it (with its line feed).
void currentTimeText(char* out, int size)
{
    std::tm now;
    getDateTime(&now);
    char text[64];
    // asctime_r needs room for at least 26 characters, which the local buffer has whatever the
    // caller's size; the copy below then cuts the text to that size.
    if (!asctime_r(&now, text))
        std::snprintf(text, sizeof text, "?\n");
    std::snprintf(out, size_t(size), "%s", text);
}

// Tells the end of the file apart from a failed read and from a line without a command, because
// the checking loop and the running loop treat these differently. Empty lines still count as lines
// in both.
enum ECommandLine {
    eCommandLine_End,          // no more lines
    eCommandLine_ReadError,    // the line could not be read
    eCommandLine_Empty,        // empty or a comment only
    eCommandLine_SyntaxError,  // not a command
    eCommandLine_Command,      // command, tags and values are filled
};

// Reads the next line of the automation file and parses it.
ECommandLine readCommandLine(CDevFileLineReader& file, char* command, CStrList& tags, CStrList& values)
{
    char line[kAutorunMaxLineLength + 1];
    const int read = file.readLine(line, sizeof line);
    // CDevFileLineReader::readLine gives 0 at the end of the file and a negative value on failure;
    // the callers that skip lines take exactly 1 as success.
    if (read == 0)
        return eCommandLine_End;
    if (read < 0)
        return eCommandLine_ReadError;
    // Comments go first, so that a line of blanks followed by a comment trims down to nothing and
    // counts as empty instead of as a syntax error.
    removeCPlusPlusComments(line);
    trimSpace(line);
    if (!line[0])
        return eCommandLine_Empty;
    return parseBatchCommandLine(line, command, tags, values) ? eCommandLine_Command : eCommandLine_SyntaxError;
}

}  // namespace

// Splits a line such as wait(time=2.5) into the command "wait", the tag "time" and the value
// "2.5", stored at the same index of the two lists. The lists are appended to and not cleared, so
// callers pass fresh ones. When the result is false they may already hold the parameters parsed
// before the error, and command may hold the name.
bool parseBatchCommandLine(const char* line, char* command, CStrList& tags, CStrList& values)
{
    if (!line || !command)
        return false;
    command[0] = 0;
    // The name runs to the first '(' and may not hold white space.
    const char* p = skipBlanks(line);
    const char* nameEnd = p;
    while (*nameEnd && *nameEnd != '(' && !isBlank(*nameEnd))
        ++nameEnd;
    const int nameLength = int(nameEnd - p);
    // A name that is too long is rejected, while tags and values that are too long are cut to
    // their limits without an error.
    if (nameLength == 0 || nameLength > kAutorunMaxCommandLength)
        return false;
    copyTrimmed(command, kAutorunMaxCommandLength, p, nameEnd);
    p = skipBlanks(nameEnd);
    // A bare name without parentheses is a valid command with no parameters, so "exitGame" and
    // "exitGame()" parse alike.
    if (!*p)
        return true;
    if (*p != '(')
        return false;

    // The parameter list, without its closing parenthesis.
    char list[kAutorunMaxLineLength + 1];
    copyTrimmed(list, kAutorunMaxLineLength, skipBlanks(p + 1), p + std::strlen(p));
    const int listLength = int(std::strlen(list));
    // The line has to end with the closing parenthesis, and just that last one is removed. In
    // call(signature=void demo()) the list is "signature=void demo())", and cutting one character
    // leaves the function's own pair in the value "void demo()".
    if (listLength == 0 || list[listLength - 1] != ')')
        return false;
    list[listLength - 1] = 0;
    trimSpace(list);

    const char* q = list;
    for (;;) {
        // Runs of blanks and commas count as one separator, so "(,a=1,,b=2,)" gives two parameters
        // and "()" gives none.
        while (*q && (isBlank(*q) || *q == ','))
            ++q;
        if (!*q)
            break;
        const char* tagEnd = q;
        // A tag ends at a comma or an equals sign, not at a blank, so blanks inside it stay part
        // of the tag. A parameter without an equals sign, as in "(x)", gets an empty value.
        while (*tagEnd && *tagEnd != ',' && *tagEnd != '=')
            ++tagEnd;
        // Reached when a parameter starts with an equals sign, as in "(=3)": a value without a tag
        // is a syntax error.
        if (tagEnd == q)
            return false;
        char tag[kAutorunMaxTagLength + 1];
        copyTrimmed(tag, kAutorunMaxTagLength, q, tagEnd);
        q = skipBlanks(tagEnd);
        char value[kAutorunMaxValueLength + 1];
        value[0] = 0;
        if (*q == '=') {
            q = skipBlanks(q + 1);
            if (*q == '"') {
                // Quotes let a value hold commas and keep its outer blanks, since this branch does
                // not trim. There is no escape for a quote inside the value: the next quote ends
                // it.
                const char* close = std::strchr(q + 1, '"');
                if (!close)
                    return false;
                int n = int(close - (q + 1));
                if (n > kAutorunMaxValueLength)
                    n = kAutorunMaxValueLength;
                std::memcpy(value, q + 1, size_t(n));
                value[n] = 0;
                q = close + 1;
            } else {
                const char* valueEnd = q;
                while (*valueEnd && *valueEnd != ',')
                    ++valueEnd;
                copyTrimmed(value, kAutorunMaxValueLength, q, valueEnd);
                q = valueEnd;
            }
        }
        tags.add(tag);
        values.add(value);
    }
    return true;
}

// Opens, appends and closes the log for one entry, so entries written earlier are already out of
// the program's hands if a later command crashes. Text beyond kAutorunLogEntrySize - 1 characters
// is cut, and the entry is dropped without notice when the log cannot be opened.
void CGameBase::updateAutorunLog(const char* format, ...)
{
    char text[kAutorunLogEntrySize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    text[kAutorunLogEntrySize - 1] = 0;
    COutStreamFile log;
    if (!openDevFileForWriting(log, kAutorunLogFilename, "at"))
        return;
    log.write(text, int(std::strlen(text)));
    log.close();
}

// The common way out of the mode, for a finished run as well as for each failure after the log was
// opened. It resets autorunLastResult, so a caller that wants another result to last has to store
// it after this call.
void CGameBase::stopAutorunMode()
{
    // A negative index marks the mode as off; processAutorunFile tests it before anything else.
    autorunIndex = -1;
    autorunLastResult = eAutorun_Continue;
    char now[64];
    currentTimeText(now, sizeof now);
    updateAutorunLog("Autorun log closed %s\n", now);
    COutStreamFile recovery;
    // Opening for writing and closing at once leaves the file empty. The next start then finds no
    // number in it and begins at the first line.
    if (openDevFileForWriting(recovery, kAutorunRecoveryLogFilename, "wt"))
        recovery.close();
    autorunRecovering = 0;
}

// Checks the whole automation file before any command runs, then picks the starting line from the
// recovery file. True means the mode is on and processAutorunFile can be called; on false
// autorunIndex is not left pointing at a line to run, except that a missing automation file
// returns before touching any state.
bool CGameBase::enterAutorunMode()
{
    if (!devFileExists(kAutorunFilename))
        return false;
    autorunIndex = -1;
    char now[64];
    currentTimeText(now, sizeof now);
    updateAutorunLog("Autorun log opened %s\n", now);
    char revision[128];
    formatRevisionInfo(revision, int(sizeof revision));
    // Passed through "%s" so that a percent sign in the revision text is not read as a format.
    updateAutorunLog("%s", revision);

    CDevFileLineReader file;
    if (!file.open(kAutorunFilename)) {
        updateAutorunLog("Failed to open file '%s' for reading", kAutorunFilename);
        stopAutorunMode();
        return false;
    }
    // Every line must be a command, a comment or empty.
    int lineCount = 0;
    for (;;) {
        char command[kAutorunMaxCommandLength + 1];
        // Declared inside the loop so that each line starts with empty lists; the parser only
        // appends.
        CStrList tags, values;
        const ECommandLine kind = readCommandLine(file, command, tags, values);
        if (kind == eCommandLine_End)
            break;
        // Counts physical lines, comments and empty ones included, because autorunIndex is also a
        // number of lines and the two are compared below.
        ++lineCount;
        const char* problem = nullptr;
        if (kind == eCommandLine_ReadError)
            problem = "Failed to read from file.";
        else if (kind == eCommandLine_SyntaxError)
            problem = "Syntax error.";
        else if (tags.count != values.count)
            problem = "Tag-value count mismatch.";
        if (problem) {
            updateAutorunLog("%s(%d) : %s\n", kAutorunFilename, lineCount, problem);
            stopAutorunMode();
            return false;
        }
    }
    file.close();

    // From here the mode counts as on, so the failures below go through stopAutorunMode to turn it
    // off again.
    autorunIndex = 0;
    autorunLastResult = eAutorun_Continue;
    CDevFileLineReader recovery;
    char line[kAutorunMaxLineLength + 1];
    if (recovery.open(kAutorunRecoveryLogFilename)) {
        int skip = 0;
        if (recovery.readLine(line, sizeof line) == 1 && recovery.readLine(line, sizeof line) == 1 &&
            std::sscanf(line, "%d", &skip) == 1 && skip > 0)
            autorunIndex = skip;
        recovery.close();
    }
    // The recovery number points past the end, which happens when the automation file has become
    // shorter since it was written.
    if (lineCount < autorunIndex) {
        updateAutorunLog("%s(%d) : Failed to recover. Skipping autorun.\n", kAutorunFilename, autorunIndex);
        stopAutorunMode();
        return false;
    }
    // No line is left to try. With 3 lines, starts that crash begin at 0, 1 and 2 and leave 1, 2
    // and 3; the next start reads 3 and gives up here, which also empties the recovery file. An
    // automation file without lines ends here too, as 0 equals 0.
    if (lineCount == autorunIndex) {
        updateAutorunLog("%s(%d) : Failed to execute autorun file.\n", kAutorunFilename, autorunIndex);
        stopAutorunMode();
        return false;
    }

    // A run that crashes leaves this number, so the next one skips one more
    // line; a run that ends empties the file.
    COutStreamFile out;
    if (openDevFileForWriting(out, kAutorunRecoveryLogFilename, "wt")) {
        out.printf("%s%d", kRecoveryFirstLine, autorunIndex + 1);
        out.close();
    }
    autorunRecovering = 1;
    return true;
}

void CGameBase::exitAutorunMode()
{
    stopAutorunMode();
}

// Runs commands until one needs the game to go on (a wait, a level change, a script call, the
// exit) or the file ends, and returns what the caller has to do. It is meant to be called again
// and again: autorunIndex remembers the next line and autorunLastResult what the last command is
// still waiting for.
int CGameBase::processAutorunFile()
{
    // With the mode off this gives eAutorun_Continue after an ordinary stop, but keeps giving
    // eAutorun_ExitGame after an exitGame command.
    if (autorunIndex < 0)
        return autorunLastResult;

    switch (autorunLastResult) {
    case eAutorun_Wait:
        // Time is counted down once per call. With wait(time=0.5) and frames of 0.25 the first
        // call leaves 0.25 and returns, the second reaches 0 and goes on to the next command.
        // Without a running loop the wait ends at once.
        if (isLoopRunning()) {
            autorunParameter -= getFrameTime();
            if (autorunParameter > 0.0f)
                return eAutorun_Wait;
        }
        break;
    case eAutorun_CallStarted: {
        // The thread is looked up again by its handle on each call. While it is in use no further
        // line is read; once it has finished, its slot is released and the next command can run.
        const int slot = VeskoVirtualMachine::findThreadByHandle(autorunThreadHandle);
        VeskoThread* thread = VeskoVirtualMachine::getThread(slot);
        if (thread && thread->inUse())
            return eAutorun_CallStarted;
        if (slot >= 0)
            VeskoVirtualMachine::killThread(slot);
        autorunThreadHandle = 0;
        break;
    }
    case eAutorun_ExitGame:
        return eAutorun_ExitGame;
    case eAutorun_Error:
    case eAutorun_LoadLevel:
    case eAutorun_UnloadLevel:
    case 5:
    case 6:
    case 9:
        updateAutorunLog("Unexpected order of operations. Internal error.");
        stopAutorunMode();
        return eAutorun_Error;
    default:
        break;
    }

    // Clears the name left by an earlier loadLevel, so a caller has to take it before the next
    // call that gets this far.
    gLevelToLoad[0] = 0;
    CDevFileLineReader file;
    if (!file.open(kAutorunFilename)) {
        updateAutorunLog("%s(%d) : Failed to open file", kAutorunFilename, -1);
        stopAutorunMode();
        return eAutorun_Error;
    }
    char line[kAutorunMaxLineLength + 1];
    // The file is opened anew on each call that runs commands, so the lines already handled are
    // read and dropped to get back to the next one.
    for (int i = 0; i < autorunIndex; ++i) {
        if (file.readLine(line, sizeof line) != 1) {
            updateAutorunLog("%s(%d) : Failed to read from file", kAutorunFilename, i + 1);
            stopAutorunMode();
            return eAutorun_Error;
        }
    }

    for (;;) {
        char command[kAutorunMaxCommandLength + 1];
        CStrList tags, values;
        const ECommandLine kind = readCommandLine(file, command, tags, values);
        if (kind == eCommandLine_End) {
            file.close();
            stopAutorunMode();
            return eAutorun_Continue;
        }
        // Advanced before the command runs: a return from inside the loop then resumes after this
        // command, and the log shows line numbers that start at 1.
        ++autorunIndex;
        if (kind == eCommandLine_ReadError) {
            updateAutorunLog("%s(%d) : Failed to read next command.\n", kAutorunFilename, autorunIndex);
            stopAutorunMode();
            return eAutorun_Error;
        }
        if (kind == eCommandLine_Empty)
            continue;
        if (kind == eCommandLine_SyntaxError) {
            // The file changed since it was checked.
            updateAutorunLog("%s(%d) : Syntax error.\n", kAutorunFilename, autorunIndex);
            stopAutorunMode();
            return eAutorun_Error;
        }
        updateAutorunLog("%s(%d) : Processing command '%s'\n", kAutorunFilename, autorunIndex, command);
        const int result = executeAutorunCommand(command, tags, values);
        // Stored before the switch because a wait or a script call is picked up from it by the
        // next call.
        autorunLastResult = result;
        switch (result) {
        case eAutorun_Continue:
            continue;
        case eAutorun_Wait:
            // A wait of zero or less, or one outside the running loop, does not return to the
            // caller; the next line is read at once.
            if (isLoopRunning() && autorunParameter > 0.0f)
                return eAutorun_Wait;
            continue;
        case eAutorun_LoadLevel:
        case eAutorun_UnloadLevel:
            // The level change is handed over through the return value alone. If it stayed stored,
            // the next call would take it for an unexpected order of operations and stop the run.
            autorunLastResult = eAutorun_Continue;
            return result;
        case eAutorun_CallStarted:
            return eAutorun_Wait;
        case eAutorun_ExitGame:
            // The order matters: stopAutorunMode resets the stored result, so the exit is stored
            // after it and later calls still report it.
            stopAutorunMode();
            autorunLastResult = eAutorun_ExitGame;
            return eAutorun_ExitGame;
        default:
            stopAutorunMode();
            return eAutorun_Error;
        }
    }
}

// Carries out one parsed command and returns the step for processAutorunFile. Wrong parameters end
// the run for loadLevel, unloadLevel, wait, skipFirstMIP and call, while setGlobalVariable and the
// memory dumps log the problem and let the run go on.
int CGameBase::executeAutorunCommand(const char* command, CStrList& tags, CStrList& values)
{
    // The smaller count keeps an index below it valid in both lists.
    const int count = tags.count < values.count ? tags.count : values.count;
    if (!command)
        return eAutorun_Error;

    if (sameName(command, "loadLevel")) {
        if (count != 1) {
            updateAutorunLog("Expecting 1 parameter for command 'loadLevel'.\n");
            return eAutorun_Error;
        }
        if (!sameName(tags[0], "levelname")) {
            updateAutorunLog("Invalid tag. Syntax is 'loadLevel(levelname=<filename>'.\n");
            return eAutorun_Error;
        }
        std::snprintf(gLevelToLoad, kLevelToLoadLength, "%s", values[0]);
        updateAutorunLog("\tLoading level->%s\n", gLevelToLoad);
        return eAutorun_LoadLevel;
    }

    if (sameName(command, "unloadLevel")) {
        if (count != 0) {
            updateAutorunLog("Expecting no parameter for command 'unloadLevel'.\n");
            return eAutorun_Error;
        }
        updateAutorunLog("\tLevel Unloaded\n\n");
        return eAutorun_UnloadLevel;
    }

    if (sameName(command, "wait")) {
        if (count != 1) {
            updateAutorunLog("Expecting 1 parameter for command 'wait'.\n");
            return eAutorun_Error;
        }
        if (!sameName(tags[0], "time")) {
            updateAutorunLog("Invalid tag. Syntax is 'wait(time=<seconds>'.\n");
            return eAutorun_Error;
        }
        float seconds = 0.0f;
        if (std::sscanf(values[0], "%f", &seconds) != 1) {
            updateAutorunLog("Invalid value parameter. Syntax is 'wait(time=<seconds>'.\n");
            return eAutorun_Error;
        }
        // Only sets the time; the counting down happens in processAutorunFile.
        autorunParameter = seconds;
        return eAutorun_Wait;
    }

    if (sameName(command, "skipFirstMIP")) {
        if (count != 1) {
            updateAutorunLog("Expecting 1 parameter for command 'skipFirstMIP'.\n");
            return eAutorun_Error;
        }
        if (!sameName(tags[0], "value")) {
            updateAutorunLog("Invalid tag. Syntax is 'skipFirstMIP(value=<0|1>)'.\n");
            return eAutorun_Error;
        }
        int value = 0;
        if (std::sscanf(values[0], "%d", &value) != 1) {
            updateAutorunLog("Invalid value parameter. Syntax is 'skipFirstMIP(value=<0|1>)'.\n");
            return eAutorun_Error;
        }
        gForceSkipFirstMIP = value != 0;
        return eAutorun_Continue;
    }

    if (sameName(command, "call")) {
        const char* const syntax = "Syntax is call(signature=void *()).\n";
        if (count != 1) {
            updateAutorunLog("Expecting 1 parameter for command 'call'.\n");
            updateAutorunLog("%s", syntax);
            return eAutorun_Error;
        }
        if (!sameName(tags[0], "signature")) {
            updateAutorunLog("Invalid token '%s' in command 'call'.\n", tags[0]);
            updateAutorunLog("%s", syntax);
            return eAutorun_Error;
        }
        const char* signature = values[0];
        // Lets through functions that return void and take no parameters, since the new thread is
        // given no arguments here.
        if (!simplePatternMatch("void *()", signature, false)) {
            updateAutorunLog("Function prototype needs to match 'void *(@* *)'.\n");
            updateAutorunLog("%s", syntax);
            return eAutorun_Error;
        }
        const VeskoExport* entry = VeskoVirtualMachine::findExport(signature);
        if (!entry) {
            updateAutorunLog("Failed to function '%s' in script.\n", signature);
            updateAutorunLog("%s", syntax);
            return eAutorun_Error;
        }
        // The export's value becomes the thread's start address, so it has to lie in the script
        // code space; a native function's address would not be one.
        if (entry->kind != VeskoExport::eKind_Code || entry->value > kMaxScriptCodeAddress) {
            updateAutorunLog(
                "Failed call to Native Vesko function %s. 'call' may only be used with script functions.\n",
                signature);
            return eAutorun_Error;
        }
        FastString error;
        const int slot = VeskoVirtualMachine::createThread(entry->value, 0,
                                                           VeskoVirtualMachine::findProgramByIndex(entry->programIndex),
                                                           error);
        VeskoThread* thread = VeskoVirtualMachine::getThread(slot);
        if (slot < 0 || !thread) {
            updateAutorunLog("Failed to start a thread to execute function '%s' in script.\n", signature);
            return eAutorun_Error;
        }
        // The handle is kept instead of the slot number, and processAutorunFile uses it to see
        // when the function has finished.
        autorunThreadHandle = thread->handle;
        return eAutorun_CallStarted;
    }

    if (sameName(command, "dumpProfile")) {
        updateAutorunLog("dumpProfile requested, but ENABLE_PROFILE is not defined!\n");
        return eAutorun_Continue;
    }

    if (sameName(command, "setGlobalVariable")) {
        const char* const syntax =
            "Syntax is setGlobalVariable(category=<category>, label=<label>, value=<value>).\n";
        if (count != 3) {
            updateAutorunLog("Expecting 3 parameters for command 'setGlobalVariable'.\n");
            updateAutorunLog("%s", syntax);
            return eAutorun_Continue;
        }
        // The three parameters are taken by position, so they must come in this order even though
        // each one has a tag.
        if (!sameName(tags[0], "category") || !sameName(tags[1], "label") || !sameName(tags[2], "value")) {
            updateAutorunLog("Parse error. Possibly a spelling mistake.\n");
            updateAutorunLog("%s", syntax);
            return eAutorun_Continue;
        }
        // Without a variable table the search counts as not found and is logged like an unknown
        // name.
        CGlobalVariable* variable = gGVars ? gGVars->findMember(values[0], values[1]) : nullptr;
        if (!variable || !variable->pointer) {
            updateAutorunLog("Failed to find global variable by name '%s'.\n", values[1]);
            return eAutorun_Continue;
        }
        const char* text = values[2];
        // The variable's own type decides how the text is read. Numbers are parsed into a local
        // first, so a value that cannot be read leaves the variable unchanged.
        switch (variable->type) {
        case eGlobalVarType_Int: {
            int value = 0;
            if (std::sscanf(text, "%d", &value) != 1) {
                updateAutorunLog("Failed to parse value parameter %s='%s'. Required to be a int.\n", tags[2], text);
                return eAutorun_Continue;
            }
            *static_cast<int*>(variable->pointer) = value;
            break;
        }
        case eGlobalVarType_Float: {
            float value = 0.0f;
            if (std::sscanf(text, "%f", &value) != 1) {
                updateAutorunLog("Failed to parse value parameter %s='%s'. Required to be a float.\n", tags[2],
                                 text);
                return eAutorun_Continue;
            }
            *static_cast<float*>(variable->pointer) = value;
            break;
        }
        case eGlobalVarType_Bool:
            if (sameName(text, "yes")) {
                *static_cast<bool*>(variable->pointer) = true;
            } else if (sameName(text, "no")) {
                *static_cast<bool*>(variable->pointer) = false;
            } else {
                updateAutorunLog("Failed to parse value parameter %s='%s'. Required to be either 'yes' or 'no'.\n",
                                 tags[2], text);
                return eAutorun_Continue;
            }
            break;
        default:
            updateAutorunLog("Undefined global variable type '%s'.\n", values[1]);
            return eAutorun_Continue;
        }
        // Called after the new value is stored, so the callback sees it; the failed cases above
        // return before reaching it.
        if (variable->callback)
            variable->callback(variable);
        return eAutorun_Continue;
    }

    if (sameName(command, "exitGame")) {
        // Extra parameters are logged but do not prevent the exit.
        if (count != 0) {
            updateAutorunLog("Expecting no parameters for command 'exitGame'.\n");
            updateAutorunLog("Syntax is exitGame().\n");
        }
        return eAutorun_ExitGame;
    }

    // The three memory dumps share their optional file name parameter.
    const char* const dumpCommands[3] = {"dumpMemoryReport", "dumpMemoryUsageSummary", "dumpMemoryUsageDetail"};
    // The position in the table also picks the default file name and, further down, whether the
    // dump is carried out: just index 0 writes a file.
    for (int d = 0; d < 3; ++d) {
        if (!sameName(command, dumpCommands[d]))
            continue;
        const char* name = dumpCommands[d];
        if (count > 1) {
            updateAutorunLog("Expecting no more than 1 parameter for command '%s'.\n", name);
            updateAutorunLog("Syntax is %s([filename=<filename>]).\n", name);
            return eAutorun_Continue;
        }
        if (count == 1 && !sameName(tags[0], "filename")) {
            updateAutorunLog("Invalid token '%s' in command '%s'.\n", tags[0], name);
            updateAutorunLog("Syntax is %s([filename=<filename>]).\n", name);
            return eAutorun_Continue;
        }
        char fileName[kDevFilePathLength];
        if (count == 1)
            std::snprintf(fileName, sizeof fileName, "%s", values[0]);
        else if (d == 0)
            std::snprintf(fileName, sizeof fileName, kAutorunMemoryReportFormat, levelName);
        else if (d == 1)
            std::snprintf(fileName, sizeof fileName, "mem_usage_summary_%s.txt", levelName);
        else
            std::snprintf(fileName, sizeof fileName, "mem_usage_detail_%s.txt", levelName);
        if (d != 0) {
            updateAutorunLog("%s command is only supported when __MEMDBG__ is defined. Command ignored.\n", name);
            return eAutorun_Continue;
        }
        COutStreamFile report;
        if (!openDevFileForWriting(report, fileName, "wt")) {
            updateAutorunLog("Failed to create file '%s' for command '%s'.\n", fileName, name);
            return eAutorun_Continue;
        }
        getMemoryUsageReport(report, false);
        dumpHeapStats(&gOurHeap, 1, &report);
        getMemoryUsageReport(report, true);
        report.close();
        return eAutorun_Continue;
    }

    if (sameName(command, "setReportTime")) {
        updateAutorunLog("setReportTime command is only supported on XBOX2 or W32 platforms.  Please implement "
                         "elsewhere if desired.  Command ignored.\n");
        return eAutorun_Continue;
    }

    // An unknown command name ends up here and stops the run; the log then shows its "Processing
    // command" entry as the last one before the closing line.
    return eAutorun_Error;
}
