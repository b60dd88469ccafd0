// The overlay's 2D element tree. A CHudElement has a visibility state with
// timed transitions (inactive, activating, active, deactivating) and five
// animated properties (position, bank, scale, opacity, colour), each moving
// linearly from a start to a target over its own time; it passes updates,
// input steps and draws to its children (not owned) and answers its place
// on the screen through its parents' transforms. The leaves: CHudText
// (tagged text), CHudImage (a quad cross-fading between two pictures),
// CHudModel (a lit 3D model drawn in the HUD), CHudMessage (a timed
// message of two texts). Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmarray.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"

class CBitFont;
class CBoundingBox3D;
class CModelInstance;
class CTaggedTextParser;
class String;
struct textureStruct;

// Alignments about an element's anchor (the quads' numbering).
enum EHAlignment { eHAlign_Left = 1, eHAlign_Right = 2, eHAlign_Center = 3 };
enum EVAlignment { eVAlign_Top = 1, eVAlign_Bottom = 2, eVAlign_Center = 3 };

// A value moving linearly from start to target: current is
// start + (1 - timeLeft / duration) * (target - start) while the duration
// is positive, else the target.
template <class T>
struct SHudAnimated {
    T current, start, target;
    float timeLeft, duration;

    void set(const T& value)
    {
        current = start = target = value;
        timeLeft = duration = 0.0f;
    }
    // The part of the animation covered, 0 to 1; one without end (an
    // infinite time) has covered none.
    float progress() const
    {
        if (!(duration > 0.0f))
            return 1.0f;
        const float covered = 1.0f - timeLeft / duration;
        return covered > 0.0f ? (covered < 1.0f ? covered : 1.0f) : 0.0f;
    }
    // Starts a move to the target over `time` from the present value; an
    // earlier move still running keeps its covered proportion, so a
    // reversal halfway takes half the time. A time of 0 or less jumps.
    void animateTo(const T& newTarget, float time);
    void tick(float dt) { timeLeft = timeLeft - dt > 0.0f ? timeLeft - dt : 0.0f; }
};

// Channel-wise ARGB interpolation; each channel is cut toward zero.
uint32_t lerpHudColor(uint32_t from, uint32_t to, float t);

class CHudElement {
public:
    enum EState { eInactive = 0, eActivating = 1, eActive = 2, eDeactivating = 3 };
    static constexpr int kMaxChildren = 64;

    CHudElement();
    virtual ~CHudElement() {}
    virtual void reset();
    virtual void activate(float time);
    virtual void deactivate(float time);
    // Called on every transition: leave the old state, enter the new one.
    virtual void enter(EState state, float time) {}
    virtual void leave(EState state, float time) {}
    virtual void process(float dt);
    virtual void processInput(float dt);
    virtual void render();
    virtual void renderDebug(int& x, int& y);

    // Sets the child's parent and appends it (not owned); past
    // kMaxChildren the program stops.
    void addChild(CHudElement* child);
    bool isActive() const { return m_eState != eInactive; }
    EState getState() const { return m_eState; }
    float getStateTime() const { return m_fStateTime; }
    float getStateDuration() const { return m_fStateDuration; }
    void setEnabled(bool enabled) { m_bEnabled = enabled; }
    void setShowDebug(bool show) { m_bShowDebug = show; }

    // Animations of the five properties (time 0 or less: at once).
    void moveTo(const CVector& position, float time) { m_oPosition.animateTo(position, time); }
    void bankTo(float bank, float time) { m_oBank.animateTo(bank, time); }
    void scaleTo(float scale, float time) { m_oScale.animateTo(scale, time); }
    void fadeTo(float opacity, float time) { m_oOpacity.animateTo(opacity, time); }
    void colorTo(uint32_t color, float time) { m_oColor.animateTo(color, time); }

    const CVector& getPosition() const { return m_oPosition.current; }
    float getBank() const { return m_oBank.current; }
    float getScale() const { return m_oScale.current; }
    float getOpacity() const { return m_oOpacity.current; }
    uint32_t getColor() const { return m_oColor.current; }
    CHudElement* getParent() const { return m_poParent; }
    int getChildCount() const { return m_apoChildren.n(); }

    // Rotation about z by the bank, then the scale, then the position.
    CXForm getTransform() const;
    // This element's transform followed by each ancestor's.
    CXForm getLocalToScreenTransform() const;
    CVector getScreenPosition() const;
    float getScreenScale() const;
    float getScreenOpacity() const;
    float getScreenBank() const;

protected:
    bool m_bEnabled;
    bool m_bShowDebug;
    EState m_eState;
    float m_fStateTime, m_fStateDuration;
    SHudAnimated<CVector> m_oPosition;
    SHudAnimated<float> m_oBank;
    SHudAnimated<float> m_oScale;
    SHudAnimated<float> m_oOpacity;
    SHudAnimated<uint32_t> m_oColor;
    CHudElement* m_poParent;
    Array<CHudElement*> m_apoChildren;

private:
    // Starts a transition toward `to` from `from` (a reversal carries the
    // covered proportion over), or settles in `settled` at once.
    void vTransition(EState to, EState settled, float time);
};

