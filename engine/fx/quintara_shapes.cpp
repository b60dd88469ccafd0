// Emission shapes: their random points and normals, their volumes, their
// records, and the region and shape modules.
#include "engine/fx/quintara_shapes.h"

#include <cmath>

#include "engine/file/qmstream.h"
#include "engine/file/qmstream_binary.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/qnt_random.h"
#include "engine/fx/ref_frame.h"
#include "engine/math/math_consts.h"
#include "engine/math/random.h"
#include "engine/platform/gtfo.h"

namespace {

// Supplies the geometry behind particle emission: random points with normals, inside tests, and
// modules that place shapes in an effect. A shape is built from its type code by createNewShape,
// filled by loadBinary, and then sampled or tested in its own space, centred on the origin, with
// cylinders, disks and cones along z. CShapeModule owns one such shape and brings world points
// into that space before testing them. CQuintaraRegion holds no volume itself and asks its shape
// children instead. Sampling consumes random draws in a set order, so moving a draw changes the
// results for a given random sequence.
float lengthOf(const CVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The unit vector along v, or (0, 1, 0) for the zero vector.
CVector unitOrUp(const CVector& v)
{
    const float l = lengthOf(v);
    // A NaN length fails the test too and yields the up vector. An infinite length passes it and
    // leaves NaN components, which the ellipsoid normal checks for.
    return l > 0 ? CVector(v.x / l, v.y / l, v.z / l) : CVector(0, 1, 0);
}

// The cylinder rule on a circle or ellipse of radii (rx, ry): the point and
// the direction d of its angle.
CVector cylinderPoint(bool surface, float thickness, float rx, float ry, float height, CVector* d)
{
    const float theta = kTwoPi * randomUnit();
    *d = CVector(std::sin(theta), std::cos(theta), 0);
    float x, y;
    if (surface) {
        // The wall spreads half the thickness to each side of the radius: with rx 2, thickness 0.4
        // and a draw of 0.75, t is 0.1 and the point lies on radius 2.1.
        const float t = thickness * (randomUnit() - 0.5f);
        x = d->x * (rx + t);
        y = d->y * (ry + t);
    } else {
        // The square root spreads points evenly over the area; a plain draw would crowd them at
        // the centre. A draw of 0.25 gives w = 0.5, matching the quarter of the area that lies
        // within half the radius.
        const float w = std::sqrt(randomUnit());
        x = d->x * rx * w;
        y = d->y * ry * w;
    }
    return CVector(x, y, height * (randomUnit() - 0.5f));
}

void readFloat(CInStream& stream, float* value) { readBinary(stream, value); }

}  // namespace

// The caller owns the result and may use it unchecked, as the module record reader does, because
// an unknown type stops the program here instead of returning null.
CQuintaraShape* CQuintaraShape::createNewShape(int shapeType)
{
    CQuintaraShape* shape = nullptr;
    switch (shapeType) {
    case eQuintaraShape_InfiniteVolume:
        shape = new CQuintaraInfiniteVolume;
        break;
    case eQuintaraShape_Point:
        shape = new CQuintaraPoint;
        break;
    case eQuintaraShape_Sphere:
        shape = new CQuintaraSphere;
        break;
    case eQuintaraShape_Box:
        shape = new CQuintaraBox;
        break;
    case eQuintaraShape_Cylinder:
        shape = new CQuintaraCylinder;
        break;
    case eQuintaraShape_Disk:
        shape = new CQuintaraDisk;
        break;
    case eQuintaraShape_Cone:
        shape = new CQuintaraCone;
        break;
    default:
        GTFO("Unknown Quintara shape type");
    }
    if (!shape)
        GTFO("QUINTARA - Out of memory");
    return shape;
}

// Derived shapes call this first, since these two fields lead every shape record; their own fields
// follow in file order.
void CQuintaraShape::loadBinary(CInStream& stream)
{
    readBinary(stream, &surface);
    readFloat(stream, &thickness);
}

void CQuintaraInfiniteVolume::getPointAndNormal(CVector* point, CVector* normal)
{
    *point = CVector(0, 0, 0);
    *normal = qntRandomDirectionVector();
}

void CQuintaraPoint::getPointAndNormal(CVector* point, CVector* normal)
{
    *point = CVector(0, 0, 0);
    *normal = qntRandomDirectionVector();
}

// --- sphere -------------------------------------------------------------------

CVector CQuintaraSphere::getPoint()
{
    CVector p, n;
    getPointAndNormal(&p, &n);
    return p;
}

void CQuintaraSphere::getPointAndNormal(CVector* point, CVector* normal)
{
    CVector p, n;
    if (ellipsoid) {
        if (surface) {
            // One offset is shared by the three radii, so the shell grows or shrinks by the same
            // amount along each axis.
            const float t = thickness * randomSigned();
            const CVector d = qntRandomDirectionVector();
            p = CVector((radiusX + t) * d.x, (radiusY + t) * d.y, (radiusZ + t) * d.z);
        } else {
            const CVector q = qntRandomPointInUnitSphere();
            p = CVector(q.x * radiusX, q.y * radiusY, q.z * radiusZ);
        }
        // Mirroring comes before the normal is computed, so the normal belongs to the final point.
        if (hemisphere && p.y < 0)
            p.y = -p.y;
        // The normal follows the ellipsoid's gradient, each coordinate divided by its squared
        // radius, not the direction from the centre. With radii (2, 1, 1), the point (1.414,
        // 0.707, 0) gives (0.354, 0.707, 0) before scaling to unit length.
        n = unitOrUp(CVector(p.x / (radiusX * radiusX), p.y / (radiusY * radiusY), p.z / (radiusZ * radiusZ)));
        // NaN is the only value unequal to itself. It arises when a radius is 0 but thickness
        // moves the point off that plane: the division gives infinity, and infinity over infinity
        // is NaN.
        if (!(n.x == n.x && n.y == n.y && n.z == n.z))
            n = CVector(0, 1, 0);
    } else if (surface) {
        n = qntRandomDirectionVector();
        const float r = radiusX + thickness * randomSigned();
        p = CVector(n.x * r, n.y * r, n.z * r);
        if (hemisphere && p.y < 0)
            p.y = -p.y;
        // Point and normal are tested separately; for a positive r their y signs agree, so both
        // flip together and the normal still points outward.
        if (hemisphere && n.y < 0)
            n.y = -n.y;
    } else {
        const CVector q = qntRandomPointInUnitSphere();
        p = CVector(q.x * radiusX, q.y * radiusX, q.z * radiusX);
        // Normalising q instead of p keeps a usable direction even when the radius is 0; the exact
        // centre falls back to up.
        n = unitOrUp(q);
        if (hemisphere && p.y < 0)
            p.y = -p.y;
    }
    *point = p;
    *normal = n;
}

bool CQuintaraSphere::containsPoint(const CVector& p) const
{
    // The flat side belongs to the hemisphere: y = 0 passes.
    if (hemisphere && p.y < 0)
        return false;
    if (ellipsoid) {
        // Scaling by the radii turns the ellipsoid into a unit sphere, so one comparison with 1
        // serves all three axes.
        const float x = p.x / radiusX, y = p.y / radiusY, z = p.z / radiusZ;
        return x * x + y * y + z * z <= 1.0f;
    }
    return p.x * p.x + p.y * p.y + p.z * p.z <= radiusX * radiusX;
}

void CQuintaraSphere::loadBinary(CInStream& stream)
{
    CQuintaraShape::loadBinary(stream);
    readBinary(stream, &ellipsoid);
    readFloat(stream, &radiusX);
    readFloat(stream, &radiusY);
    readFloat(stream, &radiusZ);
    readBinary(stream, &hemisphere);
}

// --- box ------------------------------------------------------------------------

CVector CQuintaraBox::getPoint()
{
    if (surface) {
        const float a = randomSigned(), b = randomSigned();
        // The offset is doubled because the whole point is halved at the end. With size.x 2,
        // thickness 0.1 and a draw of 0.5, t is 0.1 and the face lands at x = 1.05. Zero thickness
        // consumes no draw.
        const float t = thickness != 0 ? 2.0f * thickness * randomSigned() : 0.0f;
        // Faces 0 and 1 are +x and -x, 2 and 3 are +y and -y, 4 and 5 are +z and -z. Each face is
        // equally likely whatever its area.
        const uint32_t face = randomStep() % 6;
        const float sign = face % 2 == 0 ? 1.0f : -1.0f;
        CVector p;
        if (face < 2)
            p = CVector(sign * (size.x + t), a * (size.y + thickness), b * (size.z + thickness));
        else if (face < 4)
            p = CVector(a * (size.x + thickness), sign * (size.y + t), b * (size.z + thickness));
        else
            p = CVector(a * (size.x + thickness), b * (size.y + thickness), sign * (size.z + t));
        return CVector(p.x * 0.5f, p.y * 0.5f, p.z * 0.5f);
    }
    // Separate statements fix the draw order as z, y, x; C++ leaves the evaluation order of
    // constructor arguments open.
    const float z = randomSigned() * size.z / 2;
    const float y = randomSigned() * size.y / 2;
    const float x = randomSigned() * size.x / 2;
    return CVector(x, y, z);
}

void CQuintaraBox::getPointAndNormal(CVector* point, CVector* normal)
{
    const CVector p = getPoint();
    *point = p;
    if (fixedNormal) {
        *normal = CVector(0, 0, 1);
        return;
    }
    // The normal is the signed axis of the largest coordinate. Ties go to z, then y, and a point
    // at the origin gives (0, 0, -1).
    const float ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
    if (az >= ay && az >= ax)
        *normal = CVector(0, 0, p.z > 0 ? 1.0f : -1.0f);
    else if (ay >= ax)
        *normal = CVector(0, p.y > 0 ? 1.0f : -1.0f, 0);
    else
        *normal = CVector(p.x > 0 ? 1.0f : -1.0f, 0, 0);
}

bool CQuintaraBox::containsPoint(const CVector& p) const
{
    // The size is the full edge length, so the point is doubled: size.x 2 accepts x from -1 to 1,
    // faces included.
    return std::fabs(2 * p.x) <= size.x && std::fabs(2 * p.y) <= size.y && std::fabs(2 * p.z) <= size.z;
}

void CQuintaraBox::loadBinary(CInStream& stream)
{
    CQuintaraShape::loadBinary(stream);
    readFloat(stream, &size.x);
    readFloat(stream, &size.y);
    readFloat(stream, &size.z);
    readBinary(stream, &fixedNormal);
}

// --- cylinder ---------------------------------------------------------------------

CVector CQuintaraCylinder::getPoint()
{
    CVector p, n;
    getPointAndNormal(&p, &n);
    return p;
}

void CQuintaraCylinder::getPointAndNormal(CVector* point, CVector* normal)
{
    CVector d;
    *point = cylinderPoint(surface, thickness, radiusX, elliptical ? radiusY : radiusX, height, &d);
    if (elliptical) {
        // This is the ellipse's gradient (d.x / radiusX, d.y / radiusY) multiplied by both radii,
        // which avoids dividing by a zero radius. With radii 2 and 1 at 45 degrees, e is (0.707,
        // 1.414) and the normal (0.447, 0.894).
        const CVector e(d.x * radiusY, d.y * radiusX, 0);
        const float l = lengthOf(e);
        *normal = l > 0 ? CVector(e.x / l, e.y / l, 0) : d;
    } else {
        *normal = d;
    }
}

bool CQuintaraCylinder::containsPoint(const CVector& p) const
{
    // Written as a negated comparison so that a NaN height or coordinate is rejected as well.
    if (!(std::fabs(p.z) <= height / 2))
        return false;
    if (elliptical) {
        const float x = p.x / radiusX, y = p.y / radiusY;
        return x * x + y * y <= 1.0f;
    }
    return p.x * p.x + p.y * p.y <= radiusX * radiusX;
}

void CQuintaraCylinder::loadBinary(CInStream& stream)
{
    CQuintaraShape::loadBinary(stream);
    readBinary(stream, &elliptical);
    readFloat(stream, &radiusX);
    readFloat(stream, &radiusY);
    readFloat(stream, &height);
}

// --- disk ---------------------------------------------------------------------------

namespace {

// The disk's point after its angle's draw (and after the normal's draws).
CVector diskPoint(const CQuintaraDisk& disk, const CVector& d)
{
    float x, y;
    if (disk.surface) {
        const float t = disk.thickness * (randomUnit() - 0.5f);
        x = d.x * (disk.radiusX + t);
        y = d.y * (disk.radiusY + t);
    } else {
        const float w = std::sqrt(randomUnit());
        x = d.x * disk.radiusX * w;
        y = d.y * disk.radiusY * w;
    }
    // The z offset reaches a full thickness to either side of the plane, while the rim offset
    // above reaches only half of it.
    return CVector(x, y, disk.thickness * (2.0f * randomUnit() - 1.0f));
}

}  // namespace

CVector CQuintaraDisk::getPoint()
{
    const float theta = kTwoPi * randomUnit();
    return diskPoint(*this, CVector(std::sin(theta), std::cos(theta), 0));
}

void CQuintaraDisk::getPointAndNormal(CVector* point, CVector* normal)
{
    const float theta = kTwoPi * randomUnit();
    const CVector d(std::sin(theta), std::cos(theta), 0);
    // A random normal takes precedence over the two-sided choice. It turns d through a full circle
    // in the plane of d and the z axis, so it stays unit length. These draws precede the point's,
    // so getPoint can return a different point from the same random sequence.
    if (randomNormal) {
        const float phi = kTwoPi * randomUnit();
        *normal = CVector(d.x * std::sin(phi), d.y * std::sin(phi), std::cos(phi));
    } else if (twoSided) {
        *normal = randomUnit() < 0.5f ? CVector(0, 0, 1) : CVector(0, 0, -1);
    } else {
        *normal = CVector(0, 0, 1);
    }
    *point = diskPoint(*this, d);
}

void CQuintaraDisk::loadBinary(CInStream& stream)
{
    CQuintaraShape::loadBinary(stream);
    readBinary(stream, &elliptical);
    readFloat(stream, &radiusX);
    readFloat(stream, &radiusY);
    readBinary(stream, &twoSided);
    readBinary(stream, &randomNormal);
}

// --- cone -------------------------------------------------------------------------------

CVector CQuintaraCone::getPoint()
{
    CVector p, n;
    getPointAndNormal(&p, &n);
    return p;
}

void CQuintaraCone::getPointAndNormal(CVector* point, CVector* normal)
{
    CVector d;
    // Equal radii would make the division by D below fail, and a zero height leaves no slope, so
    // both cases use a cylinder of the bottom radius.
    if (topRadius == bottomRadius || height == 0) {
        *point = cylinderPoint(surface, thickness, bottomRadius, bottomRadius, height, &d);
        *normal = d;
        return;
    }
    const float D = topRadius - bottomRadius;
    // Scales the side normal to unit length. For radii 1 to 3 and height 4, D is 2 and k is
    // 0.2236, so the normal is 0.894 outward and -0.447 in z: a cone widening upward faces
    // slightly down.
    const float k = 1.0f / std::sqrt(height * height + D * D);
    if (surface) {
        // Drawing the squared radius evenly spreads points evenly over the slanted side, and z
        // follows from rho. For radii 1 to 3, a draw of 0.5 gives rho = 2.236 and z = 0.118 of the
        // height. The clamp keeps rounding from passing a negative value to the square root.
        const float rho = std::sqrt(std::fmax(
            0.0f, bottomRadius * bottomRadius + (topRadius * topRadius - bottomRadius * bottomRadius) * randomUnit()));
        const float theta = kTwoPi * randomUnit();
        d = CVector(std::sin(theta), std::cos(theta), 0);
        *point = CVector(d.x * rho, d.y * rho, height * ((rho - bottomRadius) / D - 0.5f));
        *normal = CVector(d.x * height * k, d.y * height * k, -D * k);
        return;
    }
    const float larger = std::fmax(std::fabs(bottomRadius), std::fabs(topRadius));
    const float m = larger * larger;
    // Rejection sampling fills the volume evenly: a is a squared radius within the widest circle,
    // v a height, and the pair is kept only if it fits the radius there. For radii 1 to 3 at v =
    // 0.5, r is 2, so a = 2.7 is kept and 4.5 is redrawn. A pointed cone accepts about one try in
    // three.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const float a = m * randomUnit();
        const float v = randomUnit();
        const float r = bottomRadius + v * D;
        if (a <= r * r) {
            const float theta = kTwoPi * randomUnit();
            d = CVector(std::sin(theta), std::cos(theta), 0);
            const float s = std::sqrt(a);
            *point = CVector(d.x * s, d.y * s, height * (v - 0.5f));
            *normal = CVector(d.x * height * k, d.y * height * k, -D * k);
            return;
        }
    }
    // Bounds the work when no try fits. The cylinder of the smaller radius stays within a cone of
    // non-negative radii, and its normals are horizontal.
    const float smaller = std::fmin(bottomRadius, topRadius);
    *point = cylinderPoint(false, thickness, smaller, smaller, height, &d);
    *normal = d;
}

