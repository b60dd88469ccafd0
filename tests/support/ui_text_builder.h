// Builds the menus' text database ("ui.txt", a dialog database: one
// "TAG, text" line per entry, "//" comments) and, for the fuzz harness,
// the texts a movie shows, one a line, after a zero byte.
#pragma once

#include "sdk/os/hostmem.h"

class CUITextBuilder {
public:
    CUITextBuilder& entry(const char* tag, const char* text)
    {
        database += HostString(tag) + ", " + text + "\n";
        return *this;
    }
    CUITextBuilder& comment(const char* text)
    {
        database += HostString("// ") + text + "\n";
        return *this;
    }
    // A text a movie shows (fuzz input only).
    CUITextBuilder& shown(const char* text)
    {
        texts += HostString(text) + "\n";
        return *this;
    }
    const HostString& buildDatabase() const { return database; }
    // The database, a zero byte, then the shown texts.
    HostString buildFuzzInput() const { return database + HostString(1, '\0') + texts; }

private:
    HostString database;
    HostString texts;
};
