/*
 * Parses one value eight times in a row, once per type, and throws the results away, so callers
 * learn only that each reader comes back.
 */
#include "tests/support/reader_values.h"

#include "engine/core/qmstring.h"
#include "engine/file/rwbase.h"
#include "engine/file/qmstream.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"

void readValueWithEveryType(CInStream& value)
{
    DynamicString error;
    int i;
    unsigned u;
    float f;
    bool b;
    char c[16];
    DynamicString s;
    CVector v;
    CEulerAngles a;
    CRWBase::readText_int(value, &i, error);
    // Each reader starts where the last one stopped, so the rewind gives it the whole value; the
    // first has none and relies on the caller's position.
    value.seek(0, 0);
    CRWBase::readText_unsigned(value, &u, error);
    value.seek(0, 0);
    CRWBase::readText_float(value, &f, error, true);
    value.seek(0, 0);
    CRWBase::readText_bool(value, &b, error);
    value.seek(0, 0);
    // The limit of 15 keeps one byte of the array spare.
    CRWBase::readText_cstring(value, c, 15, error);
    value.seek(0, 0);
    CRWBase::readText_String(value, &s, error);
    value.seek(0, 0);
    CRWBase::readText_CVector(value, &v, error);
    value.seek(0, 0);
    CRWBase::readText_CEulerAngles(value, &a, error, true);
}