bool CQuintaraCone::containsPoint(const CVector& p) const
{
    if (!(height > 0))
        return false;
    // Runs from 0 at the bottom to 1 at the top; the height test above keeps the divisor positive.
    // For radii 1 to 3 and height 4, z = 0 gives v = 0.5 and a radius of 2.
    const float v = (p.z + height / 2) / height;
    if (!(v >= 0 && v <= 1))
        return false;
    const float r = bottomRadius + v * (topRadius - bottomRadius);
    // Squaring below would hide a negative radius, so it is refused here; the very tip of a
    // pointed cone also counts as outside.
    if (!(r > 0))
        return false;
    return p.x * p.x + p.y * p.y <= r * r;
}

void CQuintaraCone::loadBinary(CInStream& stream)
{
    CQuintaraShape::loadBinary(stream);
    readFloat(stream, &bottomRadius);
    readFloat(stream, &topRadius);
    readFloat(stream, &height);
}

// --- region and shape modules -------------------------------------------------------------

CShapeModule::CShapeModule(int type, int shapeType)
    : shape(CQuintaraShape::createNewShape(shapeType)), moduleType(type)
{
}

// This shape is the class's own member, separate from the base module's shape, which the base
// destructor deletes. A duplicate's pointer belongs to its source.
CShapeModule::~CShapeModule()
{
    if (!isDuplicate)
        delete shape;
}

