// CNetworkStateMachine: class record, construction, level loads of a
// session, the state commands and the network listener operations.
#include "engine/game/netstate.h"

#include <cstring>

#include "engine/core/codec/crc.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor.h"
#include "engine/entity/entity_registry.h"
#include "engine/entity/net_entity.h"
#include "engine/entity/net_network_base.h"
#include "engine/file/dosio.h"
#include "engine/game/editortools.h"
#include "engine/game/gamebase.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_vm.h"

// Runs a session through its states: started, loading, loaded, round running, round over, between
// levels, session over. On the server, think picks the next state and executeRemoteStateCommand
// sends it to the stations before executing it locally; on a client, onServerCommand queues what
// arrives and think executes one command per update. Clients answer a load with a checksum of
// their actors, which the server compares with its own before the round starts or a late station
// is let in. Network callbacks that end or move the session only set pendingReason, which think
// acts on later. One machine exists at a time, reached through gNetworkStateMachine.
CNetworkStateMachine* gNetworkStateMachine = nullptr;

int32_t CNetworkStateMachine::fileVersion = 1;
// Stays -1 until initClass has added the property; setRoundTime relies on this to skip the dirty
// masks.
int32_t CNetworkStateMachine::CNetVar_roundTime::propertyIndex = -1;
CNetEntityClassType CNetworkStateMachine::NetCNetworkStateMachine_networkPropertyList;
CEntityClassType CNetworkStateMachine::registryEntry("CNetworkStateMachine", &CNetworkStateMachine::CreateFunc,
                                                     &CNetworkStateMachine::fileVersion, 1, &CEntity::registryEntry,
                                                     static_cast<int32_t>(sizeof(CNetworkStateMachine)),
                                                     &CNetworkStateMachine::NetCNetworkStateMachine_networkPropertyList);

namespace {

// Mixed into every session checksum after the actors.
const char* const kChecksumSalt = "6142";

// The walks over all stations use this to pass over records that are neither joining nor joined.
bool isStationKind(const CStationInfo& station)
{
    return station.kind == eStationKind_Joining || station.kind == eStationKind_Joined;
}

bool isLocalStation(const CStationInfo& station)
{
    return station.handle == gNetwork->getLocalStation();
}

// Restores the disc-access guard on every exit of a session level load.
class CDiskGuardScope {
public:
    // The destructor puts back the value found here rather than a fixed one, so scopes may nest.
    CDiskGuardScope() : saved(gShouldNotHitTheDisk) { gShouldNotHitTheDisk = false; }
    ~CDiskGuardScope() { gShouldNotHitTheDisk = saved; }
    // A copy would restore the flag a second time, at the end of its own life.
    CDiskGuardScope(const CDiskGuardScope&) = delete;
    CDiskGuardScope& operator=(const CDiskGuardScope&) = delete;

private:
    bool saved;
};

// "Title:" then "\n" and each line, then "\n\n"; nothing for an empty list.
void appendListText(FastString& text, const char* title, const CStrList& list)
{
    // Two entries A and B under "Errors:" give "Errors:\nA\nB\n\n". The early return lets the
    // caller join both lists without testing them.
    if (list.count == 0) return;
    text += title;
    for (int i = 0; i < list.count; ++i) {
        text += "\n";
        text += list.get(i);
    }
    text += "\n\n";
}

}  // namespace

// ---- Class record ------------------------------------------------------------------

CEntity* CNetworkStateMachine::CreateFunc()
{
    return new CNetworkStateMachine;
}

