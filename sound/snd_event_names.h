// Names behind IDs, for the debug log: GetIDFromString remembers the last
// names it hashed (a small table indexed by the ID's low byte), so a post of
// an event that no loaded bank holds can be reported by name, once per ID
// for the life of the engine. Any thread; the table has its own lock.
#pragma once

#include <cstdint>

namespace SND {
namespace SoundEngine {

// Remembers name as the string behind id.
void RememberName(uint32_t id, const char* name);
// The remembered name of id, or null.
const char* NameOf(uint32_t id, char* buffer, uint32_t size);
// Logs the first post of an unknown event ID and counts it.
void ReportUnknownEvent(uint32_t eventID);
// Distinct unknown event IDs posted since Init.
uint32_t GetUnknownEventCount();
// The n-th of them (0 when n is out of range).
uint32_t GetUnknownEvent(uint32_t n);
// Forgets the reported IDs (engine Init; the count outlives Term).
void ResetUnknownEvents();

}  // namespace SoundEngine
}  // namespace SND
