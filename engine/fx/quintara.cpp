// The effects manager: the effect cache, the instance pool and handles, the
// instance heap and the per-frame passes.
#include "engine/fx/quintara.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/heap.h"
#include "engine/core/qmarray.h"
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream.h"
#include "engine/file/qmstream_file.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_variable.h"
#include "engine/fx/ref_frame.h"
#include "engine/game/editortools.h"
#include "engine/game/editortools_prims.h"
#include "engine/game/gamebase.h"
#include "engine/render/debug_font.h"
#include "engine/render/display_list.h"
#include "engine/render/bitfont.h"
#include "engine/render/mini3d.h"
#include "engine/math/euler_angles.h"
#include "engine/math/xform.h"
#include "engine/platform/gtfo.h"

const char* const kEffectDirectory = "fx";
const char* const kEffectPlaceholderFile = "placeholder.qnb";

SQuintaraGameHooks gQuintaraGameHooks = {};

namespace {

CQuintara theQuintara = {false, -1.0f, -1.0f, 65535};
void* heapPtr = nullptr;
Array<CEffect*> cachedEffects(0, kMaxQuintaraEffects);
DynamicHeap<CEffectInstance> effectInstances;

typedef DynamicHeap<CEffectInstance>::Node InstanceNode;

bool displayListInUse()
{
    return gQuintaraGameHooks.isDisplayListInUse && gQuintaraGameHooks.isDisplayListInUse();
}

// The cache key of a name: without the extension of its file part. False
// for a name too long for the key.
bool baseName(const char* name, char (&out)[kMaxQuintaraNameLength + 1])
{
    if (!name || std::strlen(name) > static_cast<size_t>(kMaxQuintaraNameLength))
        return false;
    std::strcpy(out, name);
    removeExtension(out);
    return true;
}

// Something moved a hibernating instance: it runs again.
void wakeInstance(CEffectInstance& instance)
{
    if (instance.state == eEffectInstance_Hibernating)
        instance.state = eEffectInstance_Active;
}

int slotOf(const InstanceNode* node)
{
    return static_cast<int>(node - effectInstances.nodes);
}

void fillLodAlpha()
{
    for (int c = 0; c < 256; ++c)
        CQuintara::lodAlpha[0][c] = c == 0 ? 0 : 255;
    for (int r = 1; r < 256; ++r) {
        const float exponent = 255.0f / static_cast<float>(r);
        for (int c = 0; c < 256; ++c) {
            const float base = 1.0f - static_cast<float>(c) / 255.0f;
            const float power = static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
            const int value = static_cast<int>(255.0f * (1.0f - power) + 0.5f);
            CQuintara::lodAlpha[r][c] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    }
}

// The running average the overlay shows; no timer is read, so the sample
// is 0 ms.
void updateAverage(float& average)
{
    const float sample = 0.0f;
    average = average == -1.0f ? sample : average + (sample - average) * 0.1f;
}

}  // namespace

CQuintara* gQuintara = &theQuintara;
uint8_t CQuintara::lodAlpha[256][256];
CGarbageHeap gQuintaraHeap;
bool gProcessVFX = true;
bool gRenderVFX = true;

void CQuintara::init()
{
    heapPtr = ourMalloc2(kQuintaraHeapSize + kQuintaraHeapAlignment);
    if (!heapPtr)
        GTFO("QUINTARA: Unable to allocate heap");
    const unsigned long start = (reinterpret_cast<unsigned long>(heapPtr) + kQuintaraHeapAlignment - 1) &
                                ~static_cast<unsigned long>(kQuintaraHeapAlignment - 1);
    gQuintaraHeap.init(start, kQuintaraHeapSize, kQuintaraHeapAlignment, kQuintaraHeapBlocks, 0);
    effectInstances.init(kMaxQuintaraInstances, 2);
    static const char* const kConstantNames[kQuintaraConstantCount] = {
        "constantZeroFloat", "constantOneFloat",   "constantZeroVector",
        "constantZeroOrient", "constantWhiteColor", "constantBlackColor",
    };
    for (int i = 0; i < kQuintaraConstantCount; ++i)
        kQuintaraConstantVar[i]->name = kConstantNames[i];
    fillLodAlpha();
}

void CQuintara::kill()
{
    resetEffectCache();
    effectInstances.init(0, 2);
    gQuintaraHeap.kill();
    if (heapPtr)
        ourFree2(heapPtr);
    heapPtr = nullptr;
}

void CQuintara::destroyNode(InstanceNode* node)
{
    node->item()->~CEffectInstance();
    effectInstances._remove(node);
}

void CQuintara::endInstance(InstanceNode* node, bool deferWhileRendering)
{
    node->item()->state = eEffectInstance_Inactive;
    if (!(deferWhileRendering && (addingToDisplayList || displayListInUse())))
        destroyNode(node);
}

void CQuintara::resetEffectInstances()
{
    clearingInstances = true;
    while (effectInstances.head)
        destroyNode(effectInstances.head);
    clearingInstances = false;
}

void CQuintara::resetEffectCache()
{
    resetEffectInstances();
    for (int i = 0; i < cachedEffects.n(); ++i)
        delete cachedEffects[i];
    cachedEffects.n(0);
}

void CQuintara::setViewForProcess(const CVector& position, const CEulerAngles& orientation)
{
    setQntScreenView(position, orientation);
}

void CQuintara::process(float dt, int group)
{
    if (!gProcessVFX) {
        avgProcessTime = 0;
        return;
    }
    InstanceNode* node = effectInstances.head;
    while (node) {
        CEffectInstance* instance = node->item();
        if (instance->group == group)
            instance->effect->process(dt, instance);
        InstanceNode* older = node->next;
        if (instance->state == eEffectInstance_Inactive)
            destroyNode(node);
        node = older;
    }
    if (group == 0)
        updateAverage(avgProcessTime);
}

void CQuintara::addToDisplayList(CDisplayList& list, int group)
{
    if (!gRenderVFX) {
        avgRenderTime = 0;
        return;
    }
    setQntScreenView(CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz), CMini3D::getViewOrientation());
    addingToDisplayList = true;
    for (InstanceNode* node = effectInstances.head; node; node = node->next)
        if (node->item()->group == group)
            node->item()->effect->addToDisplayList(list, node->item());
    addingToDisplayList = false;
    if (group == 0)
        updateAverage(avgRenderTime);
}