void CNetworkStateMachine::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    CEntityClassType& t = registryEntry;
    // Without a registry only the registration is skipped; the property and script set-up below
    // still runs.
    if (registry) registry->registerEntityClassType(&t);
    t.inheritProperties();

    CNetEntityClassType& net = NetCNetworkStateMachine_networkPropertyList;
    net.setAssociatedClassType(&t);
    P* p = t.add(P::eDataType_Float, "roundTime", "roundTime", ENTITY_MEMBER_OFFSET(CNetworkStateMachine, roundTime),
                 true, 4);
    p->setFlag(P::eFlag_Network1, true);
    // setRoundTime finds its dirty bit through this index, so it is stored as soon as the property
    // has been added.
    CNetVar_roundTime::propertyIndex = p->index;
    CSynchronizedProperty* s = net.add(p, &t, false);
    // The update function limits sending to changes of the whole second.
    s->setNetReckoningFunction(CNetworkStateMachine_roundTime_shouldUpdate, 0.0f, -1);
    s->setNetRecvFunction(CNetworkStateMachine_roundTime_recv);

    VeskoVirtualMachine::exportClass("CNetworkStateMachine", t.parent ? t.parent->name : "CEntity", -1);
    // No level may create the session machine by name.
    t.createFunction = nullptr;
    // The address of the pointer is exported, not a machine, so this can run before one is
    // constructed.
    VeskoVirtualMachine::exportGlobalVariable("@CNetworkStateMachine gNetworkStateMachine", &gNetworkStateMachine,
                                              nullptr, nullptr);
}

// ---- Construction ------------------------------------------------------------------

CNetworkStateMachine::CNetworkStateMachine()
    : roundTime(0.0f), loadingRoleServer(false), sessionChecksum(0), levelIndex(0), levelList(0, INT32_MAX), state(0),
      pendingReason(0), readyTime(0.0f), queuedCommandCount(0), currentLevelName(nullptr)
{
    if (gNetworkStateMachine) GTFO("There can only be one");
    resetBase();
    readyTime = 0.0f;
    resetRoundTime();
    loadingRoleServer = false;
    gNetworkStateMachine = this;
}

CNetworkStateMachine::~CNetworkStateMachine()
{
    // A machine that is still listening must not be handed events once gone.
    if (gNetEventManager) gNetEventManager->removeListener(static_cast<INetEventListener*>(this));
    // Cleared only if it still refers to this machine, so that destroying another instance leaves
    // the global alone.
    if (gNetworkStateMachine == this) gNetworkStateMachine = nullptr;
}

// ---- Session set-up ----------------------------------------------------------------

void CNetworkStateMachine::init()
{
    // The state is reset before listening starts, so the first event meets a fresh machine with an
    // empty queue.
    reset();
    if (gNetEventManager) gNetEventManager->addListener(static_cast<INetEventListener*>(this));
}

void CNetworkStateMachine::kill()
{
    // Must come first: the running game loop is stopped while the level list and the level name
    // still exist.
    endRunningRound();
    clearLevelList();
    // The name pointed into the list just released.
    currentLevelName = nullptr;
    // With a negative index, think ends a started session instead of loading a level. resetBase
    // sets it back to 0.
    levelIndex = -1;
    if (gNetEventManager) gNetEventManager->removeListener(static_cast<INetEventListener*>(this));
}

void CNetworkStateMachine::resetBase()
{
    // Overwrites the state without stopping a game loop, so a caller that may be in a running
    // round has to call endRunningRound first, as reset does.
    state = eState_NoSession;
    queuedCommandCount = 0;
    sessionChecksum = 0;
    pendingReason = 0;
    currentLevelName = nullptr;
    levelIndex = 0;
}

void CNetworkStateMachine::reset()
{
    endRunningRound();
    resetBase();
}

void CNetworkStateMachine::endRunningRound()
{
    // The round's game loop was begun by this session: a session that ends
    // while it runs stops it, as leaving the round through a command does.
    if (state != eState_RoundRunning) return;
    // The state changes before gameLoopEnd is called, so a nested call to endRunningRound returns
    // at the check above.
    state = eState_NoSession;
    if (gGameBase) gGameBase->gameLoopEnd();
}

void CNetworkStateMachine::initSession()
{
    localRole = gNetwork->isServer() ? 0 : 1;
}

