// What the event loop shares with the view: the drawing time, the frame-rate measurement and the
// posted job, which withholds spinning.
#ifndef QOV_LOOP_H
#define QOV_LOOP_H

// The start of graphical mode up to the loop (visual, main window, state, the windows shown and
// the first drawing, which runs final_setup); qov_gui then turns the loop.
void gui_start(const char *program, char **argv, int (*final_setup)(void));
// The loop's work after each pass: a posted docking or matching job, run with the busy cursor and
// the blockable widgets inactive.
void gui_run_posted_job(void);

extern double user_draw_time;
// Counts a drawing of the view that begins now (gui/qov_view.cpp); gui_frame_rate then answers
// the number of drawings begun within the last second.
void update_frame_rate(void);
int gui_job_posted(void);
// One pass of the event loop: a negative wait drains queued events, 0 waits for one, a positive
// wait waits at most that long.  Answers 1 when it asked for a redraw of the view.
int gui_process_events(double wait);
// The animation timer's delay, for the tables of the tests and the frame rate.
double gui_timer_wait(void);

#endif
