// A plain actor for the room BSP's tests, fuzz harness and benchmark: it
// counts the geometry-change notices it is given.
#pragma once

#include "engine/entity/actorbase.h"

class CFiledActor : public CActorBase {
public:
    static CEntityClassType registryEntry;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void notifySetGeometryChanged(const CVector& position, float radius) override
    {
        ++notices;
        noticeRadius = radius;
    }

    int notices = 0;
    float noticeRadius = 0;
};