bool CNetworkStateMachine::isServer() const
{
    // While a level loads, the role noted at its start is the answer, so the role stays the same
    // for the whole load whatever the network says meanwhile.
    if (state == eState_Loading) return loadingRoleServer;
    // Without a network the machine decides for itself, as a server does.
    if (!gNetwork) return true;
    return gNetwork->isServer();
}

int32_t CNetworkStateMachine::getLocalRole() const
{
    return isServer() ? 0 : 1;
}

void CNetworkStateMachine::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    gNetwork->createNetworkEntity(mode, templateEntity);
}

void CNetworkStateMachine::sync(float dt, unsigned int flags)
{
    CEntity::sync(dt, flags);
}

void CNetworkStateMachine::setLevelList(const Array<FastString>& names)
{
    // The list is emptied before the copy, so names must not be levelList itself.
    clearLevelList();
    levelList.n(names.n());
    for (int i = 0; i < names.n(); ++i) levelList[i] = names[i];
}

void CNetworkStateMachine::clearLevelList()
{
    levelList.n(0);
    levelList.allocate(0);
}

void CNetworkStateMachine::setRoundTime(float value)
{
    // Marks the property in both dirty masks, then stores the value. The index selects a 32-bit
    // word, so index 37 falls in word 1. An index that is unset or too large skips the marking,
    // which would write outside the masks, but the value is stored all the same.
    const int32_t index = CNetVar_roundTime::propertyIndex;
    if (index >= 0 && index < CEntityClassType::kMaxProperties) {
        dirtyMaskA[index / 32] |= dirtyMaskBit(index);
        dirtyMaskB[index / 32] |= dirtyMaskBit(index);
    }
    roundTime = value;
}

void CNetworkStateMachine::resetRoundTime()
{
    // A time that is already 0 is not set again, which would mark it dirty for no change.
    if (roundTime != 0.0f) setRoundTime(0.0f);
}

// ---- Level loads ---------------------------------------------------------------------

bool CNetworkStateMachine::loadLevel(const char* name, CStrList& errors, CStrList& warnings)
{
    // Held until the function returns, so the disk may be read during the load and the old guard
    // value is back on the failure returns too.
    CDiskGuardScope diskGuard;
    if (!gGameBase) {
        errors.add("CNetworkStateMachine::loadLevel - no game object");
        return false;
    }
    // The old level goes first, and then the network's list of entities to remove is reset, before
    // new actors are created.
    gGameBase->unloadEverything();
    gNetwork->resetToRemoveEntityList();

    FastString error;
    if (!gGameBase->loadLevel(name, error)) {
        errors.add(error);
        return false;
    }
    gNetwork->onLevelFileLoaded();
    // On this and the earlier failures sessionChecksum and currentLevelName keep their former
    // values; the caller must go by the result.
    if (!gGameBase->getReady(errors, warnings, false)) return false;

    // Stations agree only if their actor lists match in order, handle serial, handle index and
    // class name. One actor with a different handle index is enough to change the result. Null
    // entries are skipped and add nothing.
    CCrcCalc crc;
    const SGameBaseActorLists& lists = gGameBase->getActorLists();
    for (int i = 0; i < lists.setCount; ++i) {
        CActor* actor = lists.set[i];
        if (!actor) continue;
        const CEntity* entity = asActorBase(actor);
        crc.calcInt(entity->getHandleSerial());
        crc.calcInt(entity->getHandleIndex());
        const char* className = entity->getClassName();
        if (className && className[0]) crc.calcString(className);
    }
    // This text must be the same on all stations, or equal levels would give different checksums.
    crc.calcString(kChecksumSalt);
    sessionChecksum = crc.value;
    // Keeps the pointer, not a copy, so the caller's text must outlive its use. The state command
    // passes an entry of levelList, which is why kill clears both together.
    currentLevelName = name;
    return true;
}

