// The overlay's element tree: states, animated properties and transforms.
#include "game/ui/hud_element.h"

#include <cmath>
#include <cstdio>

#include "engine/render/bitfont.h"
#include "engine/render/font_game.h"

namespace {

const float kTwoPi = 6.2831853f;

// Brings an angle into one positive turn. fmod keeps the sign of its input, so a negative
// remainder gets a full turn added: -1 becomes about 5.28.
float wrapBank(float bank)
{
    bank = std::fmod(bank, kTwoPi);
    if (bank < 0.0f)
        bank += kTwoPi;
    return bank;
}

const char* stateName(CHudElement::EState state)
{
    // Indexed by the state's number, so the names have to follow the order of EState.
    static const char* const kNames[] = {"inactive", "activating", "active", "deactivating"};
    return (state >= 0 && state <= 3) ? kNames[state] : "?";
}

template <class T>
T lerpValue(const T& from, const T& to, float t)
{
    return from + (to - from) * t;
}

// A packed colour can't go through the general form: the unsigned subtraction wraps when a byte
// falls, and carries would run from one channel into the next.
template <>
uint32_t lerpValue<uint32_t>(const uint32_t& from, const uint32_t& to, float t)
{
    return lerpHudColor(from, to, t);
}

}  // namespace

// Blends each of the four bytes by itself, so the order of the channels doesn't matter. From 0x00
// to 0xFF at t 0.5 a byte becomes 127.5, stored as 127. A t outside 0 to 1 is allowed; the clamp
// keeps the result from spilling into the neighbouring byte.
uint32_t lerpHudColor(uint32_t from, uint32_t to, float t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = float((from >> shift) & 0xFFu);
        const float b = float((to >> shift) & 0xFFu);
        float value = a + t * (b - a);
        // No number at all counts as 0.
        value = !(value > 0.0f) ? 0.0f : (value > 255.0f ? 255.0f : value);
        out |= uint32_t(value) << shift;  // cut toward zero
    }
    return out;
}

// Retargets without a jump: the new run starts at the present value and takes only the share of
// the time that the interrupted run had covered. A run from 0 to 1 stopped at progress 0.25 and
// sent back with time 2 starts at 0.25 and lasts 0.5. A settled value takes the whole time.
template <class T>
void SHudAnimated<T>::animateTo(const T& newTarget, float time)
{
    // The present value, as the last update left it.
    const T present = duration > 0.0f ? lerpValue(start, target, progress()) : target;
    const bool running = timeLeft > 0.0f && duration > 0.0f;
    // Has to be read before timeLeft and duration are overwritten below.
    const float covered = running ? progress() : 1.0f;
    start = present;
    current = present;
    target = newTarget;
    if (time <= 0.0f) {
        current = start = target;
        timeLeft = duration = 0.0f;
        return;
    }
    timeLeft = duration = time * covered;
    // Retargeting at progress 0 leaves no time to run, so the value takes the new target at once.
    if (duration <= 0.0f) {
        current = start = target;
        timeLeft = duration = 0.0f;
    }
}

// The template's body is in this source file, so other sources can link animateTo for these three
// types only.
template struct SHudAnimated<float>;
template struct SHudAnimated<uint32_t>;
template struct SHudAnimated<CVector>;

// ---- CHudElement ----

CHudElement::CHudElement() : m_apoChildren(0, kMaxChildren)
{
    // A derived class's own fields are not constructed yet, so its constructor has to set them up
    // itself.
    CHudElement::reset();
}

void CHudElement::reset()
{
    m_bEnabled = true;
    m_bShowDebug = false;
    m_eState = eActive;
    m_fStateTime = m_fStateDuration = 0.0f;
    m_oPosition.set(CVector(0, 0, 0));
    m_oBank.set(0.0f);
    m_oScale.set(1.0f);
    m_oOpacity.set(1.0f);
    m_oColor.set(0xFFFFFFFFu);
    // The children are reset while the list still holds them, which also clears their parent
    // pointers. They are not deleted, and the tree has to be built again with addChild.
    for (int i = 0; i < m_apoChildren.n(); ++i)
        m_apoChildren[i]->reset();
    m_apoChildren.n(0);
    m_poParent = nullptr;
}

