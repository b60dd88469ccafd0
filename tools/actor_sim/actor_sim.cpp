// actor_sim: a test host for a level text's actors, with no level set, or
// (--world) the game playing a level of the disc.
//
// It registers every class the game does, from the game's own class list
// (registerGameClasses), reads the level text, loads the level's script
// programs when the disc holds them, sets the actors up, starts the level
// (its "void setupLevel()") and steps the frames headless in the game
// loop's order: autonomy, process, physics, display list. Every actor that
// wants processing is processed, in ascending process priority: there are
// no rooms to be in range of. The physics step runs through the game loop's
// seam, which this host leaves empty (no level set, no physics world), so it
// steps nothing, and actors that make bodies or joints fail their set-up
// with "no physics world".
//
// Event texts that no loaded program exports are bound to a recorder
// instead of failing the set-up; each such text is named once on stderr
// (the logger), and with --events every call of such an event is printed:
// the frame, the actor, the property key, the call text and the frame's
// words (an actor's name where a word is an actor of the level). With
// --events the effects that actors start, kill and release are printed
// too, by handle; the effects run after the display list, as in the game.
//
// With --world the game itself plays a level of the disc instead: its own
// start-up (every seam the program fills), its level load and preparation
// (the level set with its rooms, collision and water, the physics world,
// the scripts, the heroes) and its frames, deterministically, with the
// frames written as PNGs and the mix as a WAV when asked, and the first view
// on a camera path or an orbit the options name. --events then prints the
// effects actors start, kill and release.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/actors/actor_game_services.h"
#include "engine/actors/bone_sim_actor_base.h"
#include "engine/anim/bone_sim.h"
#include "engine/anim/cloth_sim.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/physics/body.h"
#include "engine/physics/joint.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/physobj_def.h"
#include "engine/physics/pinch.h"
#include "engine/anim/instance_services.h"
#include "engine/actors/camera_path_actor.h"
#include "engine/actors/physics_box_test.h"
#include "engine/actors/physics_object_base.h"
#include "engine/actors/conbelt.h"
#include "engine/actors/wind_actor.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/core/vartable.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/actor.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/dosio.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/writer.h"
#include "engine/fx/particle_fx.h"
#include "engine/game/gamebase.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/level.h"
#include "engine/game/levelscript.h"
#include "engine/platform/ptrword.h"
#include "engine/render/actor_render_services.h"
#include "engine/render/bitfont.h"
#include "engine/render/colour_track.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/model_cache.h"
#include "engine/render/texture.h"
#include "engine/render/wiirend.h"
#include "engine/script/event_command.h"
#include "engine/world/cinemat_services.h"
#include "engine/world/collision_tree_services.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/ai_controller.h"
#include "game/actors/character.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_classes.h"
#include "game/vadiv/game_view.h"
#include "game/vadiv/game_views.h"
#include "engine/game/heroes.h"
#include "engine/platform/deterministic.h"
#include "sdk/ax/control.h"
#include "sdk/gx/rast/rast_output.h"
#include "sdk/dvd/control.h"
#include "sdk/os/hostmem.h"
#include "tests/support/host_file.h"
#include "tests/support/tool_cli.h"