bool CNetworkStateMachine::onHeroActorLoaded(bool&, CEntityHandle<CActor> actor, int index)
{
    // Indices above 1 are refused with false. An accepted hero gives true even when there is no
    // game base to receive it.
    if (index > 1) return false;
    if (gGameBase) gGameBase->setHero(actor.ptr(), index);
    return true;
}

bool CNetworkStateMachine::stationReadyToGo()
{
    // Any other pending reason is about to end the session, so the machine stays in Loading and
    // the next think ends it with that reason. A host migration does not stop the load from being
    // completed.
    if (pendingReason != 0 && pendingReason != ePending_HostMigrated) return false;
    // Moves the state to Loaded first, so isServer below asks the network again instead of using
    // the role kept for the load.
    executeLocalStateCommand(SServerCommand_GameState(eState_Loaded, 0));
    if (!isServer()) {
        // If another load is next in the queue, the level just loaded will be replaced, so its
        // checksum is not reported.
        const bool loadQueued = queuedCommandCount > 0 && commandQueue[0].state == eState_Loading;
        if (!loadQueued) gNetwork->sendClientEvent(SClientEvent_FinishLoading(sessionChecksum));
    }
    return true;
}

// ---- State commands ------------------------------------------------------------------

void CNetworkStateMachine::popQueuedCommand()
{
    if (queuedCommandCount <= 0) return;
    // Shifts the rest forward, so entry 0 remains the oldest command and the order of arrival is
    // kept.
    for (int i = 1; i < queuedCommandCount; ++i) commandQueue[i - 1] = commandQueue[i];
    --queuedCommandCount;
}

void CNetworkStateMachine::executeLocalStateCommand(const SServerCommand_GameState& command)
{
    // Read before the state changes, because once it is Loading isServer answers from
    // loadingRoleServer, which still holds the role of an earlier load.
    const bool server = isServer();
    // Any command that arrives during a round stops the game loop here, so the cases below need
    // not do it.
    if (state == eState_RoundRunning && gGameBase) gGameBase->gameLoopEnd();
    state = command.state;

    switch (state) {
    case eState_SessionStarted:
        initSession();
        break;
    // Loads already at the head of the queue are dropped before this one starts. A load that
    // stationReadyToGo later finds there has therefore arrived while this one was running.
    case eState_Loading: {
        while (queuedCommandCount > 0 && commandQueue[0].state == eState_Loading) popQueuedCommand();
        loadingRoleServer = server;
        levelIndex = command.param;
        CStrList errors;
        CStrList warnings;
        gNetwork->onLoadingBegin(2, 10);
        // A level index from a command is checked against the list before use.
        const bool inList = levelIndex >= 0 && levelIndex < levelList.n();
        // Out of range, the name is empty and serves only the error message. With three levels,
        // index 3 takes this path and loadLevel is not called.
        const char* name = inList ? static_cast<const char*>(levelList[levelIndex]) : "";
        if (!inList) errors.addf("CNetworkStateMachine - no level %d in the level list", levelIndex);
        if (inList && loadLevel(name, errors, warnings)) {
            // The wait for other stations starts at 0 here, before stationReadyToGo enters Loaded.
            readyTime = 0.0f;
            stationReadyToGo();
        } else {
            FastString errorText;
            FastString warningText;
            appendListText(errorText, "Errors:", errors);
            appendListText(warningText, "Warnings:", warnings);
            FastString message;
            message.printf("NETWORK: failed to load map '%s'\n\n%s%s\n", name, static_cast<const char*>(errorText),
                           static_cast<const char*>(warningText));
            if (gEd) gEd->error("%s", static_cast<const char*>(message));
            // A nested call ends the session, and control then comes back here for onLoadingEnd. A
            // pending reason, such as a network error during the load, takes precedence over the
            // general load failure.
            executeLocalStateCommand(
                SServerCommand_GameState(eState_SessionOver, pendingReason ? pendingReason : eEnd_LoadFailed));
        }
        // Closes onLoadingBegin after success and failure alike.
        gNetwork->onLoadingEnd();
        break;
    }
    case eState_RoundRunning:
        gNetwork->onRoundStart();
        if (gGameBase) gGameBase->gameLoopBegin();
        resetRoundTime();
        break;
    case eState_RoundOver:
        // Only the server advances the index; a client takes it from the next Loading command. An
        // ordinary end of level 1 moves to 2, while kReplayLevel leaves 1 to be loaded again.
        if (isServer() && command.param != kReplayLevel) ++levelIndex;
        VeskoVirtualMachine::killAllThreads();
        break;
    case eState_BetweenLevels:
        gNetwork->onBetweenLevels();
        break;
    case eState_SessionOver:
        levelIndex = 0;
        break;
    default:
        break;
    }
}