namespace {

// The overlay: its layer, colours and layout.
constexpr int kOverlayLayer = 10000;
constexpr uint32_t kOverlayShadow = 0xFF000000u;
constexpr uint32_t kOverlayTitle = 0xFF2040F0u;
constexpr uint32_t kOverlayWhite = 0xFFFFFFFFu;
constexpr uint32_t kOverlayName = 0xFFFFFF80u;
constexpr int kOverlayValueColumn = 200;  // after x0
constexpr int kOverlayTimeTitleX = 750;
constexpr int kOverlayTimeX = 900;
constexpr int kOverlayMaxRows = 22;
// The figure the overlay shows as the instance heap's size.
constexpr float kOverlayHeapKB = 204800 / 1024.0f;

struct SStateLook {
    const char* name;
    uint32_t colour;
};
const SStateLook kStateLooks[] = {
    {"Invalid", 0xFFFF80FFu}, {"Inactive", 0x80808080u}, {"Queued", 0xFFFFFF80u},
    {"Released", 0xFFF02020u}, {"Active", 0xFF20F040u}, {"Hibernating", 0xFF2040F0u},
};

const SStateLook& stateLook(int state)
{
    return state >= eEffectInstance_Inactive && state <= eEffectInstance_Hibernating ? kStateLooks[state + 1]
                                                                                      : kStateLooks[0];
}

// The debug font's cell, in whole pixels at its scale; the console's ROM
// font's cell when no debug font is loaded.
void overlayCell(int& width, int& height)
{
    if (gEdFont) {
        width = static_cast<int>(static_cast<float>(gEdFont->maxCharWidth) * gEdFont->scale);
        height = static_cast<int>(static_cast<float>(gEdFont->maxCharHeight) * gEdFont->scale);
    } else {
        width = debugFontCharWidth('W');
        height = debugFontCellHeight();
    }
}

void overlayText(CDisplayList& list, int x, int y, uint32_t colour, const char* format, ...)
{
    CDisplayListPrim_Text2D prim;
    prim.setDefaults();
    prim.colour = colour;
    prim.secondColour = kOverlayShadow;
    prim.x = x;
    prim.y = y;
    va_list args;
    va_start(args, format);
    std::vsnprintf(prim.text, sizeof prim.text, format, args);
    va_end(args);
    list.addPrim2D(prim, kOverlayLayer);
}

}  // namespace

