// Closest point on an ellipse in a 2D frame.
//
// Shared by the triangle-cylinder axis search of the collision library and
// the cylinder colliders of the physics: a cap rim seen along a direction is
// an ellipse. The caller gives the point relative to the ellipse's centre.
#pragma once

struct SEllipse {
    float centre[2];    // not read by distPtEll
    float axisU[2];     // first axis direction (unit)
    float axisV[2];     // second axis direction (unit, perpendicular)
    float semiU;        // first semi-axis length
    float semiV;        // second semi-axis length
};

// Closest point and unit normal there (2-float vectors); the distance is
// negative for a point inside the ellipse. startMode 0 starts the Newton
// iteration from outside, any other value from the quartic's inflection.
float distPtEll(const float* point, const SEllipse& ellipse, float* closest, float* normal, int startMode);