void CNetworkStateMachine::sendToStation(const CStationInfo& station, const SServerCommand_GameState& command)
{
    // The local station is skipped because executeRemoteStateCommand runs the command here
    // directly.
    if (!isLocalStation(station)) gNetwork->sendServerCommand(station.handle, command);
}

void CNetworkStateMachine::executeRemoteStateCommand(const SServerCommand_GameState& command, ENetExecuteType type)
{
    // Remote stations come before the local execution, which for Loading runs the whole level load
    // and can change state and levelIndex. Joined stations get every command given here; joining
    // ones get it only when type includes them, and then through updateJIPStation. Without
    // multiplayer only the local part runs.
    if (gMultiplayer) {
        for (CNetworkBase::CStationIterator it(eStationSelection_All); !it.end(); it.next()) {
            CStationInfo* station = it.current();
            if (!station || !isStationKind(*station)) continue;
            if (station->kind == eStationKind_Joined) {
                sendToStation(*station, command);
                // This record is what areStationsReady reads: it shows Loading until the station's
                // own report replaces it with Loaded.
                gNetwork->setLastStateCommand(station->handle, command);
            } else if (type == eNetExecute_JoinedAndJoining) {
                sendToStation(*station, command);
                updateJIPStation(*station, command);
            }
        }
    }
    executeLocalStateCommand(command);
}

// Returns false as soon as one remote joined station is still loading and the wait has not
// expired. A station with the wrong checksum, or one that is late after the wait, is sent a
// session end and no longer holds up the rest. With two stations loaded and one not, the result is
// false until the wait runs out, then true.
bool CNetworkStateMachine::areStationsReady(bool waitExpired)
{
    for (CNetworkBase::CStationIterator it(eStationSelection_Joined); !it.end(); it.next()) {
        CStationInfo* station = it.current();
        if (!station || isLocalStation(*station)) continue;
        const SServerCommand_GameState last = station->getLastStateCommand();
        if (last.state == eState_Loaded) {
            // The checksum travels in the signed param, so it is cast back before comparing:
            // 0xFFFFFFFF is stored as -1 and returns unchanged.
            if (static_cast<uint32_t>(last.param) != sessionChecksum)
                gNetwork->sendServerCommand(station->handle,
                                            SServerCommand_GameState(eState_SessionOver, eEnd_ChecksumMismatch));
        } else if (waitExpired) {
            gNetwork->sendServerCommand(station->handle, SServerCommand_GameState(eState_SessionOver, eEnd_LoadTimeout));
        } else {
            return false;
        }
    }
    return true;
}