void CQuintara::addDebugToDisplayList(CDisplayList& list)
{
    if (!debugDisplay)
        return;
    int cw = 0, lh = 0;
    overlayCell(cw, lh);
    const int x0 = gGameBase ? gGameBase->getSafeAreaBorderX() : 0;
    int y = gGameBase ? gGameBase->getSafeAreaBorderY() : 0;
    int cachedBytes = 0;
    for (int i = 0; i < cachedEffects.n(); ++i)
        cachedBytes += cachedEffects[i]->getMemorySizeInBytes();
    int activeCount = 0, activeBytes = 0;
    for (InstanceNode* node = effectInstances.head; node; node = node->next) {
        const CEffectInstance* instance = node->item();
        if (instance->group != 0)
            continue;
        ++activeCount;
        if (instance->useInstanceHeap)
            activeBytes += instance->getInstanceMemoryUsed();
    }
    overlayText(list, x0, y, kOverlayTitle, "Cached effects");
    overlayText(list, x0 + kOverlayValueColumn, y, kOverlayWhite, "%d (%.2fKB)", cachedEffects.n(),
                cachedBytes / 1024.0f);
    overlayText(list, kOverlayTimeTitleX, y, kOverlayTitle, "Process");
    overlayText(list, kOverlayTimeX, y, kOverlayWhite, "%0.4f ms", avgProcessTime);
    y += lh;
    overlayText(list, x0, y, kOverlayTitle, "Active effects");
    overlayText(list, x0 + kOverlayValueColumn, y, kOverlayWhite, "%d (%.2fKB of %.2fKB)", activeCount,
                activeBytes / 1024.0f, kOverlayHeapKB);
    overlayText(list, kOverlayTimeTitleX, y, kOverlayTitle, "Render");
    overlayText(list, kOverlayTimeX, y, kOverlayWhite, "%0.4f ms", avgRenderTime);
    y += 2 * lh;
    static const char* const kTitles[] = {"Handle", "Name", "State", "Age (s)", "Position"};
    static const int kColumns[] = {0, 6, 22, 28, 34};
    for (int i = 0; i < 5; ++i)
        overlayText(list, x0 + kColumns[i] * cw, y, kOverlayTitle, "%s", kTitles[i]);
    int rows = 0;
    for (InstanceNode* node = effectInstances.head; node && rows < kOverlayMaxRows; node = node->next) {
        const CEffectInstance* instance = node->item();
        if (instance->group != 0)
            continue;
        ++rows;
        y += lh;
        const SStateLook& look = stateLook(instance->state);
        overlayText(list, x0, y, kOverlayWhite, "%08X", static_cast<unsigned>((slotOf(node) << 16) | instance->serial));
        overlayText(list, x0 + kColumns[1] * cw, y, kOverlayName, "%s",
                    instance->effect ? static_cast<const char*>(instance->effect->name) : "");
        overlayText(list, x0 + kColumns[2] * cw, y, look.colour, "%s", look.name);
        overlayText(list, x0 + kColumns[3] * cw, y, kOverlayWhite, "%.1f", instance->age);
        overlayText(list, x0 + kColumns[4] * cw, y, kOverlayWhite, "%.1f, %.1f, %.1f", instance->position.x,
                    instance->position.y, instance->position.z);
    }
}