namespace {

const char* const kTool = "actor_sim";
const char* const kUsage =
    "usage: actor_sim LEVEL [--disc DIR] [--frames N] [--dt S] [--events] [--dump NAME] [--list-classes]\n"
    "       actor_sim LEVEL --world --disc DIR [--frames N] [--events] [--dump NAME] [--png DIR]\n"
    "                 [--wav FILE] [--camera-path NAME | --orbit NAME,RADIUS,RPS,HEIGHT]\n"
    "                 [--physics-debug FROM,TO] [--trace NAME]... [--trace-camera]\n"
    "                 [--tweak FRAME:CATEGORY/NAME=VALUE]...\n"
    "       actor_sim --list-classes\n"
    "Sets up the actors of the level text LEVEL with no level set and steps them\n"
    "headless (autonomy, process, physics, display list), then prints each actor's\n"
    "state.\n"
    "  --disc DIR      the disc folder; the level's script programs (world\\global.vesko\n"
    "                  and world\\<level>.vesko) are loaded from it when present\n"
    "  --frames N      frames to step (default 30, at most 1000000)\n"
    "  --dt S          seconds per frame (default 1/30; above 0, at most 1)\n"
    "  --events        print every call of an event whose text no program exports,\n"
    "                  and the effects that actors start, kill and release (with\n"
    "                  --world the effects only)\n"
    "  --dump NAME     print the named actor's property text after the frames\n"
    "  --list-classes  print the registered classes with their properties, inherited\n"
    "                  ones first\n"
    "With --world the level is played by the game itself, deterministically: LEVEL\n"
    "names a level of the disc (world\\LEVEL.lvl), which loads with its level set\n"
    "(rooms, collision, the physics world), its scripts and its heroes, and the game's\n"
    "frames run (simulation, physics, views, the renderer and the sound engine).\n"
    "  --world         play the level through the game (needs --disc and a hero)\n"
    "  --png DIR       write each frame to DIR/frame_NNNNN.png, from the level's first\n"
    "  --wav FILE      write what the sound engine mixes to a WAV file\n"
    "  --camera-path NAME\n"
    "                  the first view runs along the level's camera path NAME\n"
    "  --orbit NAME,RADIUS,RPS,HEIGHT\n"
    "                  the first view circles the actor NAME at RADIUS feet, RPS turns\n"
    "                  a second, HEIGHT feet above its middle\n"
    "  --physics-debug FROM,TO\n"
    "                  the physics debug view (every geom in its body's state colour)\n"
    "                  is on in frames FROM to TO\n"
    "  --trace NAME    print the named actor's position after every frame (with the\n"
    "                  widest gap of its body's joints, its cloth's tips and the\n"
    "                  places of a box test's bodies; for a physics object its hit\n"
    "                  points and parts; for a character its AI goal and navigation\n"
    "                  state, script animation and look-at target)\n"
    "  --trace-camera  print the main view's camera position after every frame\n"
    "  --tweak FRAME:CATEGORY/NAME=VALUE\n"
    "                  sets the tweakable NAME of CATEGORY to VALUE before frame FRAME\n"
    "                  (1 is the first), e.g. 100:Rendering/Render collision geometry=1;\n"
    "                  may be given again\n"
    "Without a camera option the view is the game's own for the first hero.\n";

const int kMaxFrames = 1000000;
// Largest level text read.
const size_t kMaxLevelBytes = 16u << 20;
// Room for one actor's property text.
const int kDumpBytes = 1 << 20;

// A tweakable set before a frame of a --world run.
struct STweak {
    int frame = 0;
    HostString category;
    HostString name;
    float value = 0.0f;
};

struct SOptions {
    const char* level = nullptr;
    const char* disc = nullptr;
    const char* dump = nullptr;
    int frames = 30;
    float dt = 1.0f / 30.0f;
    bool events = false;
    bool listClasses = false;
    // --world: the game plays the level.
    bool world = false;
    const char* png = nullptr;
    const char* wav = nullptr;
    const char* cameraPath = nullptr;
    HostString orbitTarget;
    float orbit[3] = {};  // radius, turns a second, height
    int physicsDebug[2] = {1, 0};  // first and last frame, none when first > last
    HostVector<const char*> traced;
    bool traceCamera = false;
    HostVector<STweak> tweaks;
};

// An event member of a level actor whose text a recorder stands in for.
struct SRecordedEvent {
    CActor* actor;
    const char* key;
    int slot;
};

// Each unexported event text gets a recorder of its own, so that a call
// (which hands a native nothing but its frame) shows which text it was.
const int kRecorderSlots = 256;
HostString gSlotTexts[kRecorderSlots];
int gSlotCount = 0;
HostVector<SRecordedEvent> gRecorded;
bool gPrintEvents = false;
int gFrame = 0;

// The host: a game base whose frames step the actors and nothing else.
class CActorSimHost : public CGameBase {
public:
    void setLevelName(const char* name) { std::snprintf(levelName, sizeof levelName, "%s", name); }
    void setFrameTime(float dt) { frameTime = dt; }
};

CActor* nextActor(CActor* actor) { return asActorBase(actor)->getNextActor(); }

CActorSimHost* gHost = nullptr;

// The level actor at a script word, or null.
const CActorBase* actorAtWord(uint32_t word)
{
    for (CActor* a = gHost ? gHost->getFirstActor() : nullptr; a; a = nextActor(a))
        if (ptrToWord(a) == word)
            return asActorBase(a);
    return nullptr;
}

// Prints a call of the text in `slot`: the owner is the actor in the first
// word when it holds that text, else the first actor that does.
void recordCall(int slot, const void* frame)
{
    if (!gPrintEvents)
        return;
    uint32_t first = 0;
    std::memcpy(&first, frame, 4);
    const SRecordedEvent* owner = nullptr;
    for (const SRecordedEvent& r : gRecorded)
        if (r.slot == slot && (!owner || ptrToWord(r.actor) == first))
            owner = &r;
    if (!owner)
        return;
    std::printf("frame %d: %s.%s: %s (", gFrame, asActorBase(owner->actor)->getName(), owner->key,
                gSlotTexts[slot].c_str());
    // The frame's size is the event's, which the owner's property holds.
    const CEntityProperty* p = owner->actor->getClassType()->findPropertyByKey(owner->key);
    const int words = p ? static_cast<const CEventBase*>(p->getAs_void(owner->actor))->getFrameBytes() / 4 : 0;
    for (int i = 0; i < words; ++i) {
        uint32_t word;
        std::memcpy(&word, static_cast<const uint8_t*>(frame) + 4 * i, 4);
        if (const CActorBase* named = actorAtWord(word))
            std::printf("%s%s", i ? ", " : "", named->getName());
        else
            std::printf("%s%d", i ? ", " : "", int32_t(word));
    }
    std::printf(")\n");
}

template <int N> void recordSlot(void* frame)
{
    recordCall(N, frame);
}

template <int... I> void (*recorderOf(int slot, std::integer_sequence<int, I...>))(void*)
{
    static void (*const kRecorders[])(void*) = {&recordSlot<I>...};
    return kRecorders[slot];
}

void (*recorder(int slot))(void*)
{
    return recorderOf(slot, std::make_integer_sequence<int, kRecorderSlots>{});
}

// The recorder slot of a text, exporting a new one under the text when no
// program exports it; -1 when the text is exported by a program, or when
// it cannot be recorded (the reason on stderr).
int recorderSlotFor(const char* owner, const char* key, const char* text)
{
    for (int i = 0; i < gSlotCount; ++i)
        if (gSlotTexts[i] == text)
            return i;
    if (VeskoVirtualMachine::findExport(text))
        return -1;
    if (gSlotCount >= kRecorderSlots) {
        std::fprintf(stderr, "%s: %s.%s: '%s' can't be recorded: more than %d event texts\n", kTool, owner, key, text,
                     kRecorderSlots);
        return -1;
    }
    char reason[kVeskoErrorBufferSize] = {};
    const int value = int(ptrToWord(reinterpret_cast<void*>(recorder(gSlotCount))));
    if (!VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Native, text, value, reason)) {
        std::fprintf(stderr, "%s: %s.%s: '%s' can't be recorded: %s\n", kTool, owner, key, text, reason);
        return -1;
    }
    std::fprintf(stderr, "%s: %s.%s: '%s' is not exported; its calls are recorded\n", kTool, owner, key, text);
    gSlotTexts[gSlotCount] = text;
    return gSlotCount++;
}

