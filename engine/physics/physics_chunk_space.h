// dxChunkSpace: the debris world's space. Its geoms (the chunks of broken
// models) are collided only with the level's set geom (odeSetID), never
// with each other, so a pile of chunks costs one test per chunk.
//
// Membership works as in the plain list space of the base (dirty geoms at
// the front). collide cleans the dirty front, then reports every enabled
// geom of an awake body whose box overlaps the set geom's and whose bits
// and filters allow the pair; a conveyor-material geom goes second so that
// the belt rule sees it. Main thread only.
#pragma once

#include "engine/physics/space.h"

struct dxChunkSpace : dxSpace {
    explicit dxChunkSpace(dxSpace* parent);

    void cleanGeoms() override;
    int getSizeInBytes() const override { return (int)sizeof(dxChunkSpace); }
    void collide(void* data, NearCallback callback) override;
    // Fatal: nothing collides a single geom against the chunks.
    void collide2(void* data, dxGeom* geom, NearCallback callback) override;
};