void CQuintara::getMemoryUsageReport(COutStream& stream, bool detailed)
{
    int total = 0;
    if (detailed) {
        stream.printf("-- Quintara ---------------------------------------\n");
        stream.printf("%-40s  %10s\n", "Name", "Bytes");
    }
    for (int i = 0; i < cachedEffects.n(); ++i) {
        const int size = cachedEffects[i]->getMemorySizeInBytes();
        total += size;
        if (detailed)
            stream.printf("%-40s  %8.2fK\n", static_cast<const char*>(cachedEffects[i]->name), size / 1024.0f);
    }
    if (detailed)
        stream.printf("--------------\n");
    FastString title("Total for %d Quintara (.QNT) particle effects", cachedEffects.n());
    stream.printf("%-40s  %8.2fKB\n", static_cast<const char*>(title), total / 1024.0f);
}

bool CQuintara::cacheEffect(const char* name, String& error, CStrList& warnings)
{
    if (!name || !name[0])
        return true;
    const char* dot = std::strrchr(name, '.');
    if (dot && !__zel_stricmp(dot, ".vtl")) {
        warnings.addf("Vantrel no longer supported.  Please replace '%s' with a Quintara effect.", name);
        return true;
    }
    char base[kMaxQuintaraNameLength + 1];
    if (!baseName(name, base)) {
        error = FastString("Effect name longer than %d characters", kMaxQuintaraNameLength);
        return false;
    }
    if (CEffect* cached = getEffect(base)) {
        if (!cached->isCached)
            cached->cache();
        return true;
    }
    if (cachedEffects.n() >= kMaxQuintaraEffects) {
        error = FastString("Too many effects already cached (%d)", kMaxQuintaraEffects);
        return false;
    }
    CEffect* effect = new CEffect;
    if (!effect) {
        error = "Out of Memory";
        return false;
    }
    char fileName[kMaxQuintaraNameLength + 8];
    std::snprintf(fileName, sizeof fileName, "%s.qnb", base);
    CInStreamFile stream;
    if (!stream.open(kEffectDirectory, fileName, eFileMode_Binary)) {
        if (!stream.open(kEffectDirectory, kEffectPlaceholderFile, eFileMode_Binary)) {
            delete effect;
            error = FastString("Can't open '%s'", fileName);
            return false;
        }
        REDTEXT(DEBUG_CHANNEL_QUINTARA, "QUINTARA: *ERROR* '%s' was NOT FOUND! - using placeholder.\n", fileName);
    }
    effect->name = base;
    effect->loadBinary(stream);
    stream.close();
    *cachedEffects.add() = effect;
    effect->cache();
    return true;
}

void CQuintara::cacheEffectUngracefully(const char* name)
{
    FastString error;
    CStrList warnings;
    cacheEffect(name, error, warnings);
}

CEffect* CQuintara::getEffect(const char* name) const
{
    char base[kMaxQuintaraNameLength + 1];
    if (!baseName(name, base))
        return nullptr;
    for (int i = 0; i < cachedEffects.n(); ++i)
        if (!__zel_stricmp(cachedEffects[i]->name, base))
            return cachedEffects[i];
    return nullptr;
}

int CQuintara::getCachedEffectCount() const
{
    return cachedEffects.n();
}

CEffect* CQuintara::getCachedEffect(int i) const
{
    return i >= 0 && i < cachedEffects.n() ? cachedEffects[i] : nullptr;
}

void CQuintara::packageHandler__qnt(int, const char* name, CInStream& stream)
{
    char base[kMaxQuintaraNameLength + 1];
    if (!baseName(name, base) || gQuintara->getEffect(base) || cachedEffects.n() >= kMaxQuintaraEffects)
        return;
    CEffect* effect = new CEffect;
    if (!effect)
        GTFO("QUINTARA: Out of memory\n");
    effect->loadBinary(stream);
    effect->name = base;
    *cachedEffects.add() = effect;
}

