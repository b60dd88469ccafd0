// Remote scripts: the text format of control.h, parsed into events that
// the player applies as their frames fall due.
#include "sdk/wpad/wpad_state.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "sdk/os/os.h"

namespace wpadstate {

namespace {

enum EEventKind { eEvent_Connect, eEvent_Extension, eEvent_Disconnect, eEvent_Sample };

// One parsed line. devType matters to connect and extension events, sample to sample events; where
// a kind does not use them they stay zero.
struct SEvent {
    u32 frame;
    s32 chan;
    EEventKind kind;
    u32 devType;
    KPADStatus sample;
};

// A growable event list in host memory (never reaches the engine's heaps).
struct SEventList {
    // Owned by whichever list is responsible for calling release(). Copying the struct copies only
    // the pointer, and there is no destructor, so two live copies would free the same block twice.
    SEvent* events = nullptr;
    u32 count = 0;
    u32 capacity = 0;

    void release()
    {
        std::free(events);
        events = nullptr;
        count = capacity = 0;
    }
    // Capacity grows 64, 128, 256 and so on. Growing may move the block, so pointers to earlier
    // events do not survive a push.
    bool push(const SEvent& e)
    {
        if (count == capacity) {
            u32 newCapacity = capacity ? capacity * 2 : 64;
            void* grown = std::realloc(events, sizeof(SEvent) * newCapacity);
            // When realloc fails the old block is still valid and still held in events, so the
            // caller can release the list as usual.
            if (!grown)
                return false;
            events = static_cast<SEvent*>(grown);
            capacity = newCapacity;
        }
        events[count++] = e;
        return true;
    }
};

struct SScript {
    SEventList list;
    // Both the number of events already applied and the index of the next one.
    u32 applied = 0;
    // The time that counts as frame 0; due frames are measured from here.
    OSTime start = 0;
    bool loaded = false;
    bool running = false;  // guards against callbacks that call back in
};

SScript sScript;

// Also keeps magnitude() in range: three components of 1000 square and sum to 3,000,000, far below
// the limit of f32.
const double kMaxMagnitude = 1000.0;
const char kHeader[] = "WPADSCRIPT";
const int kVersion = 1;

struct SButtonName {
    const char* name;
    u32 bit;
};

// Names are compared over their full length, so the order of the entries does not matter.
const SButtonName kButtonNames[] = {
    {"A", WPAD_BUTTON_A},       {"B", WPAD_BUTTON_B},         {"1", WPAD_BUTTON_1},
    {"2", WPAD_BUTTON_2},       {"PLUS", WPAD_BUTTON_PLUS},   {"MINUS", WPAD_BUTTON_MINUS},
    {"HOME", WPAD_BUTTON_HOME}, {"UP", WPAD_BUTTON_UP},       {"DOWN", WPAD_BUTTON_DOWN},
    {"LEFT", WPAD_BUTTON_LEFT}, {"RIGHT", WPAD_BUTTON_RIGHT}, {"Z", WPAD_BUTTON_Z},
    {"C", WPAD_BUTTON_C},
};

// The bits a hexadecimal mask may use. A button added to the table above must be added here too,
// or its name would work while its bit was refused.
const u32 kAllButtons = WPAD_BUTTON_A | WPAD_BUTTON_B | WPAD_BUTTON_1 | WPAD_BUTTON_2 | WPAD_BUTTON_PLUS |
                        WPAD_BUTTON_MINUS | WPAD_BUTTON_HOME | WPAD_BUTTON_UP | WPAD_BUTTON_DOWN |
                        WPAD_BUTTON_LEFT | WPAD_BUTTON_RIGHT | WPAD_BUTTON_Z | WPAD_BUTTON_C;

// The attribute lets the compiler check the arguments against the format, which is parameter 3,
// with the values from parameter 4 on.
void setError(char* error, u32 errorSize, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void setError(char* error, u32 errorSize, const char* fmt, ...)
{
    // Callers may pass no buffer and still get the FALSE result. With a buffer, vsnprintf cuts a
    // long message to fit and terminates it.
    if (!error || errorSize == 0)
        return;
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(error, errorSize, fmt, args);
    va_end(args);
}

// Splits s in place at blanks; returns the number of tokens (at most max;
// -1 when there are more).
int tokenize(char* s, char** tokens, int max)
{
    int count = 0;
    char* p = s;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            return count;
        // Tested only once another token has begun, so exactly max tokens pass even with blanks
        // after the last.
        if (count == max)
            return -1;
        tokens[count++] = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        // At the end of the string p must stay on the terminator, or the next round would read
        // past it.
        if (*p)
            *p++ = '\0';
    }
}

// Accepts plain digits only, without sign or blanks. On failure *out is left unchanged.
bool parseUnsigned(const char* s, u32 max, u32* out)
{
    if (!*s)
        return false;
    unsigned long long v = 0;
    for (const char* p = s; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(*p - '0');
        // Checking after each digit keeps v small however long the text is. With max 3, "12" gives
        // 1, then 12, and is refused there.
        if (v > max)
            return false;
    }
    *out = static_cast<u32>(v);
    return true;
}

// "x,y[,z]": exactly count finite decimal numbers of limited magnitude.
bool parseFloats(const char* s, f32* out, int count)
{
    const char* p = s;
    for (int i = 0; i < count; ++i) {
        // Refuses an empty field, as in "1,,2".
        if (!*p || *p == ',')
            return false;
        char* end = nullptr;
        double v = std::strtod(p, &end);
        // end == p means strtod found no number. The isfinite test is needed for NaN, which would
        // pass the magnitude comparison because comparisons with NaN are false.
        if (end == p || !std::isfinite(v) || std::fabs(v) > kMaxMagnitude)
            return false;
        // strtod also reads hexadecimal and "inf"/"nan"; only decimals pass.
        for (const char* q = p; q < end; ++q) {
            char c = *q;
            if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
                return false;
        }
        out[i] = static_cast<f32>(v);
        p = end;
        // A comma must follow every number but the last. For count 3, "1,2" fails here because the
        // text ends after the 2. Numbers already read stay in out, so a caller must not use it
        // after a failure.
        if (i + 1 < count) {
            if (*p != ',')
                return false;
            ++p;
        }
    }
    // Anything left over is an error, so "1,2,3,4" fails for count 3.
    return *p == '\0';
}

// Reads either a hexadecimal mask or names joined with '+'. "0x0C00" and "a+b" both give 0x0C00,
// since A is 0x0800 and B is 0x0400. A sample with no button held can be written 0x0 or leave the
// key out.
bool parseButtons(const char* s, u32* out)
{
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        const char* p = s + 2;
        // Four digits at most keep v within 16 bits; a bare "0x" is refused.
        if (!*p || std::strlen(p) > 4)
            return false;
        u32 v = 0;
        for (; *p; ++p) {
            char c = *p;
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;
            v = v * 16 + static_cast<u32>(digit);
        }
        // A bit that belongs to no button is an error: 0x0020, for instance, is refused.
        if (v & ~kAllButtons)
            return false;
        *out = v;
        return true;
    }
    u32 bits = 0;
    const char* p = s;
    for (;;) {
        const char* end = std::strchr(p, '+');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        bool found = false;
        for (const SButtonName& b : kButtonNames) {
            // The piece is not terminated at its '+', so its length is compared first. That also
            // stops "P" from matching PLUS.
            if (std::strlen(b.name) == len && strncasecmp(b.name, p, len) == 0) {
                bits |= b.bit;
                found = true;
                break;
            }
        }
        // An empty piece has length 0 and matches no name, so "A+", "+A" and an empty value all
        // end here.
        if (!found)
            return false;
        if (!end)
            break;
        p = end + 1;
    }
    *out = bits;
    return true;
}

// "unknown" gives WPAD_DEV_NOT_FOUND, which on a connected channel means that the extension is not
// identified yet.
bool parseDevice(const char* s, u32* out)
{
    if (strcasecmp(s, "core") == 0)
        *out = WPAD_DEV_CORE;
    else if (strcasecmp(s, "nunchuk") == 0)
        *out = WPAD_DEV_FREESTYLE;
    else if (strcasecmp(s, "classic") == 0)
        *out = WPAD_DEV_CLASSIC;
    else if (strcasecmp(s, "unknown") == 0)
        *out = WPAD_DEV_NOT_FOUND;
    else
        return false;
    return true;
}

f32 magnitude(const KPADVec& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// What the parser tracks per channel.
struct SChannelView {
    // Follows the script's own connect and disconnect lines, not the live channel in gState.
    bool connected = false;
    // False until the first sample after a connect line; that sample has nothing to be compared
    // with.
    bool hasPrevious = false;
    f32 previousAccValue = 0.0f;
    f32 previousNunchukAccValue = 0.0f;
};

// Indexes kSampleKeys and the seen array, so a new key goes before eKey_Count and at the same
// place in the names.
enum ESampleKey { eKey_Buttons, eKey_Acc, eKey_Pos, eKey_Dist, eKey_Dpd, eKey_Stick, eKey_Nacc, eKey_Count };
const char* const kSampleKeys[eKey_Count] = {"buttons", "acc", "pos", "dist", "dpd", "stick", "nacc"};

// Fills sample from the key=value tokens; false with a message.
bool parseSample(char** tokens, int count, SChannelView& view, KPADStatus* sample, char* error, u32 errorSize,
                 u32 line)
{
    // Keys that the line leaves out therefore read as zero.
    std::memset(sample, 0, sizeof(*sample));
    bool seen[eKey_Count] = {};
    for (int i = 0; i < count; ++i) {
        // The '=' is overwritten with a terminator below, which leaves tokens[i] holding the key
        // alone and value pointing at the rest.
        char* eq = std::strchr(tokens[i], '=');
        if (!eq) {
            setError(error, errorSize, "line %u: sample argument '%s' is not KEY=VALUE", line, tokens[i]);
            return false;
        }
        *eq = '\0';
        const char* value = eq + 1;
        int key = -1;
        for (int k = 0; k < eKey_Count; ++k) {
            if (strcasecmp(tokens[i], kSampleKeys[k]) == 0)
                key = k;
        }
        if (key < 0) {
            setError(error, errorSize, "line %u: unknown sample key '%s'", line, tokens[i]);
            return false;
        }
        // A repeated key is an error; otherwise the later value would silently replace the earlier
        // one.
        if (seen[key]) {
            setError(error, errorSize, "line %u: sample key '%s' given twice", line, kSampleKeys[key]);
            return false;
        }
        seen[key] = true;
        bool ok = false;
        switch (key) {
        case eKey_Buttons:
            ok = parseButtons(value, &sample->hold);
            break;
        case eKey_Acc:
            // parseFloats writes three floats starting at x, so y and z have to follow x in
            // memory. The other vector keys rely on the same layout.
            ok = parseFloats(value, &sample->acc.x, 3);
            break;
        case eKey_Pos:
            ok = parseFloats(value, &sample->pos.x, 2);
            break;
        case eKey_Dist:
            ok = parseFloats(value, &sample->dist, 1);
            break;
        case eKey_Dpd: {
            // parseUnsigned takes no sign, so a leading minus is stripped and put back afterwards.
            // This allows -2 to 2; "-" alone leaves an empty string, which fails.
            bool negative = value[0] == '-';
            u32 v = 0;
            ok = parseUnsigned(value + (negative ? 1 : 0), 2, &v);
            sample->dpd_valid_fg = static_cast<s8>(negative ? -static_cast<int>(v) : static_cast<int>(v));
            break;
        }
        case eKey_Stick:
            // The stick and nacc values go into the Nunchuk part whatever device the channel was
            // connected with; the parser does not compare the two.
            ok = parseFloats(value, &sample->ex_status.fs.stick.x, 2);
            break;
        case eKey_Nacc:
            ok = parseFloats(value, &sample->ex_status.fs.acc.x, 3);
            break;
        default:
            break;
        }
        if (!ok) {
            setError(error, errorSize, "line %u: bad value '%s' for sample key '%s'", line, value,
                     kSampleKeys[key]);
            return false;
        }
    }
    // Without a dpd key, a sample that gives a position counts as having a valid pointer (1) and
    // one without gets 0. An explicit dpd wins in either case.
    if (!seen[eKey_Dpd])
        sample->dpd_valid_fg = seen[eKey_Pos] ? 1 : 0;
    // Derived here, so a script cannot set it: acc=3,4,0 gives 5.
    sample->acc_value = magnitude(sample->acc);
    sample->ex_status.fs.acc_value = magnitude(sample->ex_status.fs.acc);
    // The speed is the change in magnitude since the channel's previous sample line, whatever the
    // number of frames between them: 1.0 followed by 1.5 gives 0.5. On the first sample it stays
    // 0.
    if (view.hasPrevious) {
        sample->acc_speed = sample->acc_value - view.previousAccValue;
        sample->ex_status.fs.acc_speed = sample->ex_status.fs.acc_value - view.previousNunchukAccValue;
    }
    // Must come after the subtraction above, which still needs the old values.
    view.hasPrevious = true;
    view.previousAccValue = sample->acc_value;
    view.previousNunchukAccValue = sample->ex_status.fs.acc_value;
    return true;
}

// One line (already cut out and terminated). Appends at most one event.
bool parseLine(char* text, u32 line, bool& headerSeen, u32& lastFrame, SChannelView* views, SEventList& out,
               char* error, u32 errorSize)
{
    // The longest valid line has 10 tokens: frame, channel, event and the seven sample keys, each
    // at most once.
    const int kMaxTokens = 16;
    char* tokens[kMaxTokens];
    int count = tokenize(text, tokens, kMaxTokens);
    if (count < 0) {
        setError(error, errorSize, "line %u: too many arguments", line);
        return false;
    }
    // Blank lines and comments are skipped even before the header. A '#' later in a line does not
    // start a comment.
    if (count == 0 || tokens[0][0] == '#')
        return true;
    // The first line with content must be the header, in exactly this case and with two tokens.
    if (!headerSeen) {
        u32 version = 0;
        if (count != 2 || std::strcmp(tokens[0], kHeader) != 0 || !parseUnsigned(tokens[1], 1000000, &version)) {
            setError(error, errorSize, "line %u: not a remote script (expected \"%s %d\")", line, kHeader,
                     kVersion);
            return false;
        }
        if (version != static_cast<u32>(kVersion)) {
            setError(error, errorSize, "line %u: unsupported remote script version %u (expected %d)", line,
                     version, kVersion);
            return false;
        }
        headerSeen = true;
        return true;
    }
    if (count < 3) {
        setError(error, errorSize, "line %u: expected FRAME CHANNEL EVENT", line);
        return false;
    }
    SEvent e;
    std::memset(&e, 0, sizeof(e));
    if (!parseUnsigned(tokens[0], WPAD_SCRIPT_MAX_FRAME, &e.frame)) {
        setError(error, errorSize, "line %u: bad frame number '%s' (0 to %u)", line, tokens[0],
                 WPAD_SCRIPT_MAX_FRAME);
        return false;
    }
    // Equal frames are allowed and apply in the order of their lines. runScript stops at the first
    // event that is not due, so it depends on frames never going backwards.
    if (e.frame < lastFrame) {
        setError(error, errorSize, "line %u: frame %u comes before frame %u of an earlier line", line, e.frame,
                 lastFrame);
        return false;
    }
    u32 chan = 0;
    // The bound also makes chan a valid index into views.
    if (!parseUnsigned(tokens[1], WPAD_MAX_CONTROLLERS - 1, &chan)) {
        setError(error, errorSize, "line %u: bad channel '%s' (0 to %d)", line, tokens[1],
                 WPAD_MAX_CONTROLLERS - 1);
        return false;
    }
    e.chan = static_cast<s32>(chan);
    SChannelView& view = views[chan];
    const char* event = tokens[2];
    if (strcasecmp(event, "connect") == 0 || strcasecmp(event, "extension") == 0) {
        bool isConnect = strcasecmp(event, "connect") == 0;
        if (count != 4 || !parseDevice(tokens[3], &e.devType)) {
            setError(error, errorSize, "line %u: %s needs one device: core, nunchuk, classic or unknown", line,
                     event);
            return false;
        }
        // Checking connections while parsing means a script that contradicts itself is refused as
        // a whole before any event is applied.
        if (isConnect && view.connected) {
            setError(error, errorSize, "line %u: channel %u is already connected", line, chan);
            return false;
        }
        if (!isConnect && !view.connected) {
            setError(error, errorSize, "line %u: channel %u is not connected", line, chan);
            return false;
        }
        if (isConnect) {
            // Forgets the previous remote's readings, so the first sample after a reconnect has
            // speed 0. An extension line keeps them.
            view = SChannelView();
            view.connected = true;
        }
        e.kind = isConnect ? eEvent_Connect : eEvent_Extension;
    } else if (strcasecmp(event, "disconnect") == 0) {
        if (count != 3) {
            setError(error, errorSize, "line %u: disconnect takes no arguments", line);
            return false;
        }
        if (!view.connected) {
            setError(error, errorSize, "line %u: channel %u is not connected", line, chan);
            return false;
        }
        view.connected = false;
        e.kind = eEvent_Disconnect;
    } else if (strcasecmp(event, "sample") == 0) {
        if (!view.connected) {
            setError(error, errorSize, "line %u: channel %u is not connected", line, chan);
            return false;
        }
        // A sample without keys is valid and gives an all-zero sample.
        if (!parseSample(tokens + 3, count - 3, view, &e.sample, error, errorSize, line))
            return false;
        e.kind = eEvent_Sample;
    } else {
        setError(error, errorSize, "line %u: unknown event '%s'", line, event);
        return false;
    }
    if (!out.push(e)) {
        setError(error, errorSize, "line %u: out of memory", line);
        return false;
    }
    // lastFrame is a reference into parseScript, which carries it to the next line.
    lastFrame = e.frame;
    return true;
}

// On failure out may already hold events from earlier lines; the caller has to release it.
bool parseScript(const char* text, u32 length, SEventList& out, char* error, u32 errorSize)
{
    // Null text of length 0 is let through, skips the loop and is reported as an empty script.
    if (!text && length > 0) {
        setError(error, errorSize, "no text");
        return false;
    }
    if (length > WPAD_SCRIPT_MAX_FILE_SIZE) {
        setError(error, errorSize, "remote script larger than %u bytes", WPAD_SCRIPT_MAX_FILE_SIZE);
        return false;
    }
    bool headerSeen = false;
    u32 lastFrame = 0;
    // Each channel starts out disconnected, so a script has to connect a channel before it can
    // send samples to it.
    SChannelView views[WPAD_MAX_CONTROLLERS];
    char buffer[WPAD_SCRIPT_MAX_LINE + 1];
    u32 pos = 0;
    u32 line = 0;
    while (pos < length) {
        ++line;
        u32 end = pos;
        while (end < length && text[end] != '\n')
            ++end;
        u32 len = end - pos;
        // Drops the '\r' of a CRLF line end before the length is checked.
        if (len > 0 && text[pos + len - 1] == '\r')
            --len;
        if (len > WPAD_SCRIPT_MAX_LINE) {
            setError(error, errorSize, "line %u: longer than %d characters", line, WPAD_SCRIPT_MAX_LINE);
            return false;
        }
        // A zero byte would end the copied string early and hide the rest of the line from the
        // parser.
        if (std::memchr(text + pos, '\0', len)) {
            setError(error, errorSize, "line %u: holds a zero byte", line);
            return false;
        }
        // The line is copied because the tokenizer writes terminators into it, while text is const
        // and has none of its own.
        std::memcpy(buffer, text + pos, len);
        buffer[len] = '\0';
        if (!parseLine(buffer, line, headerSeen, lastFrame, views, out, error, errorSize))
            return false;
        // Steps over the '\n'. After a last line without one, pos becomes length + 1, which ends
        // the loop as well.
        pos = end + 1;
    }
    if (!headerSeen) {
        setError(error, errorSize, "empty remote script (expected \"%s %d\")", kHeader, kVersion);
        return false;
    }
    return true;
}

// Takes over the caller's events and starts them at frame 0 now. Remotes connected by the previous
// script stay connected; only its event list goes.
void install(SEventList& list)
{
    unloadScript();
    sScript.list = list;
    // Empties the caller's list without freeing the block, which now belongs to sScript.
    list = SEventList();
    sScript.applied = 0;
    sScript.start = OSGetTime();
    sScript.loaded = true;
}

}  // namespace

// Leaves the running flag alone, because a connect callback may unload the script from inside
// runScript, which clears the flag itself when its loop ends.
void unloadScript()
{
    sScript.list.release();
    sScript.applied = 0;
    sScript.loaded = false;
}

void runScript()
{
    // A callback may call WPADProbe, which comes back here. Returning at once keeps later events
    // from being applied before the current one has finished.
    if (!sScript.loaded || sScript.running)
        return;
    sScript.running = true;
    OSTime elapsed = OSGetTime() - sScript.start;
    // Whole frames since the start: after two and a half frames due is 2, so events of frames 0, 1
    // and 2 apply. If the clock has moved back behind the start, due is 0.
    u64 due = elapsed > 0 ? static_cast<u64>(elapsed) / WPAD_SCRIPT_FRAME_TICKS : 0;
    // Applies everything that is due in one call, catching up after a pause. loaded is tested
    // again each round because a callback may have unloaded the script.
    while (sScript.loaded && sScript.applied < sScript.list.count && sScript.list.events[sScript.applied].frame <= due) {
        // applied moves on before the event takes effect, so if a callback unloads the script, the
        // reset to 0 is not disturbed afterwards.
        const SEvent& e = sScript.list.events[sScript.applied++];
        switch (e.kind) {
        case eEvent_Connect:
            connect(e.chan, e.devType);
            break;
        case eEvent_Extension:
            WPADControlSetDevice(e.chan, e.devType);
            break;
        case eEvent_Disconnect:
            disconnect(e.chan);
            break;
        case eEvent_Sample:
            queueSample(e.chan, e.sample);
            break;
        }
    }
    sScript.running = false;
}

}  // namespace wpadstate