void CNetworkStateMachine::updateJIPStation(const CStationInfo& station, const SServerCommand_GameState& command)
{
    // Taken before the record is overwritten. A Loaded report carries a checksum, so the level
    // index the station was told to load is found only in the previous command.
    const SServerCommand_GameState previous = station.getLastStateCommand();
    const CNetStationHandle handle = station.handle;
    gNetwork->setLastStateCommand(handle, command);
    if (command.state != eState_Loaded) return;

    // Before Loaded, sessionChecksum does not yet belong to the level being loaded, so there is
    // nothing to compare.
    if (state >= eState_Loaded && static_cast<uint32_t>(command.param) != sessionChecksum) {
        gNetwork->sendServerCommand(handle, SServerCommand_GameState(eState_SessionOver, eEnd_ChecksumMismatch));
        return;
    }
    switch (state) {
    case eState_Loading:
    // If the station was sent level 2 and the session has moved on to 3, the indices differ and it
    // stays joining.
    case eState_Loaded:
        // The station loaded the level the session is on.
        if (previous.param == levelIndex) gNetwork->promoteStation(handle, eStationKind_Joined);
        break;
    // The round has already begun, so the station goes through the network's join step instead of
    // being promoted directly.
    case eState_RoundRunning:
        gNetwork->startStationJoin(handle);
        break;
    // No level is loaded or running to join. With three levels, index 1 tells the station to wait
    // and index 2 ends its session.
    default: {
        const SServerCommand_GameState next = levelIndex < levelList.n() - 1
                                                  ? SServerCommand_GameState(eState_WaitingForNextLevel, 0)
                                                  : SServerCommand_GameState(eState_SessionOver, eEnd_JoinedTooLate);
        gNetwork->sendServerCommand(handle, next);
        gNetwork->setLastStateCommand(handle, next);
        break;
    }
    }
}

// ---- Per-update step -----------------------------------------------------------------

void CNetworkStateMachine::think(float dt)
{
    bool server = isServer();

    if (pendingReason == ePending_HostMigrated) {
        // Cleared first, so the migration is handled once. The role is then read again, since this
        // station may have become the server; if not, it waits for the new host's commands.
        pendingReason = 0;
        server = isServer();
        if (!server) return;
        gNetwork->onHostMigrated(gNetwork->getHostMigrationValue(), 2);
        // A session that had not got past its round goes to BetweenLevels. The level index is not
        // advanced, so the next think loads the same level again.
        if (state <= eState_RoundRunning)
            executeRemoteStateCommand(SServerCommand_GameState(eState_BetweenLevels, ePending_HostMigrated),
                                      eNetExecute_JoinedOnly);
        return;
    }
    if (pendingReason != 0) executeLocalStateCommand(SServerCommand_GameState(eState_SessionOver, pendingReason));

    CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
    if (!server) {
        if (queuedCommandCount > 0) {
            // Copied and removed before it runs, because popping shifts the array and the Loading
            // case pops entries itself.
            const SServerCommand_GameState command = commandQueue[0];
            popQueuedCommand();
            executeLocalStateCommand(command);
        }
        // A client leaves the round on its own only to quit. For other results it waits for the
        // server's command.
        if (state == eState_RoundRunning && gGameBase && !gGameBase->gameLoopProcess(&result) &&
            result == CGameBase::eGameLoopQuitLevel)
            executeLocalStateCommand(SServerCommand_GameState(eState_SessionOver, eEnd_Ordinary));
        return;
    }

    // The session ends locally as well, so the switch below finds SessionOver and does nothing
    // more in this update.
    if (gMultiplayer && state != eState_SessionOver && gNetwork->getStationCount() < 1)
        executeRemoteStateCommand(SServerCommand_GameState(eState_SessionOver, eEnd_NoStations), eNetExecute_JoinedOnly);

    switch (state) {
    case eState_SessionStarted:
        if (levelIndex >= 0)
            executeRemoteStateCommand(SServerCommand_GameState(eState_Loading, levelIndex),
                                      eNetExecute_JoinedAndJoining);
        else
            executeRemoteStateCommand(SServerCommand_GameState(eState_SessionOver, eEnd_Ordinary),
                                      eNetExecute_JoinedOnly);
        break;
    case eState_Loaded:
        // The wait for the stations' reports is measured from the end of the load.
        readyTime += dt;
        // Joining stations are left out of the round start; updateJIPStation brings them in when
        // they report.
        if (areStationsReady(readyTime > kReadyWaitSeconds))
            executeRemoteStateCommand(SServerCommand_GameState(eState_RoundRunning, 0), eNetExecute_JoinedOnly);
        break;
    case eState_RoundRunning:
        setRoundTime(roundTime + dt);
        if (gGameBase && !gGameBase->gameLoopProcess(&result)) {
            switch (result) {
            // Quitting is executed locally only, whereas the in-game menu result below also sends
            // the session end to joined and joining stations.
            case CGameBase::eGameLoopQuitLevel:
                executeLocalStateCommand(SServerCommand_GameState(eState_SessionOver, eEnd_Ordinary));
                break;
            case CGameBase::eGameLoopInGameMenu:
                executeRemoteStateCommand(SServerCommand_GameState(eState_SessionOver, eEnd_Ordinary),
                                          eNetExecute_JoinedAndJoining);
                break;
            case CGameBase::eGameLoopRestart:
                executeRemoteStateCommand(SServerCommand_GameState(eState_RoundOver, kReplayLevel),
                                          eNetExecute_JoinedOnly);
                break;
            default:
                executeRemoteStateCommand(SServerCommand_GameState(eState_RoundOver, 0), eNetExecute_JoinedOnly);
                break;
            }
        }
        break;
    case eState_RoundOver:
        executeRemoteStateCommand(SServerCommand_GameState(eState_BetweenLevels, 0), eNetExecute_JoinedOnly);
        break;
    // The index was already advanced on entering RoundOver. With three levels, the last round
    // leaves it at 3, which fails the test and ends the session.
    case eState_BetweenLevels:
        if (levelIndex >= 0 && levelIndex < levelList.n())
            executeRemoteStateCommand(SServerCommand_GameState(eState_Loading, levelIndex),
                                      eNetExecute_JoinedAndJoining);
        else
            executeRemoteStateCommand(SServerCommand_GameState(eState_SessionOver, eEnd_Ordinary),
                                      eNetExecute_JoinedAndJoining);
        break;
    default:
        break;
    }
}