CEffectInstance* CQuintara::resolve(int handle) const
{
    const int slot = (handle >> 16) & 0x7FFF;
    const int serial = handle & 0xFFFF;
    if (handle == 0 || serial == 0 || slot >= effectInstances.maxSize())
        return nullptr;
    InstanceNode* node = &effectInstances.nodes[slot];
    if (!Heap<CEffectInstance>::isInUse(node) || node->item()->serial != serial)
        return nullptr;
    return node->item();
}

int CQuintara::getInstanceCount() const
{
    int count = 0;
    for (const InstanceNode* node = effectInstances.head; node; node = node->next)
        ++count;
    return count;
}

int CQuintara::startEffect(const char* name, int group, bool useInstanceHeap)
{
    if (!gProcessVFX || clearingInstances || !effectInstances.freeList)
        return 0;
    CEffect* effect = getEffect(name);
    if (!effect)
        return 0;
    if (!effect->isCached)
        GTFO("QUINTARA: Trying to start effect %s but it hasn't been cached.", static_cast<const char*>(effect->name));
    bool inUse = true;
    while (inUse) {
        lastSerial = lastSerial >= 65535 ? 1 : lastSerial + 1;
        inUse = false;
        for (const InstanceNode* node = effectInstances.head; node && !inUse; node = node->next)
            inUse = node->item()->serial == lastSerial;
    }
    InstanceNode* node = effectInstances._add();
    CEffectInstance* instance = new (node->item()) CEffectInstance;
    instance->serial = lastSerial;
    instance->group = group;
    instance->effect = effect;
    instance->duration = effect->duration;
    instance->useInstanceHeap = useInstanceHeap;
    if (effect->startDelay > 0) {
        instance->state = eEffectInstance_Queued;
        instance->startDelay = effect->startDelay;
    } else {
        instance->state = eEffectInstance_Active;
        instance->startDelay = 0;
    }
    const int handle = (slotOf(node) << 16) | lastSerial;
    if (!effect->setupEffectInstance(instance)) {
        endInstance(node, true);
        return 0;
    }
    if (effect->prerunTime > 0 && instance->state == eEffectInstance_Active)
        effect->processWithTimeSlice(effect->prerunTime, kQuintaraPrerunDT, instance);
    return handle;
}

bool CQuintara::killEffect(int handle)
{
    CEffectInstance* instance = resolve(handle);
    if (!instance)
        return false;
    endInstance(&effectInstances.nodes[(handle >> 16) & 0x7FFF], true);
    return true;
}

bool CQuintara::releaseEffect(int handle)
{
    CEffectInstance* instance = resolve(handle);
    if (!instance)
        return false;
    // A killed instance waiting to be freed (killed while the display list
    // was in use) stays killed: releasing it would bring it back to life.
    if (instance->state != eEffectInstance_Inactive)
        instance->state = eEffectInstance_Released;
    return true;
}

bool CQuintara::isEffectActive(int handle)
{
    CEffectInstance* instance = resolve(handle);
    return instance && instance->state != eEffectInstance_Inactive;
}

void CQuintara::wake(CEffectInstance& instance)
{
    wakeInstance(instance);
}

bool CQuintara::placeAt(CEffectInstance& instance, const CVector& p)
{
    if (!(std::fabs(p.x) <= kQuintaraPositionLimit && std::fabs(p.y) <= kQuintaraPositionLimit &&
          std::fabs(p.z) <= kQuintaraPositionLimit))
        return false;
    instance.position = p;
    wake(instance);
    return true;
}

bool CQuintara::setEffectPosition(int handle, const CVector& position)
{
    CEffectInstance* instance = resolve(handle);
    if (!instance)
        return false;
    placeAt(*instance, position);
    return true;
}