// Binds the event texts that no program exports to recorders.
void recordUnexportedEvents(CActorSimHost& host)
{
    for (CActor* a = host.getFirstActor(); a; a = nextActor(a)) {
        const CEntityClassType* type = a->getClassType();
        for (int i = 0; i < type->propertyCount; ++i) {
            const CEntityProperty* p = type->getPropertyByIndex(i);
            if (p->dataType != CEntityProperty::eDataType_CEventCommand &&
                p->dataType != CEntityProperty::eDataType_CEventCondition)
                continue;
            const char* text = static_cast<const CEventBase*>(p->getAs_void(a))->getCallText();
            if (!text[0] || __zel_stricmp(text, "true") == 0 || __zel_stricmp(text, "false") == 0)
                continue;
            const int slot = recorderSlotFor(asActorBase(a)->getName(), p->key, text);
            if (slot >= 0)
                gRecorded.push_back({a, p->key, slot});
        }
    }
}

// The game's dot-matrix font, which signs draw with, when the disc holds
// it (as the game loads it, with spaces 10 wide); signs draw nothing
// without it.
CBitFont* gMatrixFontOfDisc = nullptr;
const char* const kMatrixFontFile = "ui\\font_dotmatrix.fnt";
const int kMatrixFontSpaceWidth = 10;

void loadDiscMatrixFont()
{
    FastString error;
    CStrList warnings;
    CBitFont* font = CFontCache::load(kMatrixFontFile, error, warnings);
    if (font)
        font->setSpaceWidth(kMatrixFontSpaceWidth);
    gMatrixFontOfDisc = font;
    gActorGameShellHooks.getMatrixFont = [] { return gMatrixFontOfDisc; };
}

// The effects seam's calls that change which effects run, printed with
// --events before they go on to the effects system.
SActorEffectHooks gEffects = {};

int printedStartEffect(const char* name, int group, bool useInstanceHeap)
{
    const int handle = gEffects.startEffect(name, group, useInstanceHeap);
    if (gPrintEvents)
        std::printf("frame %d: effect '%s' started: %#x\n", gFrame, name, unsigned(handle));
    return handle;
}

bool printedKillEffect(int handle)
{
    const bool live = gEffects.killEffect(handle);
    if (gPrintEvents && live)
        std::printf("frame %d: effect %#x killed\n", gFrame, unsigned(handle));
    return live;
}

bool printedReleaseEffect(int handle)
{
    const bool live = gEffects.releaseEffect(handle);
    if (gPrintEvents && live)
        std::printf("frame %d: effect %#x released\n", gFrame, unsigned(handle));
    return live;
}

void installPrintedEffects()
{
    installParticleFx();
    gEffects = gActorEffectHooks;
    gActorEffectHooks.startEffect = printedStartEffect;
    gActorEffectHooks.killEffect = printedKillEffect;
    gActorEffectHooks.releaseEffect = printedReleaseEffect;
}

void listClasses()
{
    for (int i = 0; i < gActorClassRegistry->getCount(); ++i) {
        const CEntityClassType* type = gActorClassRegistry->findByIndex(i);
        std::printf("class %s", type->name);
        if (type->parent)
            std::printf(" : %s", type->parent->name);
        std::printf("%s (version %d)\n", type->isAbstract() ? " abstract" : "",
                    type->fileVersion ? int(*type->fileVersion) : 0);
        for (int k = 0; k < type->propertyCount; ++k) {
            const CEntityProperty* p = type->getPropertyByIndex(k);
            if (p->dataType == CEntityProperty::eDataType_GroupStart || p->dataType == CEntityProperty::eDataType_GroupEnd)
                continue;
            std::printf("  %s %s\n", p->key, CEntityProperty::getDataTypeName(p->dataType));
        }
    }
}