// ---- Listener operations -------------------------------------------------------------

CStationInfo* CNetworkStateMachine::findStation(CNetStationHandle station)
{
    const int32_t index = gNetwork->getStationIndex(station);
    return index == -1 ? nullptr : gNetwork->getStationInfo(index);
}

void CNetworkStateMachine::onServerCommand(SServerCommandBase* command)
{
    // Accepted commands are only queued here; think runs them in order, one per update.
    if (!command || command->type != eServerCommand_GameState) return;
    // A full queue drops the newest command rather than overrun.
    if (queuedCommandCount >= kMaxQueuedCommands) return;
    const SServerCommand_GameState* gameState = static_cast<const SServerCommand_GameState*>(command);
    SServerCommand_GameState& slot = commandQueue[queuedCommandCount++];
    slot.size = gameState->size;
    slot.type = gameState->type;
    slot.state = gameState->state;
    slot.param = gameState->param;
}

void CNetworkStateMachine::onClientEvent(CNetStationHandle station, SClientEventBase* event)
{
    if (!event || event->type != eClientEvent_FinishLoading) return;
    const SClientEvent_FinishLoading* loaded = static_cast<const SClientEvent_FinishLoading*>(event);
    // The report is turned into a Loaded command with the checksum as its parameter, the form in
    // which areStationsReady and updateJIPStation compare it.
    const SServerCommand_GameState command(eState_Loaded, static_cast<int32_t>(loaded->checksum));
    CStationInfo* record = findStation(station);
    if (!record) return;
    // A joining station is judged at once and may be promoted. For a joined one the report is only
    // recorded, and areStationsReady judges it during the wait.
    if (record->kind == eStationKind_Joining)
        updateJIPStation(*record, command);
    else
        gNetwork->setLastStateCommand(record->handle, command);
}

