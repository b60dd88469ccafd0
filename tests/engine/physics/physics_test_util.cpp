/*
 * Builds bodies and contact joints by hand, so that a world can be stepped without running
 * collision detection. makeTestContacts takes one block from the group's stack for the header, the
 * list nodes and the joints, and links it into the bodies. stepBoxOnGround uses it for a box on
 * flat ground, steps the world and then clears the group; the block has to last until the step has
 * read it.
 */
#include "tests/engine/physics/physics_test_util.h"

#include "engine/physics/stepfast.h"

#include <cstring>

dxJointContactGroup* makeTestContacts(dxWorld* w, dxJointGroup* group, dxBody* b1, dxBody* b2, int count,
                                      const float (*pos)[3], const float* normal, float depth, float mu)
{
    int bytes = kContactJointBlockHeaderSize + count * (int)sizeof(dxJointContact);
    char* block = (char*)group->current->alloc(bytes);
    // Only mu is set in the surface later, so this zeroing is what leaves its other modes off.
    memset(block, 0, bytes);
    SContactJointBlockHeader* h = (SContactJointBlockHeader*)block;
    h->group.count = count;
    dxJointContact* joints = contactGroupJoints(&h->group);
    uint32_t flags = eJointFlag_InGroup;
    // A lone body must sit in node 0. It is moved there and the swap is recorded in the flag; the
    // normal is left as given.
    if (!b1) {
        b1 = b2;
        b2 = nullptr;
        flags |= eJointFlag_Reversed;
    }
    for (int i = 0; i < count; i++) {
        dxJointContact* c = joints + i;
        c->world = w;
        c->vtable = &__contact_vtable;
        c->flags = flags;
        c->node[0].joint = c;
        c->node[1].joint = c;
        c->node[0].body = b1;
        c->node[1].body = b2;
        for (int k = 0; k < 3; k++) {
            c->contact.geom.pos[k] = pos[i][k];
            c->contact.geom.normal[k] = normal[k];
        }
        c->contact.geom.depth = depth;
        c->contact.surface.mu = mu;
    }
    // The block is put at the head of each body's list, with one node per body: elements[0] for b1
    // and elements[1] for b2.
    if (b1) {
        h->elements[0].group = &h->group;
        h->elements[0].next = b1->contacts;
        b1->contacts = &h->elements[0];
    }
    if (b2) {
        h->elements[1].group = &h->group;
        h->elements[1].next = b2->contacts;
        b2->contacts = &h->elements[1];
    }
    w->contactJointCount += count;
    return &h->group;
}

dxBody* makeTestBody(dxWorld* w, float x, float y, float z, float m, float r)
{
    dxBody* b = BodyCreate(w);
    Mass mass;
    MassSetSphereTotal(&mass, m, r);
    BodySetMass(b, &mass);
    BodySetPosition(b, x, y, z);
    BodyEnable(b);
    return b;
}

void stepBoxOnGround(dxWorld* w, dxJointGroup* group, dxBody* box, float h, float dt)
{
    const float* p = box->position;
    float depth = h - p[1];
    // With h = 0.5 and a centre at y = 0.45 the depth is 0.05. At 0.5 or higher no contacts are
    // made and the box moves freely. All four corners share this depth, and the box's rotation is
    // ignored.
    if (depth > 0.0f) {
        float pos[4][3] = {{p[0] - h, 0.0f, p[2] - h},
                           {p[0] + h, 0.0f, p[2] - h},
                           {p[0] - h, 0.0f, p[2] + h},
                           {p[0] + h, 0.0f, p[2] + h}};
        float n[3] = {0.0f, 1.0f, 0.0f};
        makeTestContacts(w, group, box, nullptr, 4, pos, n, depth, 0.8f);
    }
    WorldStepFast1(w, dt, 0);
    JointGroupClear(group);
}