// The frame step: autonomy and process in ascending priority, physics, the
// reported contacts, then the display list of the actors that draw.
void stepFrame(CActorSimHost& host, CDisplayList& list, float dt)
{
    HostVector<CActorBase*> process;
    for (CActor* a = host.getFirstActor(); a; a = nextActor(a)) {
        CActorBase* base = asActorBase(a);
        if (base->isEnabled() && (base->actorFlags & kActorFlagWantsProcessing))
            process.push_back(base);
    }
    // Insertion sort: stable, so equal priorities keep the level's order.
    for (size_t i = 1; i < process.size(); ++i)
        for (size_t j = i; j > 0 && process[j - 1]->processPriority > process[j]->processPriority; --j) {
            CActorBase* t = process[j];
            process[j] = process[j - 1];
            process[j - 1] = t;
        }
    for (CActorBase* base : process) {
        if (!(base->actorFlags & kActorFlagProcessing))
            base->startProcessing();
        if ((base->actorFlags & kActorFlagProcessing) && base->getLocalRole() == 0)
            base->processAutonomy(dt);
        if (base->actorFlags & kActorFlagProcessing)
            base->process(dt);
    }
    if (gGameLoopSystems.processPhysics)
        gGameLoopSystems.processPhysics(dt);
    // The contacts the actors' moves and the physics step reported reach
    // their actors (pushes, damage, contact sounds), as in the game's frame.
    host.processCollisionNotify();
    list.reset();
    for (CActor* a = host.getFirstActor(); a; a = nextActor(a)) {
        CActorBase* base = asActorBase(a);
        if (base->isEnabled() && (base->actorFlags & kActorFlagRenderable))
            base->addToDisplayList(list);
    }
    gFx->process(dt, 0);
}

// Where each body of a box test lies, one indented line per body after the
// actor's line: its shape and the place of its centre of mass.
void printBoxTestBodies(const CBoxTest& test)
{
    static const char* const kShapeNames[eBoxTestKind_Count] = {"box", "sphere", "capsule", "cylinder", "flat-box"};
    for (int i = 0; test.boxes && i < test.boxCount; ++i) {
        const CBoxTest::CBox& box = test.boxes[i];
        if (!box.body)
            continue;
        const float* at = BodyGetPosition(box.body);
        const bool known = box.kind >= 0 && box.kind < eBoxTestKind_Count;
        std::printf("  body %d %s pos=%g,%g,%g\n", i, known ? kShapeNames[box.kind] : "unknown", at[0], at[1], at[2]);
    }
}

void printState(CGameBase& host)
{
    for (CActor* a = host.getFirstActor(); a; a = nextActor(a)) {
        const CActorBase* b = asActorBase(a);
        std::printf("%s %s pos=%g,%g,%g orient=%g,%g,%g flags=0x%x %s", b->getName(), b->getClassName(), b->pos.x,
                    b->pos.y, b->pos.z, b->orient.heading, b->orient.pitch, b->orient.bank, unsigned(b->actorFlags),
                    b->isEnabled() ? "enabled" : "disabled");
        if (b->attachParent)
            std::printf(" attached-to=%s", asActorBase(b->attachParent)->getName());
        std::printf("\n");
        if (b->getClassType() == &CBoxTest::registryEntry)
            printBoxTestBodies(static_cast<const CBoxTest&>(*b));
    }
}

int dumpActor(CGameBase& host, const char* name)
{
    CActor* actor = host.findActorByName(name);
    if (!actor)
        return toolFailure(kTool, HostString("no actor named ") + toolQuoted(name) + " after the frames");
    HostBytes buffer(kDumpBytes + 1, 0);
    COutStreamMemory out(buffer.data(), kDumpBytes);
    CWriter writer(out);
    FastString error;
    if (!actor->writeText(writer, error)) {
        // A property that fails leaves its level open: close it, so that
        // the writer can be dropped.
        FastString closeError;
        while (writer.getDepth() > 0 && writer.endBlock(closeError)) {
        }
        return toolFailure(kTool, toolQuoted(name) + ": " + static_cast<const char*>(error));
    }
    std::printf("%s", reinterpret_cast<const char*>(buffer.data()));
    return 0;
}

bool parseInt(const char* text, int* out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < 0 || v > kMaxFrames)
        return false;
    *out = int(v);
    return true;
}

bool parseSeconds(const char* text, float* out)
{
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end || !std::isfinite(v) || v <= 0 || v > 1)
        return false;
    *out = float(v);
    return true;
}

