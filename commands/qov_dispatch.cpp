// The dispatcher frame: qov_update_state fetches each code's arguments, writes
// the merged mouse line of a finished run of rotations or translations, and
// hands the code to its handler. Owns the handler table and the merge
// accumulators (old_thing, old_tr, old_x, old_y).
#include "commands/qov_dispatch.h"

#include <cmath>
#include <cstdarg>

#include "commands/qov_cmd.h"
#include "commands/qov_handlers.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "runtime/qov_job_guard.h"
#include "runtime/qov_logger.h"

static qov_handler handlers[QOV_N_STATE_CODES];
static int handlers_ready;

static const char *line_keyword;  // the keyword of the macro line being run, and its code
static int line_code = -1;

static int old_thing = -1;
static qov_transform old_tr;
static double old_x, old_y;

static void install_handlers(void)
{
    if (handlers_ready) return;
    handlers_ready = 1;
    qov_program_handlers(handlers);
    qov_molecule_handlers(handlers);
    qov_view_handlers(handlers);
    qov_scene_handlers(handlers);
    qov_style_handlers(handlers);
    qov_display_handlers(handlers);
    qov_docking_handlers(handlers);
    qov_matching_handlers(handlers);
    qov_coeff_handlers(handlers);
    qov_atom_handlers(handlers);
    qov_key_handlers(handlers);
    qov_cluster_handlers(handlers);
}

int qov_state_unbuilt(int code)
{
    if (code < 0 || code >= QOV_N_STATE_CODES) return 0;
    if (!qov_code_table[code].args) return 0;  // no effect by design
    if (code == RUN_MACRO_FILE) return 0;      // run by the frame itself
    install_handlers();
    return handlers[code] == nullptr;
}

const char *qov_command_name(int code)
{
    if (line_keyword && code == line_code) return line_keyword;
    return qov_state_name(code);
}

const char *qov_naming_keyword(const char *keyword, int code, int *previous_code)
{
    const char *previous = line_keyword;
    *previous_code = line_code;
    line_keyword = keyword;
    line_code = keyword ? code : -1;
    return previous;
}

// A drag of no length has no direction: it turns nothing.
qov_transform cursor_rotation(int button, double angle, double a, double b)
{
    if (!(std::sqrt(a * a + b * b) >= 1e-9)) return tf_identity();
    qov_vector u, axis;
    if (button == 3) {
        u = v_unit(v_make(b, 0.0, a));
        axis = cross_product(u, v_make(0.0, 1.0, 0.0));
    } else {
        u = v_unit(v_make(0.0, -b, -a));
        axis = cross_product(u, v_make(1.0, 0.0, 0.0));
    }
    return tf_rotv(axis, -angle);
}

// The learned line of a finished run of mouse rotations or translations.
static void write_pending_merge(int code)
{
    if (old_thing == CURSOR_ROTATION && code != CURSOR_ROTATION) {
        double alpha, beta, gamma;
        euler_tf(old_tr, &alpha, &beta, &gamma);
        qov_write_cmd("%s %.4f %.4f %.4f", "rotate", alpha, beta, gamma);
        old_tr = tf_identity();
    } else if (old_thing == MOUSE_TRANSLATION && code != MOUSE_TRANSLATION) {
        qov_write_cmd("%s %.3f %.3f", "translate", old_x, old_y);
        old_x = 0.0;
        old_y = 0.0;
    } else if (old_thing == -1 || ((old_thing == ROTATE || old_thing == TRANSLATE) && code != old_thing)) {
        // The replay forms learn no line: what they added must not reach
        // the line of a later mouse run.
        old_x = 0.0;
        old_y = 0.0;
        old_tr = tf_identity();
    }
}

// Mouse and replayed motion feed the accumulators of the merged lines; the
// motion itself is the handler's. Nothing moves while the logo shows, and a
// zero drag has no direction, so it adds nothing. Motion replayed by a macro
// is not accumulated: nothing is learned while a macro runs, and it would
// otherwise be learned again with the next mouse run.
static void accumulate_motion(int code, const qov_args *a)
{
    if (gs.display_mode == 2 || qov_macro_running()) return;
    switch (code) {
    case CURSOR_ROTATION: {
        double angle = std::sqrt(a->d[0] * a->d[0] + a->d[1] * a->d[1]) * 6.283185307179586;
        if (angle < 1e-9) return;
        old_tr = tf_tftf(old_tr, cursor_rotation(a->i[0], angle, a->d[0], a->d[1]));
        break;
    }
    case ROTATE:
        old_tr = tf_tftf(old_tr, tf_euler(a->d[0], a->d[1], a->d[2]));
        break;
    case MOUSE_TRANSLATION:
    case TRANSLATE:
        old_x += a->d[0];
        old_y += a->d[1];
        break;
    default:
        break;
    }
}

// Reads exactly the code's own argument list. Returns 0 when a text is
// missing (a null pointer), its place in *missing: the command is then refused.
static int fetch_args(const char *kinds, va_list ap, qov_args *a, int *missing)
{
    int ni = 0, nd = 0, ns = 0, ok = 1;
    for (const char *k = kinds; *k; k++) {
        if (*k == 'i') {
            int v = va_arg(ap, int);
            if (ni < 5) a->i[ni++] = v;
        } else if (*k == 'd') {
            double v = va_arg(ap, double);
            if (nd < 5) a->d[nd++] = v;
        } else {
            const char *v = va_arg(ap, const char *);
            if (!v && ok) {
                ok = 0;
                *missing = static_cast<int>(k - kinds);
            }
            if (ns < 5) a->s[ns++] = v ? v : "";
        }
    }
    return ok;
}

void qov_update_state(int code, ...)
{
    qov_args a{};
    int valid = code >= 0 && code < QOV_N_STATE_CODES;
    int ok = 1, missing = 0;
    const char *kinds = valid ? qov_code_table[code].args : nullptr;
    if (kinds) {
        va_list ap;
        va_start(ap, code);
        ok = fetch_args(kinds, ap, &a, &missing);
        va_end(ap);
    }

    write_pending_merge(code);

    if (kinds && !ok) {
        static const char *const place[] = {"1st", "2nd", "3rd", "4th", "5th"};
        qov_wrn("%s: the %s argument (a text) is missing - command ignored.\n", qov_command_name(code),
                place[missing < 5 ? missing : 4]);
    } else if (code == RUN_MACRO_FILE) {
        qov_run_macro(a.s[0]);
    } else if (kinds) {
        install_handlers();
        accumulate_motion(code, &a);
        // Every command is a job boundary: a container that could not grow ends the command with the
        // guarded heap's message, and the next line runs.
        if (handlers[code])
            qov_guard_job([&] { handlers[code](code, &a); });
        else
            qov_wrn("%s: not available yet.\n", qov_command_name(code));
    }
    old_thing = code;
}
