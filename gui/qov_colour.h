// The colour-ramp strip of the colour-ramp panel and the decimals its stop labels show; the
// choosers and the panel's entry points are declared with the other panels (gui/qov_panels.h).
#ifndef QOV_COLOUR_H
#define QOV_COLOUR_H

#include <FL/Fl.H>

#include "core/qov_ramp.h"
#include "gui/qov_widgets.h"

// A vertical gradient through a ramp's colours: the bottom stop at the bottom edge, the top stop
// at the top edge.  The ramp is read at each drawing; the strip does not own it.
class gui_gradient : public gui_box {
 public:
  gui_gradient(int x, int y, int w, int h, const qov_ramp *ramp);
  virtual ~gui_gradient() {}

 protected:
  void draw();

 private:
  const qov_ramp *ramp_;
};

// Decimals for stop labels over a value range: 4 - log10(range) truncated toward zero and kept
// within 0..4; a range of 0 gives 4, a negative (or not a number) one 0.
int gui_ramp_digits(double range);

// The last toolkit colour chosen by either chooser (both start from it).
unsigned gui_last_colour(void);

// The units text the ramp panel shows: "Potential (mV)" until another is posted.
const char *gui_ramp_units(void);

#endif