// "NAME,RADIUS,RPS,HEIGHT": a radius above 0, finite turns and height.
bool parseOrbit(const char* text, SOptions& o)
{
    const char* comma = std::strchr(text, ',');
    if (!comma || comma == text)
        return false;
    o.orbitTarget.assign(text, size_t(comma - text));
    const char* p = comma + 1;
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p || !std::isfinite(v) || std::fabs(v) > 1e4 || (i == 0 && v <= 0))
            return false;
        o.orbit[i] = float(v);
        if (*end != (i < 2 ? ',' : '\0'))
            return false;
        p = end + 1;
    }
    return true;
}

// "FROM,TO": frames from 0 to the most, FROM not after TO.
bool parseFrameRange(const char* text, int range[2])
{
    const char* comma = std::strchr(text, ',');
    if (!comma)
        return false;
    const HostString first(text, size_t(comma - text));
    return parseInt(first.c_str(), &range[0]) && parseInt(comma + 1, &range[1]) && range[0] <= range[1];
}

// The widest gap between the two ends of the body's ball, hinge and
// universal joints (where each body holds the anchor), -1 without one.
float widestJointGap(dxBody* body)
{
    float widest = -1.0f;
    for (dxJointNode* node = body ? body->firstJoint : nullptr; node; node = node->next) {
        float a[3], b[3];
        switch (JointGetType(node->joint)) {
        case eJointType_Ball:
            JointGetBallAnchor(node->joint, a);
            JointGetBallAnchor2(node->joint, b);
            break;
        case eJointType_Hinge:
            JointGetHingeAnchor(node->joint, a);
            JointGetHingeAnchor2(node->joint, b);
            break;
        case eJointType_Universal:
            JointGetUniversalAnchor(node->joint, a);
            JointGetUniversalAnchor2(node->joint, b);
            break;
        default:
            continue;
        }
        const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
        widest = std::max(widest, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    return widest;
}

// The tips of a bone-simulated actor's cloth, each with its distance from
// the origin of the bone it hangs from.
void printClothTips(const CClothSim* cloth)
{
    for (int i = 0; cloth && i < cloth->getElementCount(); ++i) {
        const SBoneSim* e = cloth->getElement(i);
        std::printf(" cloth-tip=%g,%g,%g reach=%g", e->tip.x, e->tip.y, e->tip.z, (e->tip - e->boneOrigin).length());
    }
}

// A character's physics mode, whether its soft body runs, its facing and
// tilt, its root bone's place, its cloth's tips, its AI's goal and
// navigation state, its script animation and its look-at target.
void printCharacterState(CCharacter* c)
{
    std::printf(" physics=%d limp=%d orient=%g,%g,%g", int(c->physicsMode), c->isSoftBodyActive() ? 1 : 0,
                c->orient.heading, c->orient.pitch, c->orient.bank);
    CDeformableModelInstance* model = c->modelInstance;
    if (model && model->getModelPtr()) {
        const CVector root = c->pos + c->rotation.xformB2I(model->getBoneOrgInBodySpace(0));
        std::printf(" root=%g,%g,%g", root.x, root.y, root.z);
    }
    printClothTips(c->cloth);
    // What its AI and its script make it do: the AI's goal and navigation
    // state, the animation a script plays and the actor it looks at.
    if (const CAiControllerBase* ai = c->getAiController())
        std::printf(" goal=%d nav=%d", ai->getGoalType(), ai->navState);
    const CActor* look = c->getLookAtTarget();
    std::printf(" script-anim=%d look=%s", int(c->scriptAnimation), look ? asActorBase(look)->name : "-");
}

// A physics object's hit points, whether it is enabled, how many of its
// components it still holds and which (1 held, 0 gone, in component order).
void printPhysicsObjectDamage(const CPhysicsObjectBase& object)
{
    int held = 0;
    char which[33] = {};
    for (int i = 0; i < object.componentStatus.n(); ++i) {
        held += object.componentStatus[i].enabled ? 1 : 0;
        if (i < 32)
            which[i] = object.componentStatus[i].enabled ? '1' : '0';
    }
    std::printf(" hp=%g enabled=%d components=%d held=%s", object.getHitPoints(), object.isEnabled() ? 1 : 0, held,
                which);
}

// The traced actors' positions after a frame, with the widest gap of a
// jointed body's joints, the tips of a bone-simulated actor's cloth and the
// places of a box test's bodies.
void printTraced(CGameBase& host, const SOptions& o)
{
    for (const char* name : o.traced) {
        CActor* actor = host.findActorByName(name);
        if (!actor) {
            std::printf("frame %d: %s missing\n", gFrame, name);
            continue;
        }
        CActorBase* b = asActorBase(actor);
        std::printf("frame %d: %s pos=%g,%g,%g", gFrame, name, b->pos.x, b->pos.y, b->pos.z);
        const float gap = widestJointGap(b->getODEBody(nullptr));
        if (gap >= 0.0f)
            std::printf(" joint-gap=%g", gap);
        if (actor->isOfType("CBoxTest")) {
            const CBoxTest* boxTest = static_cast<const CBoxTest*>(actor);
            for (int i = 0; i < boxTest->bodyCount(); ++i) {
                const dxBody* body = boxTest->boxes[i].body;
                if (body)
                    std::printf(" body=%g,%g,%g", body->position[0], body->position[1], body->position[2]);
            }
        }
        if (actor->isOfType("CBoneSimActorBase")) {
            CBoneSimActorBase* boneSim = static_cast<CBoneSimActorBase*>(actor);
            printClothTips(boneSim->hasClothSim ? boneSim->getClothSim() : nullptr);
        }
        if (CCharacter* c = asCharacter(actor))
            printCharacterState(c);
        if (actor->isOfType("CPhysicsObjectBase"))
            printPhysicsObjectDamage(*static_cast<CPhysicsObjectBase*>(actor));
        std::printf("\n");
    }
    if (o.traceCamera && gRenderView) {
        const CVector& p = gRenderView->position;
        std::printf("frame %d: camera pos=%g,%g,%g\n", gFrame, p.x, p.y, p.z);
    }
}

// "FRAME:CATEGORY/NAME=VALUE": a frame from 1, names not empty, a finite value.
bool parseTweak(const char* text, SOptions& o)
{
    STweak t;
    char* end = nullptr;
    errno = 0;
    const long frame = std::strtol(text, &end, 10);
    if (errno || end == text || *end != ':' || frame < 1 || frame > kMaxFrames)
        return false;
    t.frame = int(frame);
    const char* category = end + 1;
    const char* slash = std::strchr(category, '/');
    const char* equals = slash ? std::strrchr(slash, '=') : nullptr;
    if (!slash || !equals || slash == category || equals == slash + 1)
        return false;
    const double v = std::strtod(equals + 1, &end);
    if (end == equals + 1 || *end || !std::isfinite(v))
        return false;
    t.category.assign(category, size_t(slash - category));
    t.name.assign(slash + 1, size_t(equals - slash - 1));
    t.value = float(v);
    o.tweaks.push_back(t);
    return true;
}

// 0 with the options, else the exit code after the report (-1: --help).
int parseOptions(int argc, char** argv, SOptions& o)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(kUsage, stdout);
            return -1;
        } else if (!std::strcmp(a, "--events")) {
            o.events = true;
        } else if (!std::strcmp(a, "--list-classes")) {
            o.listClasses = true;
        } else if (!std::strcmp(a, "--world")) {
            o.world = true;
        } else if (!std::strcmp(a, "--trace-camera")) {
            o.traceCamera = true;
        } else if (!std::strcmp(a, "--png") || !std::strcmp(a, "--wav") || !std::strcmp(a, "--camera-path") ||
                   !std::strcmp(a, "--orbit") || !std::strcmp(a, "--physics-debug") || !std::strcmp(a, "--trace") ||
                   !std::strcmp(a, "--tweak")) {
            if (!hasValue)
                return toolUsageError(kTool, HostString(a) + " needs a value");
            const char* v = argv[++i];
            if (!std::strcmp(a, "--png"))
                o.png = v;
            else if (!std::strcmp(a, "--wav"))
                o.wav = v;
            else if (!std::strcmp(a, "--camera-path"))
                o.cameraPath = v;
            else if (!std::strcmp(a, "--trace"))
                o.traced.push_back(v);
            else if (!std::strcmp(a, "--tweak")) {
                if (!parseTweak(v, o))
                    return toolUsageError(kTool, HostString("bad value for --tweak: ") + toolQuoted(v));
            }
            else if (!std::strcmp(a, "--physics-debug") ? !parseFrameRange(v, o.physicsDebug) : !parseOrbit(v, o))
                return toolUsageError(kTool, HostString("bad value for ") + a + ": " + toolQuoted(v));
        } else if (!std::strcmp(a, "--disc") || !std::strcmp(a, "--dump") || !std::strcmp(a, "--frames") ||
                   !std::strcmp(a, "--dt")) {
            if (!hasValue)
                return toolUsageError(kTool, HostString(a) + " needs a value");
            const char* v = argv[++i];
            if (!std::strcmp(a, "--disc"))
                o.disc = v;
            else if (!std::strcmp(a, "--dump"))
                o.dump = v;
            else if (!std::strcmp(a, "--frames") ? !parseInt(v, &o.frames) : !parseSeconds(v, &o.dt))
                return toolUsageError(kTool, HostString("bad value for ") + a + ": " + toolQuoted(v));
        } else if (a[0] == '-') {
            return toolUsageError(kTool, HostString("unknown option ") + a);
        } else if (o.level) {
            return toolUsageError(kTool, HostString("more than one level: ") + toolQuoted(a));
        } else {
            o.level = a;
        }
    }
    if (!o.level && !o.listClasses)
        return toolUsageError(kTool, "missing LEVEL");
    if (!o.world && (o.png || o.wav || o.cameraPath || !o.orbitTarget.empty() ||
                     o.physicsDebug[0] <= o.physicsDebug[1] || !o.traced.empty() || !o.tweaks.empty()))
        return toolUsageError(kTool, "--png, --wav, --camera-path, --orbit, --physics-debug, --trace and --tweak need --world");
    if (!o.world && o.traceCamera)
        return toolUsageError(kTool, "--trace-camera needs --world");
    if (o.world && (!o.disc || !o.level))
        return toolUsageError(kTool, "--world needs LEVEL and --disc");
    if (o.cameraPath && !o.orbitTarget.empty())
        return toolUsageError(kTool, "--camera-path and --orbit exclude each other");
    return 0;
}

