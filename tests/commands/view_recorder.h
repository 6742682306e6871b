// The values the commands post toward the interface, recorded by a view table
// that the test registers in place of the interface's (which lies above the
// command layer).
#ifndef QOV_VIEW_RECORDER_H
#define QOV_VIEW_RECORDER_H

#include "core/qov_hooks.h"

struct posted_values {
    int viewport_width = 0;  // gui_set_viewport
    int centre = -99;        // post_centre_thing
    int windows_mouse = 0;   // post_windows_mouse
    double frame_rate = 0.0; // post_frame_rate
    int parallax = 0;        // gui_set_parallax
    int background = 0;      // gui_set_background
    int projection = 0;      // gui_set_projection
    int animation_mode = 0;  // post_animation_mode
};

inline posted_values &posted()
{
    static posted_values values;
    return values;
}

// Registers the recording table and clears what it holds.
inline void record_view()
{
    posted() = posted_values();
    qov_view_hooks h{};
    h.gui_set_viewport = [](int width, double, double) { posted().viewport_width = width; };
    h.post_centre_thing = [](int centre) { posted().centre = centre; };
    h.post_windows_mouse = [](int flag) { posted().windows_mouse = flag; };
    h.post_frame_rate = [](double rate) { posted().frame_rate = rate; };
    h.gui_set_parallax = [](int flag) { posted().parallax = flag; };
    h.gui_set_background = [](int flag) { posted().background = flag; };
    h.gui_set_projection = [](int flag) { posted().projection = flag; };
    h.post_animation_mode = [](int mode) { posted().animation_mode = mode; };
    qov_register_view(h);
}

#endif
