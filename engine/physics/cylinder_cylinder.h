// Cylinder against cylinder contacts and their working record.
//
// CollideCylCyl finds the direction of least penetration among both axes,
// the line between the closest points of the axes, the directions between
// each axis and the other's cap rim and the common normal of the two
// closest cap rims, then writes contacts by the shape of the touching
// region: cap on cap, side by side, side on cap or a single rim point. At
// most 5 contacts; normals point from the second cylinder toward the first.
#pragma once

#include "engine/collide/ellipse.h"
#include "engine/physics/cylinder.h"

struct SLocalContact_CylCyl {
    struct SCylinder {
        const float* position;
        const float* rotation;
        float halfLength;
        float radius;
        float radiusSq;
        float capCentre[3];    // the cap that faces the other cylinder
        float offset[3];       // the other's position minus this one's
        float offsetAlongA;    // offset . first cylinder's axis
        float offsetAlongB;    // offset . second cylinder's axis
        float projection[9];   // I - a a^T, set when this cylinder views
        SEllipse capEllipse;   // this facing cap seen along the other's axis
    };

    int stride;
    dxGeom* first;
    dxGeom* second;
    SCylinder cyl[2];
    float depth;       // the best separation during selection, then the depth
    float normal[3];   // from the first cylinder toward the second

    void calc_properties();
    // The cap of `projected` seen along the axis of `viewer` (0 or 1).
    void project_Cap(int viewer, int projected);
};

int contact_CylCyl_CapCap(SLocalContact_CylCyl& ctx, SLocalContact_CylCyl::SCylinder& X,
                          SLocalContact_CylCyl::SCylinder& Y, ContactGeom* contacts);
int contact_CylCyl_AxAx(SLocalContact_CylCyl& ctx, SLocalContact_CylCyl::SCylinder& X,
                        SLocalContact_CylCyl::SCylinder& Y, const float* pointX, const float* pointY, float tX,
                        float tY, ContactGeom* contacts);
int contact_CylCyl_AxCap(SLocalContact_CylCyl& ctx, SLocalContact_CylCyl::SCylinder& X,
                         SLocalContact_CylCyl::SCylinder& Y, ContactGeom* contacts);
int contact_CylCyl_Pt(SLocalContact_CylCyl& ctx, SLocalContact_CylCyl::SCylinder& X,
                      SLocalContact_CylCyl::SCylinder& Y, ContactGeom* contacts);
