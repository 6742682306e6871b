// Three-colour value ramps: four stops and three colours.
#ifndef QOV_RAMP_H
#define QOV_RAMP_H

#include "geometry/qov_geom.h"

// Stops are held from the top down; colours are RGB triples in 0..1.
struct qov_ramp {
    double top;     // at or above: maxcol
    double upper;   // from here to top: blend midcol -> maxcol
    double lower;   // from here down to bottom: blend midcol -> mincol
    double bottom;  // at or below: mincol
    qov_vector mincol;
    qov_vector midcol;
    qov_vector maxcol;
};

// Sets the four stops from a value range (a, b in either order) and a
// blend fraction (clamped to 0..1); the colours stay.
void qov_ramp_range(qov_ramp *ramp, double a, double b, double fraction);

// Stores the three colours; the stops stay.
void qov_ramp_colour(qov_ramp *ramp, qov_vector low, qov_vector mid, qov_vector high);

// The colour of a value: maxcol at or above top, a blend towards it from upper, mincol at or below
// bottom, a blend towards it from lower, midcol between.
qov_vector qov_ramp_value(qov_ramp ramp, double value);

// A new ramp with the stops of qov_ramp_range and the three colours.
qov_ramp qov_ramp_make(qov_vector low, qov_vector mid, qov_vector high, double a, double b, double fraction);

#endif
