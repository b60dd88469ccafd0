// A network layer for the actor tests that sends every actor call and
// records each one (entity, call index, payload bytes).
#pragma once

#include <cstdint>
#include <vector>

#include "tests/engine/entity/net_fake_network.h"

namespace actor_test {

class CSendingNetwork : public net_test::CFakeNetwork {
public:
    bool isSendingNetworkCalls() override { return true; }
    void sendNetworkCall(CEntity* entity, int32_t index, const void* payload, unsigned int size) override
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(payload);
        calls.push_back({entity, index, bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>()});
    }

    struct SCall {
        CEntity* entity;
        int32_t index;
        std::vector<uint8_t> payload;
    };
    std::vector<SCall> calls;
};

}  // namespace actor_test