void CHudElement::addChild(CHudElement* child)
{
    if (!child)
        return;
    // The transform, scale, opacity and bank getters climb this pointer, so a child can have one
    // parent at a time. Adding it twice would also process it twice a frame.
    child->m_poParent = this;
    *m_apoChildren.add() = child;
}

void CHudElement::vTransition(EState to, EState settled, float time)
{
    const EState from = m_eState;
    // leave and enter both run before m_eState changes, so code in them still sees the old state
    // there.
    leave(from, time);
    // A reversal carries over the part of the running transition already
    // covered; from a settled state the whole time is taken.
    const bool reversal = from == eActivating || from == eDeactivating;
    if (time > 0.0f && (!reversal || m_fStateDuration > 0.0f)) {
        // Example: an activation of 1 second with 0.75 left has covered a quarter, so deactivating
        // with time 2 leaves 0.5.
        const float left = reversal ? time * (1.0f - m_fStateTime / m_fStateDuration) : time;
        enter(to, time);
        m_eState = to;
        // The duration keeps the full time, not the part left, so that a further reversal finds
        // the right covered share: 0.5 left of 2 counts as three quarters covered.
        m_fStateDuration = time;
        m_fStateTime = left;
    } else {
        enter(settled, time);
        m_eState = settled;
        m_fStateTime = m_fStateDuration = 0.0f;
    }
}

void CHudElement::activate(float time)
{
    if (!m_bEnabled)
        return;
    // A call while already activating or active does nothing, so repeated calls don't restart the
    // transition.
    if (m_eState == eInactive || m_eState == eDeactivating)
        vTransition(eActivating, eActive, time);
}

void CHudElement::deactivate(float time)
{
    // m_bEnabled isn't asked here, so a disabled element can still be taken down.
    if (m_eState == eActive || m_eState == eActivating)
        vTransition(eDeactivating, eInactive, time);
}

// Values are worked out first and time is taken off last, so the first call after animateTo shows
// the start value. An inactive element returns early, which freezes its animations and its whole
// subtree.
void CHudElement::process(float dt)
{
    if (m_eState == eInactive)
        return;
    m_oPosition.current = lerpValue(m_oPosition.start, m_oPosition.target, m_oPosition.progress());
    m_oBank.current = wrapBank(lerpValue(m_oBank.start, m_oBank.target, m_oBank.progress()));
    m_oScale.current = lerpValue(m_oScale.start, m_oScale.target, m_oScale.progress());
    m_oOpacity.current = lerpValue(m_oOpacity.start, m_oOpacity.target, m_oOpacity.progress());
    m_oColor.current = lerpHudColor(m_oColor.start, m_oColor.target, m_oColor.progress());
    for (int i = 0; i < m_apoChildren.n(); ++i)
        m_apoChildren[i]->process(dt);
    // Settling is tested before the time is reduced: with 0.5 left and steps of 0.25, the second
    // call reaches 0 and the third settles. The end values are thus computed once more before the
    // state changes.
    if (m_fStateTime <= 0.0f) {
        if (m_eState == eDeactivating) {
            enter(eInactive, 0.0f);
            m_eState = eInactive;
        } else if (m_eState == eActivating) {
            enter(eActive, 0.0f);
            m_eState = eActive;
        }
    }
    m_fStateTime = m_fStateTime - dt > 0.0f ? m_fStateTime - dt : 0.0f;
    m_oPosition.tick(dt);
    m_oBank.tick(dt);
    m_oScale.tick(dt);
    m_oOpacity.tick(dt);
    m_oColor.tick(dt);
}

void CHudElement::processInput(float dt)
{
    // A deactivating element is still drawn but takes no input, and neither does anything below
    // it.
    if (m_eState != eActivating && m_eState != eActive)
        return;
    for (int i = 0; i < m_apoChildren.n(); ++i)
        m_apoChildren[i]->processInput(dt);
}

