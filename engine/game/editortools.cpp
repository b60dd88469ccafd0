// The editor tools: messages, the render-call queue, the memory-size
// formatter, the busy counter and the script interface.
#include "engine/game/editortools.h"

#include "engine/core/qmarray.h"
#include "engine/core/strutil.h"
#include "engine/core/vartable.h"
#include "engine/game/controls.h"
#include "engine/game/editortools_render.h"
#include "engine/game/keys.h"
#include "engine/game/menu_controls.h"
#include "engine/platform/deterministic.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Shows blocking message boxes and keeps a queue of debug shapes and texts that last a given
// number of frames. Messages pass from warning, error or the fatal error sink through showMessage
// to messageUI, which draws its own frames until the box is closed. Queue requests, made directly
// or by scripts through the frame proxies, take a record from findQueueSlot and fill in its
// primitive. addQueuedRenderCallsToDisplayList then passes the records to the renderer, and
// processQueuedRenderCalls counts them down. All drawing goes through gEditorToolsRenderer; while
// it is null, nothing is drawn.
CEditorTools mrEditToolsThingy;
CEditorTools* gEd = &mrEditToolsThingy;
const CBitFont* gEdFont = nullptr;
int32_t gBusyCounter = 0;
bool gNonInteractiveMode = false;
unsigned warningTextColor = 0xFFFFFFFF;
unsigned errorTextColor = 0xFFFFFFFF;
bool renderQueuedRenderCallsFlag = false;
bool renderRedTextFlag = true;
bool clearCurrentRedTextFlag = false;
IEditorToolsRenderer* gEditorToolsRenderer = nullptr;

namespace {

StaticArray<SQueuedRenderCall, kMaxQueuedRenderCalls> queuedRenderCalls;

// Holds at least this many bytes: the longest size text is far shorter.
constexpr int kMemorySizeStringLength = 32;
// Room for a script name with its suffix; only the first 32 characters of a
// name count.
constexpr int kScriptNameLength = 128;
const char* const kScriptNameSuffix = " from script";

// out must hold kEditorMessageBufferSize bytes. Longer text is cut, and a null format gives an
// empty message.
void formatMessage(char* out, const char* fmt, va_list args)
{
    std::vsnprintf(out, kEditorMessageBufferSize, fmt ? fmt : "", args);
    out[kEditorMessageBufferSize - 1] = 0;
}

void showMessage(const char* title, unsigned colour, const char* fmt, va_list args)
{
    char text[kEditorMessageBufferSize];
    formatMessage(text, fmt, args);
    // In non-interactive mode the message is dropped after formatting, so no caller blocks on a
    // box.
    if (!gNonInteractiveMode)
        gEd->messageUI(title, text, colour);
}

// The fatal report's error sink.
void fatalErrorSink(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    showMessage("Error", errorTextColor, fmt, args);
    va_end(args);
}

// Reads and clears a key of the key table (whatever the editor input
// switch says: the message box must always be closable).
bool debounceKey(int code)
{
    const bool down = keyset[code] != 0;
    // Clearing the entry keeps the same press from being read twice.
    keyset[code] = 0;
    return down;
}

// strncpy adds no terminator when the text fills the limit, so one is written after it; out needs
// kDisplayListPrimTextLength + 1 bytes.
void copyPrimText(char* out, const char* text)
{
    std::strncpy(out, text ? text : "", kDisplayListPrimTextLength);
    out[kDisplayListPrimTextLength] = 0;
}

// Takes the components in script order, a, b, r, g, and packs them as alpha, red, green, blue from
// the top byte down: a 255, b 1, r 2, g 3 gives 0xFF020301. Each must lie in 0 to 255, since
// nothing is masked and a larger value would run into the neighbouring byte.
unsigned packScriptColour(int a, int b, int r, int g)
{
    return unsigned(a) << 24 | unsigned(r) << 16 | unsigned(g) << 8 | unsigned(b);
}

// The suffix keeps a script's short names apart from the same names queued by C++ code. It also
// means a script name is not empty: script calls with no name all become " from script" and
// replace one another in the queue.
void scriptName(char* out, const char* name)
{
    std::snprintf(out, kScriptNameLength, "%s%s", name ? name : "", kScriptNameSuffix);
}

CEditorTools* scriptObject(void* frame, const char* method)
{
    return veskoFrameObjectOrReport<CEditorTools>(frame, 0, "CEditorTools", method);
}

// Frame: object, point, radius, name, frames, a, b, r, g.
void CEditorTools_vesko_queueSphere_proxy(void* frame)
{
    // The numbers are byte offsets into the frame. The object takes 4 bytes and the vector 12,
    // which puts the radius at 16; the name and the integers follow in steps of 4.
    if (CEditorTools* tools = scriptObject(frame, "vesko_queueSphere"))
        tools->vesko_queueSphere(veskoFrameVector(frame, 4), veskoFrameFloat(frame, 16), veskoFrameText(frame, 20),
                                 veskoFrameInt(frame, 24), veskoFrameInt(frame, 28), veskoFrameInt(frame, 32),
                                 veskoFrameInt(frame, 36), veskoFrameInt(frame, 40));
}

// Frame: object, point1, point2, name, frames, a, b, r, g.
void CEditorTools_vesko_queueLine_proxy(void* frame)
{
    // Two vectors of 12 bytes, at 4 and 16, put the name at 28.
    if (CEditorTools* tools = scriptObject(frame, "vesko_queueLine"))
        tools->vesko_queueLine(veskoFrameVector(frame, 4), veskoFrameVector(frame, 16), veskoFrameText(frame, 28),
                               veskoFrameInt(frame, 32), veskoFrameInt(frame, 36), veskoFrameInt(frame, 40),
                               veskoFrameInt(frame, 44), veskoFrameInt(frame, 48));
}

// Frame: object, text, world position, name, frames, a, b, r, g.
void CEditorTools_vesko_queueText3D_proxy(void* frame)
{
    // The text takes 4 bytes like the name, so the position starts at 8 and the name at 20.
    if (CEditorTools* tools = scriptObject(frame, "vesko_queueText3D"))
        tools->vesko_queueText3D(veskoFrameText(frame, 4), veskoFrameVector(frame, 8), veskoFrameText(frame, 20),
                                 veskoFrameInt(frame, 24), veskoFrameInt(frame, 28), veskoFrameInt(frame, 32),
                                 veskoFrameInt(frame, 36), veskoFrameInt(frame, 40));
}

}  // namespace