// The base name of a host path, without folders or extension.
HostString levelBaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    HostString name(slash ? slash + 1 : path);
    const size_t dot = name.rfind('.');
    return dot == HostString::npos ? name : name.substr(0, dot);
}

bool discHasFile(const char* disc, const HostString& name)
{
    HostBytes bytes;
    HostString error;
    return readHostFile((HostString(disc) + "/world/" + name).c_str(), bytes, error);
}

int simulate(CActorSimHost& host, const SOptions& o)
{
    const HostString levelPath = toolQuoted(o.level);
    HostBytes text;
    HostString readError;
    if (!readHostFile(o.level, text, readError))
        return toolFailure(kTool, readError);
    if (text.size() > kMaxLevelBytes)
        return toolFailure(kTool, levelPath + ": is too large");
    const HostString base = levelBaseName(o.level);
    host.setLevelName(base.c_str());
    CInStreamMemory stream(text.data(), int(text.size()));
    FastString error;
    if (!host.loadLevelFromStream(stream, error))
        return toolFailure(kTool, levelPath + ": " + static_cast<const char*>(error));
    host.setLevelName(base.c_str());
    if (o.dump && !host.findActorByName(o.dump)) {
        host.unloadLevel();
        return toolFailure(kTool, levelPath + ": no actor named " + toolQuoted(o.dump));
    }

    if (o.disc && discHasFile(o.disc, base + ".vesko") && !host.loadLevelScript(error)) {
        host.unloadLevel();
        return toolFailure(kTool, levelPath + ": " + static_cast<const char*>(error));
    }
    recordUnexportedEvents(host);
    if (o.disc)
        loadDiscMatrixFont();
    CStrList errors, warnings;
    const bool ready = host.setupActors(errors, warnings);
    for (int i = 0; i < warnings.count; ++i)
        std::fprintf(stderr, "%s: warning: %s\n", kTool, warnings[i]);
    if (!ready) {
        host.unloadLevel();
        return toolFailure(kTool, levelPath + ": " + (errors.count ? errors[0] : "set-up failed"));
    }
    host.setFrameTime(o.dt);
    if (!host.gameLoopStart(false, error)) {
        host.unloadLevel();
        return toolFailure(kTool, levelPath + ": " + static_cast<const char*>(error));
    }
    gPrintEvents = o.events;
    CDisplayList list;
    for (gFrame = 1; gFrame <= o.frames; ++gFrame) {
        host.setFrameTime(o.dt);
        stepFrame(host, list, o.dt);
    }
    gPrintEvents = false;
    printState(host);
    const int result = o.dump ? dumpActor(host, o.dump) : 0;
    host.gameLoopStop(false);
    host.unloadLevel();
    return result;
}