// The shape made at construction must go before the assignment overwrites its only pointer. The
// assignment also copies the source's isDuplicate, so the duplicate has to be marked afterwards,
// or both modules would delete the same shape.
void CShapeModule::assignFrom(const CQuintaraModule& source)
{
    if (!isDuplicate)
        delete shape;
    *this = static_cast<const CShapeModule&>(source);
}

int CShapeModule::getMemorySizeInBytes() const
{
    return static_cast<int>(sizeof *this) + shape->getMemorySizeInBytes();
}

void CShapeModule::loadBinary(CInStream& stream)
{
    // The base record comes first in the stream and may carry a shape of its own for the base
    // member; the fields of this module's shape follow it.
    CQuintaraModule::loadBinary(stream);
    shape->loadBinary(stream);
}

bool CShapeModule::containsPoint(CEffectInstance* instance, const CVector& worldPoint)
{
    SQntFrameInstance* f = instance->getFrameInstance(this);
    // Without a frame instance the shape is taken to lie in world space.
    const CVector local = f ? worldPoint * f->parentToLocal : worldPoint;
    return shape->containsPoint(local);
}

// The region is the union of its shape children: the first hit decides, and a region without any
// contains nothing.
bool CQuintaraRegion::containsPoint(CEffectInstance* instance, const CVector& worldPoint)
{
    for (int i = 0; i < childCount; ++i) {
        const int t = children[i]->getType();
        // The type test guards the cast, so the codes from sphere to cone must stay contiguous and
        // belong only to CShapeModule.
        if (t >= kQuintaraSphereShapeModuleType && t <= kQuintaraConeShapeModuleType &&
            static_cast<CShapeModule*>(children[i])->containsPoint(instance, worldPoint))
            return true;
    }
    return false;
}

// The caller owns the new module. Unlike createNewShape, a code not handled here gives null and
// leaves the decision to the caller.
CQuintaraModule* createQuintaraShapeModule(int type)
{
    switch (type) {
    case kQuintaraRegionType:
        return new CQuintaraRegion;
    case kQuintaraSphereShapeModuleType:
        return new CShapeModule(type, eQuintaraShape_Sphere);
    case kQuintaraBoxShapeModuleType:
        return new CShapeModule(type, eQuintaraShape_Box);
    case kQuintaraCylinderShapeModuleType:
        return new CShapeModule(type, eQuintaraShape_Cylinder);
    case kQuintaraConeShapeModuleType:
        return new CShapeModule(type, eQuintaraShape_Cone);
    default:
        return nullptr;
    }
}
