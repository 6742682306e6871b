// The second half of the state layer's start-up, which builds what the first
// commands need: the molecule table, the information report of terminal and
// batch runs, the fixed point sets and the first sphere mesh, the named
// colours, the colour ramps and the molecule slots' default settings; and the
// report made on the way out. Keeps the job-completion callback slot.
#include "commands/qov_final.h"

#include "commands/qov_cmd.h"
#include "commands/qov_info.h"
#include "commands/qov_jobs.h"
#include "commands/qov_open.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_scene.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "docking/qov_fnval.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "render/qov_render.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_stops.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_platonic.h"
#include "surfaces/qov_surface.h"

static void (*wakeup)(void) = nullptr;

void qov_register_wakeup(void (*callback)(void)) { wakeup = callback; }

static void register_render_reads(void)
{
    qov_render_reads reads;
    reads.scene_shift = qov_get_scene_shift;
    reads.scene_centre = qov_get_scene_centre;
    reads.docking_motion = qov_get_docking_motion;
    reads.frame_rate_text = get_frame_rate_text;
    reads.solution_text1 = get_solution_text1;
    reads.solution_text2 = get_solution_text2;
    reads.n_molecules = n_molecules;
    reads.remove_all_lists = remove_all_lists;
    qov_register_render_reads(reads);
}

void qov_final_setup_scene(void)
{
    qov_allocate_molecules();
    if (gs.batch) print_info_general();
    gs.scene_rotation = tf_identity();
    gs.scene_translation = tf_identity();
    gs.home_rotation = tf_identity();
    gs.home_translation = tf_identity();
    clear_mol_transformations(-1);
    setup_platonic();
    setup_mesh(gs.mesh_order);
    qov_register_function_surface(qov_function_surface);
    register_render_reads();
    gs.background_colour = qov_rgb_s2n("black");
    gs.foreground_colour = qov_rgb_s2n("white");
    gs.cyan_colour = qov_rgb_s2n("cyan");
    gs.orange_colour = qov_rgb_s2n("orange");
    gs.green_colour = qov_rgb_s2n("green4");
    gs.yellow_colour = qov_rgb_s2n("yellow3");
    for (qov_ramp &r : gs.ramps)
        r = qov_ramp_make(v_make(1.0, 0.0, 0.0), v_make(0.9, 0.9, 0.9), v_make(0.0, 0.0, 1.0), -1.0, 1.0, 0.15);
    qov_molecule_defaults(gs.foreground_colour);
    refresh_hbonds();
    format_solution();
    // Without a window the pictures come from the off-screen view, of this size.
    if (!qov_view().gui_enabled()) qov_update_state(SET_VIEW_SIZE, QOV_VIEW_WIDTH, QOV_VIEW_HEIGHT);
}

void shutdown_main_scene(void)
{
    qov_msg("\nMax application memory used: %.2lf MB virtual + %.2lf KB shared.\n", qov_vm_max() / 1024.0,
            static_cast<double>(qov_sm_max()));
    // Outside graphical mode, also for a stop that comes before the state exists.
    if (gs.batch || !qov_view().gui_enabled()) qov_msg("\nQov stopping: %s\n", qov_datetime());
    if (!qov_stopping_in_handler()) qov_close_cmd();  // frees memory: not inside a signal handler
}

// Stereo needs the interface's OpenGL visual with stereo buffers and the parallax switched on.
int qov_using_stereo(void)
{
    return qov_view().gui_have_stereo() && gs.parallax_on && gs.parallax != 0.0 ? 1 : 0;
}