void CNetworkStateMachine::onStationJoined(CNetStationHandle station)
{
    // The range test depends on the order of the state values: it admits stations from
    // SessionStarted up to BetweenLevels.
    if (!isServer() || state < eState_SessionStarted || state > eState_BetweenLevels) return;
    CStationInfo* record = findStation(station);
    if (!record) return;
    const CNetStationHandle handle = record->handle;

    const SServerCommand_GameState started(eState_SessionStarted, 0);
    // The session start goes out before any level command, so the new station sets up its role
    // before it loads.
    gNetwork->sendServerCommand(handle, started);
    updateJIPStation(*record, started);
    switch (state) {
    case eState_Loading:
    case eState_Loaded:
    case eState_RoundRunning: {
        // Recording this load keeps the level index in the station's last command, where
        // updateJIPStation looks for it when the checksum arrives.
        const SServerCommand_GameState load(eState_Loading, levelIndex);
        gNetwork->sendServerCommand(handle, load);
        updateJIPStation(*record, load);
        break;
    }
    case eState_RoundOver:
    case eState_BetweenLevels:
        // The same test on the remaining levels as in updateJIPStation: a station that arrives
        // between rounds either waits or is turned away.
        if (levelIndex >= levelList.n() - 1) {
            const SServerCommand_GameState tooLate(eState_SessionOver, eEnd_JoinedTooLate);
            gNetwork->sendServerCommand(handle, tooLate);
            gNetwork->setLastStateCommand(handle, tooLate);
        } else {
            const SServerCommand_GameState wait(eState_WaitingForNextLevel, 0);
            gNetwork->sendServerCommand(handle, wait);
            updateJIPStation(*record, wait);
        }
        break;
    default:
        break;
    }
}

void CNetworkStateMachine::onHostMigration(CNetStationHandle oldHost, CNetStationHandle)
{
    if (state < eState_SessionStarted || state > eState_BetweenLevels) return;
    // Counts the players left without the old host. If the remaining stations have 1 and 1, the
    // sum is 2 and the session migrates; if the old host had the only players, the sum is 0 and
    // the session ends. think acts on the reason later.
    int32_t players = 0;
    for (CNetworkBase::CStationIterator it(eStationSelection_All); !it.end(); it.next()) {
        CStationInfo* station = it.current();
        if (station && isStationKind(*station) && station->handle != oldHost) players += station->getPlayerCount();
    }
    pendingReason = players <= 0 ? eEnd_HostLeftAlone : ePending_HostMigrated;
}

void CNetworkStateMachine::onNetworkError(ENetworkError error)
{
    // Other error values leave pendingReason as it was, so the session goes on.
    if (error == 0) pendingReason = eEnd_NetworkError0;
    else if (error == 2) pendingReason = eEnd_NetworkError2;
}

// ---- Synchronised roundTime ------------------------------------------------------------

bool CNetworkStateMachine_roundTime_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float,
                                                 unsigned slot, float, int)
{
    // A missing entity, property, history or record gives false, so no update is requested without
    // a recorded value to compare.
    if (!entity || !property || !entity->isOfTypeHash(CNetworkStateMachine::registryEntry.nameHash)) return false;
    CNetworkHistory* history = property->getAs_networkHistory(entity);
    if (!history) return false;
    const void* record = history->getCurrentHistory(slot);
    if (!record) return false;
    float recorded;
    // The record is untyped bytes, so the float is copied out rather than read through a cast
    // pointer.
    std::memcpy(&recorded, record, sizeof recorded);
    const CNetworkStateMachine* machine = static_cast<const CNetworkStateMachine*>(entity);
    // Compares whole seconds: going from 12.2 to 12.9 requests nothing, while reaching 13.0 does.
    // This avoids an update for each frame's small step.
    return static_cast<int32_t>(recorded) != static_cast<int32_t>(machine->roundTime);
}

// Registered in initClass; receiving a round time triggers no further step in the machine.
void CNetworkStateMachine_roundTime_recv(const CEntity*, const CSynchronizedProperty*, const void*, bool) {}