// ---- Lifecycle ------------------------------------------------------------------

CEditorTools::CEditorTools()
{
    // Creating a CEditorTools is enough to route fatal reports into the message box.
    gFatalErrorSink = fatalErrorSink;
}

// The sink is removed only if it is still this one, so a sink installed later by other code stays
// in place.
CEditorTools::~CEditorTools()
{
    if (gFatalErrorSink == fatalErrorSink)
        gFatalErrorSink = nullptr;
}

// Needs gGVars to exist already. Scripts reach the tools through the exported variable
// editorTools, which is bound to the object gEd points to at this moment.
void CEditorTools::initClass()
{
    gGVars->insertBool("Debug", "Render Queued Render Calls", &renderQueuedRenderCallsFlag);
    gGVars->insertBool("Debug", "Red Text: Render", &renderRedTextFlag);
    gGVars->insertBool("Debug", "Red Text: Clear", &clearCurrentRedTextFlag);

    const char* const kClass = "CEditorTools";
    VeskoVirtualMachine::exportClass(kClass, nullptr, -1);
    VeskoVirtualMachine::exportGlobalVariable("CEditorTools editorTools", gEd, nullptr, nullptr);
    // The parameter order declared here, with b before r and g, is the order in which the proxy
    // reads the frame. A change to either has to be made in both, and the same holds for the two
    // exports below.
    VeskoVirtualMachine::exportNativeFunction(kClass,
                                              "void queueSphere(Vector point, float radius, String name, "
                                              "int howManyFrames = 60, int a = 255, int b = 255, int r = 255, "
                                              "int g = 255)",
                                              CEditorTools_vesko_queueSphere_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClass,
                                              "void queueLine(Vector point1, Vector point2, String name, "
                                              "int howManyFrames = 60, int a = 255, int b = 255, int r = 255, "
                                              "int g = 255)",
                                              CEditorTools_vesko_queueLine_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClass,
                                              "void queueText3D(String text, Vector worldPosition, String name, "
                                              "int howManyFrames = 60, int a = 255, int b = 255, int r = 255, "
                                              "int g = 255)",
                                              CEditorTools_vesko_queueText3D_proxy);
}

