// The off-screen OpenGL view of runs without a window: a Mesa EGL context on the surfaceless
// platform (no X server) with a pbuffer of the view's size, legacy GL (compatibility profile).
#ifndef QOV_OFFSCREEN_H
#define QOV_OFFSCREEN_H

// Makes the off-screen view current at width x height pixels, making or resizing it as needed.
// Returns null, or the reason it cannot be made.
const char *qov_offscreen_use(int width, int height);

// The largest side the off-screen view can take (0 when there is no view; *why then says why).
int qov_offscreen_max_size(const char **why);

#endif
