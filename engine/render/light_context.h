// SGen2SimpleLightContext: the few lights a lit display-list node is drawn
// with.
//
// For the node's centre it gathers the ambient colour of the room the node
// stands in (with the room's lighting probes when the options ask), the
// sun when it reaches the node, and the strongest of the room's set lights
// and of the queued dynamic lights: at most eight, strongest first. It then
// hands them to CMini3D as directional lights. A node outside every room
// takes the set's ambient and no room lights. The world is reached through
// gLightContextWorldHooks. Main thread only.
#pragma once

#include <cstdint>

#include "engine/math/vector.h"

class CBasicLightInfo;
class CDisplayList;
struct SDisplayListCallbackInfo;

struct SGen2SimpleLightContext {
    static constexpr int kMaxLights = 8;
    // Counts that are not a number of lights.
    static constexpr int kKeepLighting = -2;
    static constexpr int kLightingOff = -1;
    // How far the ray toward the sun looks for level geometry.
    static constexpr float kSunRayLength = 1000.0f;

    // 0..8 lights, kKeepLighting (the options fix the lighting) or
    // kLightingOff (unlit).
    int8_t count;
    // Strength of each light (255 full), descending.
    uint8_t strengths[kMaxLights];
    float ambientRed, ambientGreen, ambientBlue;
    CBasicLightInfo* lights[kMaxLights];

    // The position the light takes, or -1 when it is not among the eight
    // strongest. Equal strengths keep the earlier light first; atFront puts
    // it first whatever its strength.
    int insert(CBasicLightInfo* light, unsigned char strength, bool atFront);
    // Fills the context for a point of a room (-1: none). forSet gathers
    // for level geometry (set-light switch, sun without a ray, no probes
    // and no dynamic lights); castersOnly keeps only lights that cast actor
    // shadows and no ambient. The radius is not used.
    void setup(const CVector& point, float radius, int room, CDisplayList& list, bool forSet, bool castersOnly);
    // setup for the node's centre in the room that holds it.
    void setupForNode(SDisplayListCallbackInfo& info);
    // The same with shadow-casting lights only.
    void setupForShadowNode(SDisplayListCallbackInfo& info);
    // Sends the context to CMini3D. A light that shares none of the low
    // eight effect groups of lightMask is sent switched off in its place;
    // reserveKeyLight keeps the last place for a key light that follows
    // the camera.
    void setRenderState(const CVector& point, bool reserveKeyLight, int lightMask);

private:
    void setupForNodeWith(SDisplayListCallbackInfo& info, bool castersOnly);
    bool sunReaches(const CVector& point, int room, const CDisplayList& list, bool forSet) const;
    void addRoomAmbient(const CVector& point, int room, const CDisplayList& list, bool forSet);
};