void CHudElement::render()
{
    if (m_eState == eInactive)
        return;
    for (int i = 0; i < m_apoChildren.n(); ++i)
        m_apoChildren[i]->render();
}

CXForm CHudElement::getTransform() const
{
    CXForm rotation, scale, translation;
    rotation.setupRotZ(m_oBank.current);
    scale.setupScale(m_oScale.current);
    translation.setupTranslate(m_oPosition.current);
    // Factors apply from left to right. Translation comes last, so an element's own bank and scale
    // don't move its position.
    return rotation * scale * translation;
}

CXForm CHudElement::getLocalToScreenTransform() const
{
    CXForm xform = getTransform();
    for (const CHudElement* parent = m_poParent; parent; parent = parent->m_poParent)
        xform = xform * parent->getTransform();
    return xform;
}

CVector CHudElement::getScreenPosition() const
{
    return getLocalToScreenTransform().extractTrans();
}

float CHudElement::getScreenScale() const
{
    float scale = 1.0f;
    for (const CHudElement* e = this; e; e = e->m_poParent)
        scale *= e->m_oScale.current;
    return scale;
}

float CHudElement::getScreenOpacity() const
{
    float opacity = 1.0f;
    for (const CHudElement* e = this; e; e = e->m_poParent)
        opacity *= e->m_oOpacity.current;
    return opacity;
}

float CHudElement::getScreenBank() const
{
    float bank = 0.0f;
    // The sum isn't wrapped, so it can exceed one turn even though process wraps each element's
    // own bank.
    for (const CHudElement* e = this; e; e = e->m_poParent)
        bank += e->m_oBank.current;
    return bank;
}

// y moves down one line per text written, 11 in all, so the caller can print another element
// below. Children are not printed.
void CHudElement::renderDebug(int& x, int& y)
{
    if (!m_bShowDebug)
        return;
    CBitFont* font = getDebugFont();
    if (!font)
        return;
    char line[192];
    auto write = [&](const char* text) {
        font->drawText(text, x, y, 0xFFFFFFFFu, 0xFF000000u);
        y += font->maxCharHeight;
    };
    std::snprintf(line, sizeof line, "[%.2f/%.2f] state: %s", m_fStateTime, m_fStateDuration, stateName(m_eState));
    write(line);
    const SHudAnimated<CVector>& p = m_oPosition;
    std::snprintf(line, sizeof line, "[%.2f/%.2f] pos: [%.2f, %.2f, %.2f] | [%.2f, %.2f, %.2f]", p.timeLeft,
                  p.duration, p.current.x, p.current.y, p.current.z, p.target.x, p.target.y, p.target.z);
    write(line);
    std::snprintf(line, sizeof line, "[%.2f/%.2f] bank: %.2f | %.2f", m_oBank.timeLeft, m_oBank.duration,
                  m_oBank.current, m_oBank.target);
    write(line);
    std::snprintf(line, sizeof line, "[%.2f/%.2f] scale: %.2f | %.2f", m_oScale.timeLeft, m_oScale.duration,
                  m_oScale.current, m_oScale.target);
    write(line);
    std::snprintf(line, sizeof line, "[%.2f/%.2f] opacity: %.2f | %.2f", m_oOpacity.timeLeft, m_oOpacity.duration,
                  m_oOpacity.current, m_oOpacity.target);
    write(line);
    // The casts match %x, which expects unsigned int, whatever type uint32_t is on the platform.
    std::snprintf(line, sizeof line, "[%.2f/%.2f] color: 0x%x | 0x%x", m_oColor.timeLeft, m_oColor.duration,
                  unsigned(m_oColor.current), unsigned(m_oColor.target));
    write(line);
    write("transform");
    // This is the element's own transform, without its parents'.
    const CXForm xform = getTransform();
    for (int row = 0; row < 4; ++row) {
        std::snprintf(line, sizeof line, "| %0.02f %0.02f %0.02f |", xform.m[row][0], xform.m[row][1],
                      xform.m[row][2]);
        write(line);
    }
}
