/*
 * Gives the font calls empty bodies and keeps one static decal manager, reached through a global
 * pointer, whose lists are chosen by the low 16 bits of a kind.
 */
#include "engine/render/osfont.h"

namespace {

CTextureDecalManager ourTextureDecalManager;

}  // namespace

CTextureDecalManager* gTextureDecalManager = &ourTextureDecalManager;

int COSFont::DrawText(const char* text, int x, int y, unsigned int colour, unsigned int flags)
{
    (void)text;
    (void)x;
    (void)y;
    (void)colour;
    (void)flags;
    return 0;
}

void COSFont::flush()
{
}

void CTextureDecalManager::kill(int kind)
{
    const int k = kind & 0xFFFF;
    if (k < 1 || k > kKinds)
        return;
    // A reference to the list head, so the loop itself leaves the stored head null. Kind 0x10005
    // masks to 5 and uses lists[4].
    SDecal*& list = lists[k - 1];
    while (list)
        list = list->next;
}

int CTextureDecalManager::count(int kind) const
{
    const int k = kind & 0xFFFF;
    if (k < 1 || k > kKinds)
        return 0;
    int n = 0;
    for (const SDecal* d = lists[k - 1]; d; d = d->next)
        ++n;
    return n;
}