// ---- Messages ---------------------------------------------------------------------

void CEditorTools::warning(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    showMessage("Warning", warningTextColor, fmt, args);
    va_end(args);
}

void CEditorTools::error(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    showMessage("Error", errorTextColor, fmt, args);
    va_end(args);
}

// Blocks the caller until the box is closed. Without a renderer or font it returns before touching
// input or the menu mode, and the message is not shown.
void CEditorTools::messageUI(const char* title, const char* text, unsigned colour)
{
    IEditorToolsRenderer* r = gEditorToolsRenderer;
    // The box needs the renderer and the game's debug font.
    if (!r || !gEdFont)
        return;
    clearInput();
    // Renders already under way are ended under the mutex before the loop below begins scenes of
    // its own.
    r->lockMutex();
    r->endRendersInProgress();
    r->unlockMutex();
    // The mode is put back after the loop, whose exits all lead there; a return added inside the
    // loop would leave the menu in mode 1.
    const int savedMode = getMenuControlMode();
    setMenuControlMode(1);

    const int width = r->getScreenWidth();
    const int height = r->getScreenHeight();
    // The margins are a tenth of the width on each side and the title sits a quarter of the way
    // down. At 640 by 480 that gives x0 64, y0 120 and a wrap width of 512.
    const int x0 = int(float(width) * 0.1f);
    const int y0 = int(float(height) * 0.25f);
    const int lineHeight = r->getFontLineHeight(gEdFont);
    char lines[kMessageBoxMaxLines][kMessageBoxLineLength];
    std::memset(lines, 0, sizeof lines);
    // The renderer gets the array as one flat block of rows, each kMessageBoxLineLength bytes
    // long. The count it returns is clamped and each row is terminated below, so the drawing loop
    // stays inside the array and its strings.
    int lineCount = r->wrapText(gEdFont, text ? text : "", &lines[0][0], kMessageBoxMaxLines,
                                kMessageBoxLineLength, width - 2 * x0);
    if (lineCount < 0)
        lineCount = 0;
    if (lineCount > kMessageBoxMaxLines)
        lineCount = kMessageBoxMaxLines;
    for (auto& line : lines)
        line[kMessageBoxLineLength - 1] = 0;

    for (;;) {
        // The mutex is taken and released once per frame rather than held while the box is open.
        r->lockMutex();
        r->beginScene();
        r->setValidStates();
        r->clear(3);
        r->setWindow(0.0f, 0.0f, float(width), float(height));
        r->drawText(gEdFont, x0, y0, colour, 0, title ? title : "");
        // The text starts two line heights below the title, leaving one blank line: with y0 120
        // and a line height of 16, the first line is at 152.
        for (int i = 0; i < lineCount; ++i)
            r->drawText(gEdFont, x0, y0 + (2 + i) * lineHeight, 0xFFFFFFFF, 0, lines[i]);
        r->flushAllFonts();
        r->endScene();
        r->toggle();
        r->unlockMutex();
        // The keys are read after the frame is drawn, so the box appears at least once. If Enter
        // is down, Escape is neither read nor cleared.
        if (debounceKey(kMessageBoxEnterKey) || debounceKey(kMessageBoxEscapeKey))
            break;
        // Nothing may wait on a person in the deterministic mode: the box
        // is shown for one frame and taken as confirmed.
        if (isDeterministicMode())
            break;
    }

    setMenuControlMode(savedMode);
    clearInput();
}

