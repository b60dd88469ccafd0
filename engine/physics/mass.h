// Mass description of a rigid body and its constructors for standard shapes.
//
// A Mass is a plain value owned by its caller: total mass, centre of mass in
// the body frame and the inertia tensor about the body frame's origin (not
// about the centre), symmetric, in rotation-matrix layout (three rows of four
// floats, the fourth float of each row kept 0). A valid record has mass > 0.
// Only MassSetParameters checks a record; the shape constructors and the
// transformations trust their input.
#pragma once

struct Mass {
    float mass;
    float centre[4];
    float inertia[12];
};

// 1 when the record is physically valid, 0 when the tensor about the centre
// of mass is not positive definite; a non-positive mass or a tensor that is
// not positive definite stops the program.
int checkMass(Mass* m);

void MassSetZero(Mass* m);
void MassSetParameters(Mass* m, float mass, float cx, float cy, float cz, float I11, float I22, float I33,
                       float I12, float I13, float I23);
void MassSetSphere(Mass* m, float density, float radius);
void MassSetSphereTotal(Mass* m, float total, float radius);
// direction: 1, 2 or 3 for the x, y or z axis; length excludes the caps.
void MassSetCapsule(Mass* m, float density, int direction, float radius, float length);
void MassSetCylinder(Mass* m, float density, int direction, float radius, float length);
void MassSetBox(Mass* m, float density, float lx, float ly, float lz);
void MassSetBoxTotal(Mass* m, float total, float lx, float ly, float lz);
void MassAdjust(Mass* m, float newMass);
void MassTranslate(Mass* m, float x, float y, float z);
void MassRotate(Mass* m, const float* R);
void MassAdd(Mass* a, const Mass* b);
