// The immediate layer's system font and the texture decal manager: on this
// platform the font draws nothing and no decals are ever added, so both
// keep only their interfaces.
#pragma once

class COSFont
{
public:
    // Draws nothing; returns 0.
    static int DrawText(const char* text, int x, int y, unsigned int colour, unsigned int flags);
    static void flush();
};

// One list of decals per decal kind, kinds 1 to 256.
class CTextureDecalManager
{
public:
    static constexpr int kKinds = 256;

    struct SDecal {
        SDecal* next;
    };

    // Unlinks every decal of the kind in the low 16 bits of kind; kind 0
    // and kinds past the last do nothing.
    void kill(int kind);
    int count(int kind) const;

private:
    SDecal* lists[kKinds] = {};
};

extern CTextureDecalManager* gTextureDecalManager;
