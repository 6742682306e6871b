// Colours of a three-colour ramp: the colours at values around the stops of known ranges, and the
// bound that no value, however far out, gives a colour outside the span of the three colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/qov_ramp.h"

namespace {

// Grey differs from red and from blue in every component, so a mix-up of midcol with an end colour
// shows in each comparison.
const qov_vector red = v_make(1, 0, 0), grey = v_make(0.9, 0.9, 0.9), blue = v_make(0, 0, 1);

qov_vector mix(qov_vector a, qov_vector b, double t) { return v_add(v_lambdav(1.0 - t, a), v_lambdav(t, b)); }

// The tolerance of 1e-12 leaves room for the rounding in a blend. The value only labels a failure,
// and each component is reported on its own.
void expect_colour(qov_vector got, qov_vector want, const char *what, double value)
{
    EXPECT_NEAR(got.x, want.x, 1e-12) << what << " at " << value;
    EXPECT_NEAR(got.y, want.y, 1e-12) << what << " at " << value;
    EXPECT_NEAR(got.z, want.z, 1e-12) << what << " at " << value;
}

}  // namespace

TEST(ColourRamp, ValuesTakeTheEndColoursAndBlendInTheGaps)
{
    // A blend's weight is the distance into the gap over the gap's width. With lower 5.25 and
    // bottom 1 the gap is 4.25 wide, so 3.125 lies 2.125 below lower, an even mix, and 2.0625 lies
    // 3.1875 below it, three quarters red. The value 9.5 is above top but under upper, so its row
    // fixes that maxcol wins over midcol when upper exceeds top.
    struct Case {
        double a, b, fraction, value;
        qov_vector want;
        const char *what;
    } cases[] = {
        // 10, 0, 0.15: top 9, upper 9.75 (above top), lower 5.25, bottom 1.
        {10, 0, 0.15, 9.5, blue, "maxcol above top"},
        {10, 0, 0.15, 9.0, blue, "maxcol at top"},
        {10, 0, 0.15, 7.0, grey, "midcol"},
        {10, 0, 0.15, 5.25, grey, "midcol at lower"},
        {10, 0, 0.15, 1.0, red, "mincol at bottom"},
        {10, 0, 0.15, 3.125, mix(grey, red, 0.5), "even mix of midcol and mincol"},
        {10, 0, 0.15, 2.0625, mix(grey, red, 0.75), "three quarters mincol"},
        {10, 0, 0.15, -1e30, red, "far below"},
        {10, 0, 0.15, 1e30, blue, "far above"},
        // 0, 10, 0.9: top 9, upper 8.5, lower 1.5, bottom 1.
        {0, 10, 0.9, 8.75, mix(grey, blue, 0.5), "even mix of midcol and maxcol"},
        {0, 10, 0.9, 8.5, grey, "midcol at upper"},
        {0, 10, 0.9, 1.25, mix(grey, red, 0.5), "even mix below lower"},
        // Fraction 1: only steps remain.
        {0, 10, 1.0, 8.999, grey, "step below top"},
        {0, 10, 1.0, 9.0, blue, "step at top"},
        {0, 10, 1.0, 1.0, red, "step at bottom"},
        {0, 10, 1.0, 1.001, grey, "step above bottom"},
        // Equal ends: the stops spread by 0.001.
        {5, 5, 0.15, 5.0003, grey, "equal ends, middle"},
        {5, 5, 0.15, 4.9992, red, "equal ends, bottom"},
        {5, 5, 0.15, 5.0008, blue, "equal ends, top"},
    };
    for (const Case &c : cases) {
        const qov_ramp r = qov_ramp_make(red, grey, blue, c.a, c.b, c.fraction);
        expect_colour(qov_ramp_value(r, c.value), c.want, c.what, c.value);
    }
}

