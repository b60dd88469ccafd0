// The game's message slots: what scripts display, the per-frame countdown.
#include "game/vadiv/game_messages.h"

#include "game/vadiv/game.h"

#include <cstring>

void CGame::displayMessage(const char* text, float duration, int slot, int x, int y, ETextAlignX align, bool boxed,
                           unsigned int colour, CBitFont* font, float scale)
{
    if (unsigned(slot) >= unsigned(kMessageSlots))
        slot = 0;
    SMessageSlot& m = m_aMessages[slot];
    if (!text || !text[0]) {
        m.timeLeft = 0.0f;
        return;
    }
    m.colour = colour;
    m.scale = scale;
    m.x = float(x);
    m.y = float(y);
    m.align = align;
    m.boxed = boxed;
    m.font = font ? font : gMediumFont;
    const size_t characters = std::strlen(text);
    m.timeLeft = duration < 0.0f ? float(characters) / kMessageCharactersPerSecond + kMessageBaseDuration : duration;
    const size_t length = characters < size_t(kMessageTextLength) ? characters : size_t(kMessageTextLength);
    std::memcpy(m.text, text, length);
    m.text[length] = 0;
}

void CGame::resetMessages()
{
    for (SMessageSlot& m : m_aMessages) {
        m.text[0] = 0;
        m.timeLeft = 0.0f;
        m.align = eTextAlignX_Center;
        m.font = gTitleFont;
        m.boxed = false;
        m.colour = 0xFFFFFFFFu;
        m.x = m.y = -1.0f;
        m.scale = 1.0f;
        m.maxWidth = -1.0f;
    }
}

void CGame::processMessages(float dt)
{
    for (SMessageSlot& m : m_aMessages) {
        m.timeLeft -= dt;
        if (!(m.timeLeft > 0.0f))
            m.timeLeft = 0.0f;
    }
}
