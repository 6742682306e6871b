// Colour ramps: places the four stops of a three-colour ramp from a value
// range and a blend fraction, and gives the colour of a value. Keeps no state; the ramps themselves live in
// the global state record (gs.ramps), owned by the state layer.
#include "core/qov_ramp.h"

void qov_ramp_range(qov_ramp *ramp, double a, double b, double fraction)
{
    double hi = a > b ? a : b;
    double lo = a > b ? b : a;
    double d = hi - lo;
    double half = d / 2.0;
    double top, bottom;
    if (half < 0.001) {
        half = 0.001;
        top = hi - 0.0002;
        bottom = lo + 0.0002;
    } else {
        top = hi - 0.1 * d;
        bottom = lo + 0.1 * d;
    }
    if (!(bottom < top)) {
        top += half;
        bottom -= half;
    }
    if (fraction < 0.0) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    double upper = top - half * (1.0 - fraction);
    double lower = bottom + half * (1.0 - fraction);
    // Only the upper stop moves when the blend zones overlap; it may end above top.
    if (!(lower < upper)) upper += half;
    ramp->top = top;
    ramp->upper = upper;
    ramp->lower = lower;
    ramp->bottom = bottom;
}

qov_ramp qov_ramp_make(qov_vector low, qov_vector mid, qov_vector high, double a, double b, double fraction)
{
    qov_ramp ramp{};
    ramp.mincol = low;
    ramp.midcol = mid;
    ramp.maxcol = high;
    qov_ramp_range(&ramp, a, b, fraction);
    return ramp;
}

void qov_ramp_colour(qov_ramp *ramp, qov_vector low, qov_vector mid, qov_vector high)
{
    ramp->mincol = low;
    ramp->midcol = mid;
    ramp->maxcol = high;
}

// The tests run from the top down, so two coinciding stops never divide by zero: a value equal to
// them is caught by the test before the blend.
qov_vector qov_ramp_value(qov_ramp ramp, double value)
{
    if (!(value < ramp.top)) return ramp.maxcol;
    if (value >= ramp.upper) {
        const double t = (value - ramp.upper) / (ramp.top - ramp.upper);
        return v_add(v_lambdav(1.0 - t, ramp.midcol), v_lambdav(t, ramp.maxcol));
    }
    if (value <= ramp.bottom) return ramp.mincol;
    if (value <= ramp.lower) {
        const double t = (value - ramp.lower) / (ramp.bottom - ramp.lower);
        return v_add(v_lambdav(1.0 - t, ramp.midcol), v_lambdav(t, ramp.mincol));
    }
    return ramp.midcol;
}