// The values 0, 7 and 9.5 fall below bottom, between lower and top, and above top, so each one
// shows a single new colour without blending. The stops are compared exactly, since a change of
// colours has no reason to recompute them.
TEST(ColourRamp, ColourSettingKeepsTheStops)
{
    qov_ramp r = qov_ramp_make(red, grey, blue, 10, 0, 0.15);
    const qov_vector green = v_make(0, 1, 0), white = v_make(1, 1, 1), black = v_make(0, 0, 0);
    qov_ramp_colour(&r, green, white, black);
    EXPECT_EQ(r.top, 9.0);
    EXPECT_EQ(r.bottom, 1.0);
    expect_colour(qov_ramp_value(r, 0.0), green, "new mincol", 0.0);
    expect_colour(qov_ramp_value(r, 7.0), white, "new midcol", 7.0);
    expect_colour(qov_ramp_value(r, 9.5), black, "new maxcol", 9.5);
}

// Random ramps, from ranges, from stops set by hand in order, and with coinciding stops: every colour lies
// within the per-component span of the three colours and is finite.
TEST(ColourRamp, NoColourLeavesTheSpanOfItsThreeColours)
{
    // The fixed seed repeats the same draws on each run with the same library, so the trial number
    // in a failure message is enough to find the ramp again.
    std::mt19937 gen(38);
    std::uniform_real_distribution<double> unit(0.0, 1.0), stop(-5.0, 5.0), value(-20.0, 20.0);
    for (int trial = 0; trial < 400; trial++) {
        qov_ramp r{};
        r.mincol = v_make(unit(gen), unit(gen), unit(gen));
        r.midcol = v_make(unit(gen), unit(gen), unit(gen));
        r.maxcol = v_make(unit(gen), unit(gen), unit(gen));
        if (trial % 4 == 0) {
            // With all four stops equal both gaps have zero width, so a blend that divided by the
            // width would give an infinity or NaN. One trial in four takes this branch.
            r.top = r.upper = r.lower = r.bottom = stop(gen);  // all stops coincide
        } else if (trial % 2) {
            // The fraction runs from -0.5 up to 1.5, so values outside 0 to 1 are tried too, and
            // the two ends come in either order.
            qov_ramp_range(&r, stop(gen), stop(gen), 2.0 * unit(gen) - 0.5);
        } else {
            double s[4] = {stop(gen), stop(gen), stop(gen), stop(gen)};
            // Stops set by hand bypass qov_ramp_range, so they must be put in ascending order here
            // before they are assigned from bottom to top.
            std::sort(s, s + 4);
            r.bottom = s[0], r.lower = s[1], r.upper = s[2], r.top = s[3];
        }
        // A blend with weights between 0 and 1 stays between its two colours in each component, so
        // the bounds are taken per component over all three colours.
        const double lo[3] = {std::min({r.mincol.x, r.midcol.x, r.maxcol.x}),
                              std::min({r.mincol.y, r.midcol.y, r.maxcol.y}),
                              std::min({r.mincol.z, r.midcol.z, r.maxcol.z})};
        const double hi[3] = {std::max({r.mincol.x, r.midcol.x, r.maxcol.x}),
                              std::max({r.mincol.y, r.midcol.y, r.maxcol.y}),
                              std::max({r.mincol.z, r.midcol.z, r.maxcol.z})};
        // The stops themselves are probed because the choice of colour changes there. The random
        // values reach 20 either way while hand-set stops stay within 5, so many fall far outside
        // the ramp.
        const double probes[] = {r.top, r.upper, r.lower, r.bottom, value(gen), value(gen), value(gen)};
        for (double v : probes) {
            const qov_vector c = qov_ramp_value(r, v);
            const double got[3] = {c.x, c.y, c.z};
            for (int k = 0; k < 3; k++) {
                // A value that is not finite ends the test at once, before the span comparisons.
                ASSERT_TRUE(std::isfinite(got[k])) << trial << " at " << v;
                EXPECT_GE(got[k], lo[k] - 1e-12) << trial << " at " << v;
                EXPECT_LE(got[k], hi[k] + 1e-12) << trial << " at " << v;
            }
        }
    }
}