bool CQuintara::setEffectOrientation(int handle, const CEulerAngles& angles)
{
    CMatrix m;
    m.genMatrix(angles);
    return setEffectOrientation(handle, m);
}

bool CQuintara::setEffectOrientation(int handle, const CMatrix& orientation)
{
    CEffectInstance* instance = resolve(handle);
    if (!instance)
        return false;
    if (!qntIsFinite(orientation))
        return true;
    instance->orientation = orientation;
    wake(*instance);
    return true;
}

bool CQuintara::setEffectPositionAndOrientation(int handle, const CXForm& xform)
{
    CEffectInstance* instance = resolve(handle);
    if (!instance)
        return false;
    CMatrix orientation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            orientation.m[c][r] = xform.m[r][c];
    if (qntIsFinite(orientation) && placeAt(*instance, xform.extractTrans()))
        instance->orientation = orientation;
    return true;
}

bool CQuintara::setEffectPositionAndOrientation(int handle, const CVector& position, const CEulerAngles& angles)
{
    return setEffectPosition(handle, position) && setEffectOrientation(handle, angles);
}

bool CQuintara::setEffectPositionAndOrientation(int handle, const CVector& position, const CMatrix& orientation)
{
    return setEffectPosition(handle, position) && setEffectOrientation(handle, orientation);
}

bool CQuintara::setEffectDuration(int handle, float seconds)
{
    CEffectInstance* instance = resolve(handle);
    if (!instance)
        return false;
    instance->duration = seconds;
    // A resting instance must age again to reach its new end.
    if (seconds > 0)
        wake(*instance);
    return true;
}

bool CQuintara::setEffectSetupDisplayListChainDataCallback(int handle, EffectChainCallback callback, void* data)
{
    CEffectInstance* instance = resolve(handle);
    if (!instance)
        return false;
    instance->chainCallback = callback;
    instance->chainData = data;
    return true;
}

namespace {

void attach(CEffectInstance& instance, int type, const void* a, const void* b, const void* c, int bone)
{
    instance.attachType = type;
    instance.attachA = a;
    instance.attachB = b;
    instance.attachC = c;
    instance.attachBone = bone;
    instance.attachTag[0] = 0;
    wakeInstance(instance);
}

}  // namespace

bool CQuintara::attachEffectPositionAndOrientation(int handle, const CVector* position, const CMatrix* orientation)
{
    CEffectInstance* instance = resolve(handle);
    if (!instance)
        return false;
    attach(*instance, eEffectAttach_PositionAndOrientation, position, orientation, nullptr, -1);
    return true;
}

bool CQuintara::attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model,
                                                 const CVector* position, const CMatrix* orientation, const char* tag)
{
    CEffectInstance* instance = resolve(handle);
    // A tag longer than the instance's field is refused rather than cut to
    // some other tag's name.
    const char* name = tag ? tag : "";
    if (!instance || std::strlen(name) >= sizeof instance->attachTag)
        return false;
    attach(*instance, eEffectAttach_DeformableModel, model, position, orientation, -1);
    std::strcpy(instance->attachTag, name);
    return true;
}

bool CQuintara::attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model,
                                                  const CVector* position, const CMatrix* orientation, int bone)
{
    CEffectInstance* instance = resolve(handle);
    if (!instance)
        return false;
    attach(*instance, eEffectAttach_DeformableModel, model, position, orientation, bone);
    return true;
}

bool CQuintara::attachEffectSkeletalEmitterToDeformableModel(int handle, const CDeformableModelInstance* model,
                                                             const CVector* position, const CMatrix* orientation)
{
    CEffectInstance* instance = resolve(handle);
    if (!instance)
        return false;
    attach(*instance, eEffectAttach_SkeletalEmitter, model, position, orientation, -1);
    return true;
}

bool CQuintara::detachEffect(int handle)
{
    CEffectInstance* instance = resolve(handle);
    if (!instance)
        return false;
    instance->attachType = eEffectAttach_None;
    return true;
}