class CHudText : public CHudElement {
public:
    static constexpr int kTextSize = 256;

    void reset() override;
    void render() override;
    // Copies up to 255 characters (empty without a text or a font); with a
    // text and no width yet, measures it.
    void setText(const char* text, CBitFont* font, EHAlignment hAlign, EVAlignment vAlign);
    // Lays the text out at the element's screen place; false on a parse
    // error.
    bool parseText(CTaggedTextParser& parser, String& error);
    const char* getText() const { return m_szText; }
    float getWidth() const { return m_fWidth; }

protected:
    char m_szText[kTextSize] = {};
    CBitFont* m_poFont = nullptr;
    EHAlignment m_eHAlign = eHAlign_Left;
    EVAlignment m_eVAlign = eVAlign_Center;
    uint32_t m_uShadowColor = 0;
    float m_fWidth = 0.0f;
};

// A picture of the 3D layer's texture table.
struct SHudImage {
    textureStruct* texture;
    float u0, v0, u1, v1;
    float width, height;
};

class CHudImage : public CHudElement {
public:
    void reset() override;
    void process(float dt) override;
    void render() override;
    // Shows the image, fading the one shown so far out over `fadeTime`.
    void setImage(const SHudImage* image, float fadeTime);

protected:
    // One picture at the element's place with the given weight.
    void vDrawImage(const SHudImage& image, float weight);

    EHAlignment m_eHAlign = eHAlign_Center;
    EVAlignment m_eVAlign = eVAlign_Center;
    const SHudImage* m_poPrevImage = nullptr;
    const SHudImage* m_poImage = nullptr;
    float m_fFadeTime = 0.0f, m_fFadeDuration = 0.0f;
};

class CHudModel : public CHudElement {
public:
    CHudModel() { CHudModel::reset(); }
    void reset() override;
    void process(float dt) override;
    void render() override;
    void setupLight(CVector direction, float r, float g, float b, int index);
    void setModelInstance(CModelInstance* instance) { m_poModel = instance; }
    void setModelPosition(const CVector& position) { m_vPosition = position; }
    void setSpin(const CEulerAngles& spin) { m_oSpin = spin; }
    // Shown for `time`, then hidden over `hideDelay`.
    void setDisplayTime(float time, float hideDelay);
    const CVector& getModelPosition() const { return m_vPosition; }
    const CEulerAngles& getSpin() const { return m_oSpin; }
    const CEulerAngles& getOrientation() const { return m_oOrientation; }
    // The scale that fits the box on the screen for the vertical zoom.
    static float fitScale(const CBoundingBox3D& box, float zoomY);

protected:
    float m_fHideDelay = 0.0f, m_fDisplayCountdown = 0.0f;
    CModelInstance* m_poModel = nullptr;
    CVector m_vPosition{0, 0, 0};
    CEulerAngles m_oOrientation{0, 0, 0};
    CEulerAngles m_oSpin{0, 0, 0};
    float m_fFitScale = 1.0f;
    CVector m_avLightDir[3];
    float m_afLightColor[3][3];
    float m_afAmbient[3];
    float m_fWindowLeft = 0.0f, m_fWindowRight = 1.0f, m_fWindowTop = 0.0f, m_fWindowBottom = 1.0f;
};

class CHudMessage : public CHudElement {
public:
    void reset() override;
    void process(float dt) override;
    void enter(EState state, float time) override;
    // Shown for `time`, then faded out over `fadeOut`.
    void setDisplayTime(float time, float fadeOut);
    // The first text's scale pulses between the two scales, each move
    // taking its duration.
    void setPulse(bool on, float duration0, float scale0, float duration1, float scale1);
    CHudText& getText(int index) { return m_aoText[index & 1]; }

protected:
    CHudText m_aoText[2];
    float m_fFadeOutTime = 0.0f, m_fDisplayCountdown = 0.0f;
    bool m_bPulse = false;
    int m_nPulsePhase = 0;
    float m_fPulseCountdown = 0.0f;
    float m_afPulseDuration[2] = {0.0f, 0.0f};
    float m_afPulseScale[2] = {1.0f, 1.0f};
};

// The overlay's root: one model and two images; the model and the first
// image are its children, the second image is not.
class CHudRootElement : public CHudElement {
public:
    ~CHudRootElement() override {}
    void reset() override;
    CHudModel& getModel() { return m_oModel; }
    CHudImage& getImage(int index) { return m_aoImage[index & 1]; }

private:
    CHudModel m_oModel;
    CHudImage m_aoImage[2];
};
