// Navigation block writer and mesh builder; see nav_builder.h.
#include "tests/support/nav_builder.h"

#include "engine/core/strutil.h"
#include "tests/support/skb_builder.h"

namespace nav_write {

SPart namedPart(const char* name, int32_t terrain, float costFactor)
{
    SPart part;
    part.nameHash = static_cast<int32_t>(computeStringHashIgnoreCase(name, 0));
    part.terrain = terrain;
    part.costFactor = costFactor;
    return part;
}

// Works in three passes: outlines become polygons over shared vertices, matching edges are joined,
// and a flood over the joins numbers the components. The later passes see only vertex indices, so
// polygons meet only where their corners compare equal. On failure mesh is left partly built.
bool buildMesh(const HostVector<SOutline>& outlines, const HostVector<SPart>& parts, SMesh* mesh, HostString& error,
               float clearance)
{
    *mesh = SMesh();
    mesh->parts = parts;
    for (size_t i = 0; i < outlines.size(); ++i) {
        const SOutline& outline = outlines[i];
        const size_t n = outline.corners.size();
        if (n < 3 || n > 12) {
            error = "a navigation polygon has 3 to 12 corners";
            return false;
        }
        if (outline.part < 0 || outline.part >= (int32_t)parts.size()) {
            error = "a navigation polygon names no part";
            return false;
        }
        SPoly poly;
        poly.part = outline.part;
        CVector sum(0, 0, 0);
        for (const CVector& corner : outline.corners) {
            int32_t index = -1;
            // A linear search that ends as soon as index is set. Reusing the index of an equal
            // corner is what lets the edge pass below match edges by number.
            for (size_t v = 0; v < mesh->verts.size() && index < 0; ++v)
                if (mesh->verts[v] == corner)
                    index = (int32_t)v;
            if (index < 0) {
                index = (int32_t)mesh->verts.size();
                mesh->verts.push_back(corner);
            }
            poly.verts.push_back(index);
            sum += corner;
        }
        poly.center = sum * (1.0f / (float)n);
        poly.neighbours.assign(n, -1);
        poly.edges.assign(n, -1);
        mesh->polys.push_back(poly);
    }
    // Join edges that two polygons share (their corners in either order).
    for (size_t i = 0; i < mesh->polys.size(); ++i) {
        SPoly& a = mesh->polys[i];
        const size_t na = a.verts.size();
        for (size_t k = 0; k < na; ++k) {
            if (a.neighbours[k] >= 0)
                continue;
            const int32_t v0 = a.verts[k], v1 = a.verts[(k + 1) % na];
            // Only later polygons are searched, because a join fills in both sides at once. An
            // edge takes the first partner found; a third polygon on the same edge keeps -1 there.
            for (size_t j = i + 1; j < mesh->polys.size() && a.neighbours[k] < 0; ++j) {
                SPoly& b = mesh->polys[j];
                const size_t nb = b.verts.size();
                for (size_t m = 0; m < nb; ++m) {
                    const int32_t w0 = b.verts[m], w1 = b.verts[(m + 1) % nb];
                    // Two unit squares side by side show the reversed case: the first has vertices
                    // 0 1 2 3, the second 3 2 4 5, so edge 2 to 3 of the first meets edge 3 to 2
                    // of the second and both get edge record 0.
                    if (b.neighbours[m] >= 0 || !((w0 == v1 && w1 == v0) || (w0 == v0 && w1 == v1)))
                        continue;
                    SEdge edge;
                    for (float& c : edge.clearance)
                        c = clearance;
                    // Taken before the push, so it is the new record's index. The references a and
                    // b stay valid because edges grows here, not polys.
                    const int32_t record = (int32_t)mesh->edges.size();
                    mesh->edges.push_back(edge);
                    a.neighbours[k] = (int32_t)j;
                    a.edges[k] = record;
                    b.neighbours[m] = (int32_t)i;
                    b.edges[m] = record;
                    break;
                }
            }
        }
    }
    // Components: flood over the joins.
    HostVector<int32_t> component(mesh->polys.size(), -1);
    int32_t next = 0;
    for (size_t i = 0; i < mesh->polys.size(); ++i) {
        if (component[i] >= 0)
            continue;
        // Holds the polygons still to expand. Each is numbered when pushed, not when popped, so it
        // enters the stack once even when several neighbours reach it.
        HostVector<size_t> stack(1, i);
        component[i] = next;
        while (!stack.empty()) {
            const size_t p = stack.back();
            stack.pop_back();
            for (int32_t n : mesh->polys[p].neighbours)
                if (n >= 0 && component[n] < 0) {
                    component[n] = next;
                    stack.push_back((size_t)n);
                }
        }
        ++next;
    }
    for (size_t i = 0; i < mesh->polys.size(); ++i)
        mesh->polys[i].component = component[i];
    mesh->components = next;
    return true;
}

HostBytes writeNavBlock(const SMesh& mesh)
{
    HostBytes out;
    // This word stands apart from the rest: loadFloorMesh steps over its 4 bytes before handing
    // the block to gNavMesh.
    appendLE32(out, 62);
    appendLE32(out, (uint32_t)mesh.verts.size());
    appendLE32(out, (uint32_t)mesh.polys.size());
    appendLE32(out, (uint32_t)mesh.components);
    appendLE32(out, (uint32_t)mesh.parts.size());
    appendLE32(out, (uint32_t)mesh.edges.size());
    // The block then ends after six words, 24 bytes.
    if (mesh.verts.empty() && mesh.polys.empty())
        return out;
    for (const CVector& v : mesh.verts)
        appendLEVector(out, v);
    for (const SPoly& p : mesh.polys) {
        appendLE32(out, (uint32_t)p.component);
        appendLEVector(out, p.center);
        appendLEFloat(out, p.altMin);
        appendLEFloat(out, p.altMax);
        appendLEVector(out, p.lowerNormal);
        appendLEVector(out, p.upperNormal);
        appendLE32(out, (uint32_t)p.verts.size());
        for (int32_t v : p.verts)
            appendLE32(out, (uint32_t)v);
        // The corner count written above is also the length of the neighbour and edge lists, so
        // both loops run over verts and write -1 for missing entries, as in a mesh filled by hand
        // without joins.
        for (size_t k = 0; k < p.verts.size(); ++k)
            appendLE32(out, (uint32_t)(k < p.neighbours.size() ? p.neighbours[k] : -1));
        for (size_t k = 0; k < p.verts.size(); ++k)
            appendLE32(out, (uint32_t)(k < p.edges.size() ? p.edges[k] : -1));
        appendLE32(out, (uint32_t)p.part);
    }
    for (const SPart& part : mesh.parts) {
        appendLE32(out, (uint32_t)part.nameHash);
        appendLE32(out, (uint32_t)part.terrain);
        appendLEFloat(out, part.costFactor);
        appendLE32(out, (uint32_t)part.links.size());
        // Four words per link, so the count above times 16 gives the bytes that follow.
        for (const auto& link : part.links)
            for (int32_t word : link)
                appendLE32(out, (uint32_t)word);
    }
    for (const SEdge& edge : mesh.edges)
        for (float c : edge.clearance)
            appendLEFloat(out, c);
    return out;
}

}  // namespace nav_write