// out must hold at least kMemorySizeStringLength bytes. The number of decimals falls as the value
// grows within a unit: 512 gives "512b", 1536 "1.50KB", 20480 "20KB" and 5242880 "5.00MB".
// Anything below 1, negative values included, gives "0". The unit is chosen before rounding, so
// 1048575 reads "1024KB", not "1.00MB".
void CEditorTools::formatMemorySizeStringApprox(double bytes, char* out)
{
    const double K = 1024.0;
    const size_t n = kMemorySizeStringLength;
    if (bytes < 1.0)
        std::snprintf(out, n, "0");
    else if (bytes < K)
        std::snprintf(out, n, "%db", int(bytes));
    else if (bytes < 10.0 * K)
        std::snprintf(out, n, "%1.2fKB", bytes / K);
    else if (bytes < 100.0 * K)
        std::snprintf(out, n, "%2.lfKB", bytes / K);
    else if (bytes < K * K)
        std::snprintf(out, n, "%3.0fKB", bytes / K);
    else if (bytes < 10.0 * K * K)
        std::snprintf(out, n, "%1.2fMB", bytes / (K * K));
    else if (bytes < 100.0 * K * K)
        std::snprintf(out, n, "%2.lfMB", bytes / (K * K));
    else if (bytes < K * K * K)
        std::snprintf(out, n, "%3.0fMB", bytes / (K * K));
    else
        std::snprintf(out, n, "%1.2fGB", bytes / (K * K * K));
}

// out must hold at least 50 bytes, the text and its terminator.
void CEditorTools::getMemUsageInfo(char* out)
{
    std::strcpy(out, "No memory debug info available for this compiler.");
}

// Calls nest, so each beginBusy needs its own endBusy to bring the counter back to its earlier
// value.
void CEditorTools::beginBusy()
{
    ++gBusyCounter;
}

void CEditorTools::endBusy()
{
    --gBusyCounter;
}

// ---- Render-call queue ------------------------------------------------------------

SQueuedRenderCall* CEditorTools::findQueueSlot(const char* name, int frames)
{
    if (!name)
        name = "";
    SQueuedRenderCall* slot = nullptr;
    // A request with a name already in the queue takes over that record, so code that queues the
    // same name every frame keeps one record instead of filling the queue. Unnamed requests skip
    // the search and add a record each time.
    if (name[0]) {
        for (int i = 0; i < queuedRenderCalls.n(); ++i) {
            if (__zel_strnicmp(queuedRenderCalls[i].name, name, kQueuedRenderCallNameLength) == 0) {
                slot = &queuedRenderCalls[i];
                break;
            }
        }
    }
    if (!slot)
        slot = queuedRenderCalls.add();
    // When no record can be added, the request is dropped without a message. A name already queued
    // can still be updated, because the search comes first.
    if (!slot)
        return nullptr;
    // A reused record may hold another kind of primitive, so all of it is cleared before the
    // caller fills in the new one.
    std::memset(slot, 0, sizeof *slot);
    std::strncpy(slot->name, name, kQueuedRenderCallNameLength);
    slot->frames = frames;
    return slot;
}

void CEditorTools::queueSphere(const CVector& centre, float radius, int detail, unsigned colour, int frames,
                               const char* name)
{
    SQueuedRenderCall* slot = findQueueSlot(name, frames);
    if (!slot)
        return;
    CDisplayListPrim_Sphere& prim = slot->prim.sphere;
    // The defaults go in first because they would overwrite values set earlier; the other queue
    // methods keep the same order.
    prim.setDefaults();
    prim.centre = centre;
    prim.radius = radius;
    prim.detail = detail;
    prim.colour = colour;
    prim.unlit = 0;
}

void CEditorTools::queueLine(const CVector& p1, const CVector& p2, unsigned colour, int frames, const char* name)
{
    SQueuedRenderCall* slot = findQueueSlot(name, frames);
    if (!slot)
        return;
    CDisplayListPrim_Line3D& prim = slot->prim.line;
    prim.setDefaults();
    prim.from = p1;
    prim.to = p2;
    prim.colour = colour;
}

// The returned pointer leads into the queue itself, so the caller can adjust the primitive
// further. It should be used at once: processQueuedRenderCalls may move the record, and a request
// with the same name overwrites it. It is null when no record was available.
CDisplayListPrim_Text2D* CEditorTools::queueText2D(const char* text, int x, int y, unsigned colour, int frames,
                                                   const char* name)
{
    SQueuedRenderCall* slot = findQueueSlot(name, frames);
    if (!slot)
        return nullptr;
    CDisplayListPrim_Text2D& prim = slot->prim.text2D;
    prim.setDefaults();
    prim.colour = colour;
    prim.x = x;
    prim.y = y;
    copyPrimText(prim.text, text);
    return &prim;
}

