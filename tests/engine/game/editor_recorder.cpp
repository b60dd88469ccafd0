/*
 * Keeps a log of what the editor tools ask of their renderer and returns answers chosen by the
 * test, so no graphics device is needed. Calls whose order matters go into one list of strings,
 * while texts, lines, meshes and primitives are copied into lists of their own. toggle() also acts
 * as the user: it can press a key at a chosen swap, which lets a waiting message box end. The
 * fixture connects the recorder to the global pointers before each test and disconnects it
 * afterwards, since the editor object and the key table are shared by all tests.
 */
#include <gtest/gtest.h>

#include "tests/engine/game/editor_recorder.h"

#include "engine/game/keys.h"
#include "engine/platform/deterministic.h"

#include <cstring>

namespace {

// Any non-null address serves as the font: the recorder never reads it.
const char kFakeFont = 0;

}  // namespace

// The depth must be back at 0 after a balanced use; the maximum is kept as well, because it still
// shows afterwards that the lock was taken at all.
void CRecordingEditorRenderer::lockMutex()
{
    ++mutexDepth;
    if (mutexDepth > maxMutexDepth)
        maxMutexDepth = mutexDepth;
}

void CRecordingEditorRenderer::unlockMutex()
{
    --mutexDepth;
}

void CRecordingEditorRenderer::setWindow(float x, float y, float w, float h)
{
    // Coordinates are cut to whole numbers so that the entry compares as plain text, for example
    // "setWindow 0 0 640 480".
    calls.push_back("setWindow " + std::to_string(int(x)) + " " + std::to_string(int(y)) + " " +
                    std::to_string(int(w)) + " " + std::to_string(int(h)));
}

void CRecordingEditorRenderer::toggle()
{
    calls.push_back("toggle");
    ++swaps;
    // The count is raised before the comparison, so 1 means the first swap and the default 0 never
    // matches.
    if (pressAtSwap == swaps)
        keyset[keyToPress] = 1;
}

// Ignores the pixel width and breaks only at line feeds, so tests can predict the lines. An empty
// text gives no lines, "a\n" gives one, and "a\n\nb" gives three with an empty one in the middle.
int CRecordingEditorRenderer::wrapText(const CBitFont*, const char* text, char* out, int maxLines, int lineLength,
                                       int)
{
    wrappedText = text;
    // One line per line feed, cut to the slot.
    int n = 0;
    const char* p = text;
    while (*p && n < maxLines) {
        const char* end = std::strchr(p, '\n');
        if (!end)
            end = p + std::strlen(p);
        int length = int(end - p);
        // One byte of the slot is kept for the terminator. The rest of a longer line is dropped,
        // not carried over to the next slot.
        if (length > lineLength - 1)
            length = lineLength - 1;
        std::memcpy(out + n * lineLength, p, size_t(length));
        out[n * lineLength + length] = 0;
        ++n;
        // Steps over the line feed, or stays on the terminator so that the loop ends.
        p = *end ? end + 1 : end;
    }
    return n;
}

void CRecordingEditorRenderer::drawText(const CBitFont*, int x, int y, unsigned c, unsigned, const char* text)
{
    calls.push_back("drawText");
    texts.push_back({text, x, y, c});
}

void CRecordingEditorRenderer::addPrim(CDisplayList&, const CDisplayListPrim& prim)
{
    // Each primitive adds one entry to both lists, so an index means the same primitive in either.
    primTypes.push_back(prim.type);
    if (prim.type == eDisplayListPrim_Text2D)
        primTexts.push_back(static_cast<const CDisplayListPrim_Text2D&>(prim).text);
    else if (prim.type == eDisplayListPrim_Text3DPos)
        primTexts.push_back(static_cast<const CDisplayListPrim_Text3DPos&>(prim).text);
    else
        primTexts.push_back("");
}

void CRecordingEditorRenderer::setLightEnable(bool on)
{
    lighting = on;
    calls.push_back(on ? "lightOn" : "lightOff");
}

void CRecordingEditorRenderer::line(const CVector& a, const CVector& b)
{
    lines.push_back({a, b});
}

void CRecordingEditorRenderer::polyList(const SEditorVertex* vertices, int vertexCount, const unsigned short* indices,
                                        int indexCount)
{
    // Copies the arrays along with the colour and lighting in force at this moment, as later calls
    // change that state.
    SRecordedMesh mesh;
    mesh.vertices.assign(vertices, vertices + vertexCount);
    mesh.indices.assign(indices, indices + indexCount);
    mesh.colour = colour;
    mesh.lighting = lighting;
    meshes.push_back(mesh);
}

bool CRecordingEditorRenderer::setClipping(const CVector&, const CVector&)
{
    // Clipping counts as on even when the answer is that the box is not visible, so the caller has
    // to turn it off in both cases.
    clipping = true;
    return boxVisible;
}

bool CRecordingEditorRenderer::projectPoint(const CVector& point, float* x, float* y)
{
    *x = point.x * pixelsPerUnit;
    *y = point.y * pixelsPerUnit;
    // The coordinates are written even for a point behind the eye; only the result tells the
    // caller not to use them.
    return !(behindWhenNegativeZ && point.z < 0.0f);
}

int CRecordingEditorRenderer::count(const std::string& text) const
{
    int n = 0;
    // Compares whole entries, so an entry with arguments must be given with them: "clear 3", not
    // "clear".
    for (const std::string& call : calls)
        n += call == text;
    return n;
}

void EditorToolsTest::SetUp()
{
    gEditorToolsRenderer = &recorder;
    gEdFont = reinterpret_cast<const CBitFont*>(&kFakeFont);
    gNonInteractiveMode = false;
    gEd->clearQueuedRenderCalls();
    clearKeyset();
}

void EditorToolsTest::TearDown()
{
    // The recorder is a member of the fixture and is destroyed after this, so the global pointer
    // must not keep its address.
    gEditorToolsRenderer = nullptr;
    gEdFont = nullptr;
    gNonInteractiveMode = false;
    gEd->clearQueuedRenderCalls();
    clearKeyset();
    setDeterministicMode(true);
}