using namespace wpadstate;

extern "C" {

BOOL WPADControlLoadScriptText(const char* text, u32 length, char* error, u32 errorSize)
{
    // Parsed into a local list, so a script with an error leaves the one already loaded in place.
    SEventList list;
    if (!parseScript(text, length, list, error, errorSize)) {
        list.release();
        return FALSE;
    }
    install(list);
    return TRUE;
}

BOOL WPADControlLoadScript(const char* path, char* error, u32 errorSize)
{
    if (!path) {
        setError(error, errorSize, "no remote script file named");
        return FALSE;
    }
    struct stat st;
    // Only a regular file has an st_size that can be used for the limit and the buffer below.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        setError(error, errorSize, "cannot open remote script '%s'", path);
        return FALSE;
    }
    if (st.st_size > static_cast<off_t>(WPAD_SCRIPT_MAX_FILE_SIZE)) {
        setError(error, errorSize, "remote script '%s' is larger than %u bytes", path, WPAD_SCRIPT_MAX_FILE_SIZE);
        return FALSE;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        setError(error, errorSize, "cannot open remote script '%s'", path);
        return FALSE;
    }
    // Read at most one byte more than allowed, so a file that grew since
    // stat is still caught.
    u32 capacity = static_cast<u32>(st.st_size) + 1;
    // The extra byte also keeps the request above zero for an empty file, where malloc(0) might
    // return null.
    char* text = static_cast<char*>(std::malloc(capacity));
    if (!text) {
        std::fclose(f);
        setError(error, errorSize, "out of memory reading remote script '%s'", path);
        return FALSE;
    }
    size_t got = std::fread(text, 1, capacity, f);
    bool readError = std::ferror(f) != 0;
    std::fclose(f);
    // Reading more than st_size means that the file grew. A file that shrank is accepted, and the
    // got bytes are parsed.
    if (readError || got > static_cast<size_t>(st.st_size)) {
        std::free(text);
        setError(error, errorSize, "cannot read remote script '%s'", path);
        return FALSE;
    }
    // The parser writes here first so that the path can be put in front of its message below.
    char message[256];
    SEventList list;
    bool ok = parseScript(text, static_cast<u32>(got), list, message, sizeof(message));
    // Events hold parsed numbers and no pointers into the text, so it can go before they are
    // installed.
    std::free(text);
    if (!ok) {
        list.release();
        setError(error, errorSize, "%s: %s", path, message);
        return FALSE;
    }
    install(list);
    return TRUE;
}

void WPADControlUnloadScript(void) { unloadScript(); }

BOOL WPADControlIsScriptLoaded(void) { return sScript.loaded ? TRUE : FALSE; }

u32 WPADControlGetScriptEventCount(void) { return sScript.list.count; }

// Does not run the script itself, so it tells how far the last runScript got, not what is due now.
u32 WPADControlGetScriptEventsApplied(void) { return sScript.applied; }

}  // extern "C"