void CEditorTools::queueText3D(const char* text, const CVector& position, unsigned colour, int frames,
                               const char* name)
{
    SQueuedRenderCall* slot = findQueueSlot(name, frames);
    if (!slot)
        return;
    CDisplayListPrim_Text3DPos& prim = slot->prim.text3D;
    prim.setDefaults();
    prim.colour = colour;
    prim.position = position;
    copyPrimText(prim.text, text);
}

// Call once per frame. A record queued with frames 3 stays after the first and second calls and is
// removed by the third; 0 or a negative count is removed by the first, just like 1.
void CEditorTools::processQueuedRenderCalls()
{
    int count = queuedRenderCalls.n();
    for (int i = 0; i < count;) {
        // Only a record that stays is counted down: a count at the bottom of
        // the int range must not wrap.
        if (queuedRenderCalls[i].frames <= 1) {
            // Closes the gap while keeping the order of the rest. The next record now sits at i,
            // so i does not advance. The records are moved as raw bytes and must remain plain
            // data.
            std::memmove(&queuedRenderCalls[i], &queuedRenderCalls[i + 1],
                         sizeof(SQueuedRenderCall) * size_t(count - i - 1));
            --count;
        } else {
            --queuedRenderCalls[i].frames;
            ++i;
        }
    }
    // The array learns its new length only here, which is why the loop works with its own count.
    queuedRenderCalls.n(count);
}

// Reads the queue without ageing it, so the records stay until processQueuedRenderCalls or
// clearQueuedRenderCalls removes them. renderQueuedRenderCallsFlag is not consulted here.
void CEditorTools::addQueuedRenderCallsToDisplayList(CDisplayList& list)
{
    IEditorToolsRenderer* r = gEditorToolsRenderer;
    if (!r)
        return;
    for (int i = 0; i < queuedRenderCalls.n(); ++i)
        r->addPrim(list, queuedRenderCalls[i].prim.prim);
}

void CEditorTools::clearQueuedRenderCalls()
{
    queuedRenderCalls.n(0);
}

int CEditorTools::getQueuedRenderCallCount() const
{
    return queuedRenderCalls.n();
}

// The reference is to the live record, so later queue calls may overwrite it or move another
// record into its place.
const SQueuedRenderCall& CEditorTools::getQueuedRenderCall(int index) const
{
    if (index < 0 || index >= queuedRenderCalls.n())
        GTFO("CEditorTools::getQueuedRenderCall - index %d out of range", index);
    return queuedRenderCalls[index];
}

void CEditorTools::vesko_queueSphere(const CVector& point, float radius, const char* name, int frames, int a, int b,
                                     int r, int g)
{
    char fullName[kScriptNameLength];
    scriptName(fullName, name);
    // Scripts cannot choose the detail; it is always 0 for their spheres.
    queueSphere(point, radius, 0, packScriptColour(a, b, r, g), frames, fullName);
}

void CEditorTools::vesko_queueLine(const CVector& p1, const CVector& p2, const char* name, int frames, int a, int b,
                                   int r, int g)
{
    char fullName[kScriptNameLength];
    scriptName(fullName, name);
    queueLine(p1, p2, packScriptColour(a, b, r, g), frames, fullName);
}

void CEditorTools::vesko_queueText3D(const char* text, const CVector& position, const char* name, int frames, int a,
                                     int b, int r, int g)
{
    char fullName[kScriptNameLength];
    scriptName(fullName, name);
    queueText3D(text, position, packScriptColour(a, b, r, g), frames, fullName);
}

// ---- Cull mode guard ------------------------------------------------------------------

CSaveCullMode::CSaveCullMode() : saved(gEditorToolsRenderer ? gEditorToolsRenderer->getCullMode() : 0) {}

// Puts back the mode read by the constructor on every way out of the guarded scope. The renderer
// is checked again because it may have been removed in between.
CSaveCullMode::~CSaveCullMode()
{
    if (gEditorToolsRenderer)
        gEditorToolsRenderer->setCullMode(saved);
}
