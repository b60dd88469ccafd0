// Message records of the session protocol: the server's commands to the
// stations and the stations' events to the server.
//
// Every message carries its protocol byte size in `size`. Those sizes are
// the protocol's own (the records as the console laid them out: a 4-byte
// table pointer, the 16-bit size padded to 4, then the 32-bit fields), not
// this host's sizeof, so that every station agrees on them; a transport
// writes the fields one by one. The virtual destructor is the only virtual
// operation of a message.
#pragma once

#include <cstdint>

// Protocol sizes of the concrete messages.
constexpr uint16_t kServerCommandGameStateSize = 20;
constexpr uint16_t kClientEventFinishLoadingSize = 16;

// Command and event types; the session ignores any other value.
enum EServerCommandType : int32_t {
    eServerCommand_GameState = 0,
};
enum EClientEventType : int32_t {
    eClientEvent_FinishLoading = 0,
};

struct SNetMessageBase {
    explicit SNetMessageBase(uint16_t byteSize) : size(byteSize) {}
    SNetMessageBase(const SNetMessageBase&) = default;
    SNetMessageBase& operator=(const SNetMessageBase&) = default;
    virtual ~SNetMessageBase() {}

    uint16_t size;  // the message's protocol byte size
};

// A command from the server to the stations.
struct SServerCommandBase : SNetMessageBase {
    SServerCommandBase(uint16_t byteSize, int32_t commandType) : SNetMessageBase(byteSize), type(commandType) {}

    int32_t type;  // EServerCommandType
};

// Sets a station's game state.
struct SServerCommand_GameState : SServerCommandBase {
    SServerCommand_GameState() : SServerCommand_GameState(0, 0) {}
    SServerCommand_GameState(int32_t gameState, int32_t parameter)
        : SServerCommandBase(kServerCommandGameStateSize, eServerCommand_GameState), state(gameState),
          param(parameter)
    {
    }

    int32_t state;
    int32_t param;
};

// An event from a station to the server.
struct SClientEventBase : SNetMessageBase {
    SClientEventBase(uint16_t byteSize, int32_t eventType) : SNetMessageBase(byteSize), type(eventType) {}

    int32_t type;  // EClientEventType
};

// A station has loaded its level.
struct SClientEvent_FinishLoading : SClientEventBase {
    explicit SClientEvent_FinishLoading(uint32_t sessionChecksum = 0)
        : SClientEventBase(kClientEventFinishLoadingSize, eClientEvent_FinishLoading), checksum(sessionChecksum)
    {
    }

    uint32_t checksum;  // the sender's session checksum
};
