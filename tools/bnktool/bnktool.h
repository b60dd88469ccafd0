// Helpers that bnktool's source files share.
#pragma once

#include "sdk/os/hostmem.h"
#include "tests/support/bank_builder.h"

// A number (decimal or 0x hex) of at most 32 bits.
bool bnktoolParseNumber(const HostString& word, uint32_t& out);
// A signed decimal number.
bool bnktoolParseSigned(const HostString& word, int32_t& out);
// A number, or the hash of a name.
uint32_t bnktoolParseID(const HostString& word);
// VALUE MIN MAX from word i on.
bool bnktoolParseValue(const HostVector<HostString>& words, size_t i, SBankValue& value);
// "STATE:OBJECT,..." pairs of a state group; "X:Y:SHAPE,..." curve points.
bool bnktoolParseStates(const HostString& word, HostVector<SBankNodeState>& out);
bool bnktoolParsePoints(const HostString& word, HostVector<SBankCurvePoint>& out);
// An ID as dump prints it (0x hex), and a float.
HostString bnktoolID(uint32_t value);
HostString bnktoolFloat(float value);

// The bus line (bnktool_bus.cpp): words from "bus" on; motion when the
// bank has the feedback flag.
bool bnktoolParseBus(const HostVector<HostString>& words, bool motion, SBankBus& bus, HostString& error);
// The bus body as a source line; false when the builder would not write
// exactly this body from one.
bool bnktoolDumpBus(const uint8_t* body, uint32_t size, bool motion, HostString& line);

// The attenuation line (bnktool_attenuation.cpp): words from "attenuation"
// on; and the body as such a line, false when the builder would not write
// exactly this body from one.
bool bnktoolParseAttenuation(const HostVector<HostString>& words, SBankAttenuation& set, HostString& error);
bool bnktoolDumpAttenuation(const uint8_t* body, uint32_t size, HostString& line);
