// Operations on 4x4 float arrays (renderer projection and light matrices):
// sixteen floats row-major, [r][c] at 4r + c, row-vector convention with the
// translation in row 3. Outputs may alias inputs. The inverses make no
// singularity test: a singular matrix yields non-finite elements.
#pragma once

void matrixMult(float* out, const float* a, const float* b);
void invertMatrix(float* out, const float* m);
// Inverse of the affine transform in m (fourth column ignored); writes
// (0, 0, 0, 1) as the fourth column.
void invertMatrix3x4(float* out, const float* m);
// out[0..2] = (v, 1) m; v[3] is not read and out[3] not written.
void transformVectorBy4x4Matrix(float* out, const float* v, const float* m);