// Points the first view at the camera the options ask for: false with the
// reason when the level has no such actor.
bool aimWorldCamera(const SOptions& o, HostString& error)
{
    if (!o.cameraPath && o.orbitTarget.empty())
        return true;
    CGameView* view = gGameViewCount > 0 ? dynamic_cast<CGameView*>(gGameViewList[0]) : nullptr;
    if (!view) {
        error = "the level shows no view";
        return false;
    }
    const char* name = o.cameraPath ? o.cameraPath : o.orbitTarget.c_str();
    CActor* actor = gGame.findActorByName(name);
    if (!actor) {
        error = "no actor named " + toolQuoted(name);
        return false;
    }
    if (o.cameraPath) {
        if (actor->getClassType() != &CCameraPathActor::registryEntry) {
            error = toolQuoted(name) + " is not a camera path";
            return false;
        }
        view->setCinematCamPathActor(static_cast<CCameraPathActor*>(asActorBase(actor)), 0.0f, 0.0f, 1.0f, false);
    } else {
        view->setCinematCamOrbit(actor, o.orbit[0], o.orbit[1], 0.5f, o.orbit[2], 0.0f, -1.0f);
    }
    return true;
}

// The level played by the game: its start-up, level load and frames, as the
// program runs them, with the frames and the mix written when asked.
int playWorld(const SOptions& o)
{
    setDeterministicMode(true);
    if (o.wav && !AXControlOutputWav(o.wav))
        return toolFailure(kTool, "can't write the WAV file " + toolQuoted(o.wav));
    if (!gGame.init()) {
        AXControlCloseOutput();
        return toolFailure(kTool, "the game did not start");
    }
    // The frames are the level's: the start-up's pictures are not written.
    HostString pngError;
    int result = 0;
    if (o.png && !rastStartPngOutput(o.png, {}, pngError))
        result = toolFailure(kTool, "the picture folder " + toolQuoted(o.png) + ": " + pngError);
    // The pictures' rasteriser follows the stream from here: the renderer
    // sends its graphics set-up again (the display copy's size, the copy
    // filter, the clear colour), which it missed in the start-up.
    else if (o.png)
        wiiReInit(false);
    installPrintedEffects();
    for (const STweak& t : o.tweaks)
        if (!result && !gGVars->findMember(t.category.c_str(), t.name.c_str()))
            result = toolFailure(kTool, "no tweakable " + toolQuoted((t.category + "/" + t.name).c_str()));
    const HostString base = levelBaseName(o.level);
    FastString error;
    CStrList errors, warnings;
    if (!result && !gGame.loadLevel((base + ".lvl").c_str(), error))
        result = toolFailure(kTool, toolQuoted(base.c_str()) + ": " + static_cast<const char*>(error));
    else if (!result && !gGame.getReady(errors, warnings, false))
        result = toolFailure(kTool, toolQuoted(base.c_str()) + ": " + (errors.count ? errors[0] : "set-up failed"));
    else if (!result && gHeroCount <= 0)
        result = toolFailure(kTool, toolQuoted(base.c_str()) + ": the level has no hero to play it");
    for (int i = 0; i < warnings.count; ++i)
        std::fprintf(stderr, "%s: warning: %s\n", kTool, warnings[i]);
    if (!result) {
        gGame.gameLoopBegin();
        HostString cameraError;
        if (!aimWorldCamera(o, cameraError)) {
            result = toolFailure(kTool, toolQuoted(base.c_str()) + ": " + cameraError);
        } else {
            gPrintEvents = o.events;
            CGameBase::EGameLoopResult loop = CGameBase::eGameLoopContinue;
            for (gFrame = 1; gFrame <= o.frames; ++gFrame) {
                gGame.debugPhysicsShapes = gFrame >= o.physicsDebug[0] && gFrame <= o.physicsDebug[1];
                for (const STweak& t : o.tweaks)
                    if (t.frame == gFrame)
                        gGVars->set(t.category.c_str(), t.name.c_str(), t.value, false);
                if (!gGame.gameLoopProcess(&loop))
                    break;
                printTraced(gGame, o);
            }
            gGame.debugPhysicsShapes = false;
            gPrintEvents = false;
            printState(gGame);
            std::printf("pinch: entries=%d facing-pairs=%d tilted=%d pushed=%d\n", gPinchStats.entries,
                        gPinchStats.facingPairs, gPinchStats.tilted, gPinchStats.pushed);
            result = o.dump ? dumpActor(gGame, o.dump) : 0;
        }
        gGame.gameLoopEnd();
    }
    gGame.kill();
    AXControlCloseOutput();
    if (o.png && !result && *rastPngOutputFault())
        result = toolFailure(kTool, rastPngOutputFault());
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    SOptions options;
    const int parsed = parseOptions(argc, argv, options);
    if (parsed)
        return parsed < 0 ? 0 : parsed;
    if (options.disc && !DVDControlSetRoot(options.disc))
        return toolFailure(kTool, "can't use " + toolQuoted(options.disc) + " as the disc");

    if (options.world)
        return playWorld(options);

    gRecorded.clear();
    gSlotCount = 0;
    VeskoVirtualMachine::init();
    CActorSimHost host;
    gHost = &host;
    installScriptGameHooks();
    installActorRenderServices();
    installCameraPathServices();
    installConveyorServices();
    installWindServices();
    installWorldWindServices();
    installWorldCinematServices();
    // Emitters start, steer and end effects.
    gQuintara->init();
    installPrintedEffects();
    installCharacterServices();
    // Props read and cache their models.
    installCollisionTreeServices();
    installMaterialServices();
    installModelServices();
    // The text forms of the value types the classes hold, for --dump.
    installTextureServices();
    installColourTrackTextForm();
    installModelInstanceServices();
    // Physics objects read their definition files as the game does.
    installGamePhysicsHooks();
    CModelCache::init();
    // Fog, light shafts and signs cache their textures as the game does.
    setupScreen();
    CMini3D::init();
    initTexture(kTextureTableSize);
    FastString accelerationError;
    int result;
    if (!CMini3D::setAcceleration(accelerationError)) {
        result = toolFailure(kTool, static_cast<const char*>(accelerationError));
    } else {
        // Every class the game registers, from the game's own list.
        registerGameClasses();
        if (options.listClasses)
            listClasses();
        result = options.level ? simulate(host, options) : 0;
        unregisterGameClasses();
    }
    gHost = nullptr;
    // Everything the start-up above put in place is taken back, whichever
    // way the run ended, so that another run in the same process starts as
    // this one did. The physics definitions the level read hold their models.
    resetPhysicsManager();
    killTexture();
    CMini3D::kill();
    CMini3D::restoreVideoMode();
    CModelCache::kill();
    gQuintara->kill();
    uninstallWorldCinematServices();
    uninstallWorldWindServices();
    VeskoVirtualMachine::kill();
    return result;
}
