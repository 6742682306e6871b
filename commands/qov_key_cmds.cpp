// Handlers of the mouse, pointer, key and movie commands and of the edit
// commands that move molecules: drags and their replayed forms, picks, the
// pointer mode and what the mouse moves, the undo of the current mode, the
// keys that step solutions and models or edit clipping planes, the start and
// stop of movies, the random orientation, the fit of the ligand onto the
// reference complex and the origins on named atoms. Each handler learns its
// line (when it has one) and then acts through the edit, scene and solution
// modules; none keeps state of its own.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_edits.h"
#include "commands/qov_handlers.h"
#include "commands/qov_info.h"
#include "commands/qov_jobs.h"
#include "commands/qov_scene.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "render/qov_clipping.h"
#include "render/qov_orient.h"
#include "render/qov_pick.h"
#include "runtime/qov_logger.h"

// Turns drags, picks, keys and movie switches into calls on the view, the edit functions and the
// solution list. The table filled at the end binds command codes to handlers, and where several
// codes share one handler the code argument tells them apart. What a command does often hangs on
// the shared state in `gs`: the pointer mode decides whether a key steps solutions, steps models
// or scales clipping planes, and the moving thing decides which molecule an undo reaches.
// Solutions and models are stepped by first changing or clearing state, then selecting a solution,
// and a redraw is posted after the change.
static void redraw(void) { qov_view().post_redraw(); }

// The null test comes first and the bounds test second, so any slot number may be asked about
// before the table is indexed. The scene's -1 simply gives false.
static bool loaded(int slot) { return molecule && slot >= 0 && slot < MOL_SLOTS && molecule[slot].open; }

// Looks at the first n numbers, so each caller passes the count it is going to read: 3 for the
// Euler angles, 2 for the others. One NaN or infinity refuses the whole command, as it would
// otherwise carry on through the arithmetic that follows.
static bool finite_drag(int code, const qov_args *a, int n)
{
    for (int k = 0; k < n; k++)
        if (!std::isfinite(a->d[k])) {
            qov_wrn("%s: %g is not a usable value - command ignored.\n", qov_command_name(code), a->d[k]);
            return false;
        }
    return true;
}

// ---- Motion -----------------------------------------------------------------------------------------

// Nothing moves while the logo shows; a drag of no length turns nothing.
static void cursor_rotation_cmd(int code, const qov_args *a)
{
    if (gs.display_mode == 2 || !finite_drag(code, a, 2)) return;
    // A drag of length 1 is a full turn of 2 pi. For example (0.3, 0.4) has length 0.5 and turns
    // by pi, while its two components also go to cursor_rotation to set the direction.
    double angle = std::sqrt(a->d[0] * a->d[0] + a->d[1] * a->d[1]) * 6.283185307179586;
    if (angle < 1e-9) return;
    apply_rotation(cursor_rotation(a->i[0], angle, a->d[0], a->d[1]));
    redraw();
}

static void rotate_cmd(int code, const qov_args *a)
{
    if (gs.display_mode == 2 || !finite_drag(code, a, 3)) return;
    apply_rotation(tf_euler(a->d[0], a->d[1], a->d[2]));
    redraw();
}

static void translate_cmd(int code, const qov_args *a)
{
    if (gs.display_mode == 2 || !finite_drag(code, a, 2)) return;
    apply_translation(a->d[0], a->d[1]);
    redraw();
}

// ---- Picks, pointer modes and the moving thing ---------------------------------------------------------

static void button_pick(int code, const qov_args *a)
{
    if (!finite_drag(code, a, 2)) return;
    // Written before the pointer mode is looked at, so a click in scene mode leaves a line too.
    // The line keeps four decimals, while the selection below uses the full values.
    qov_write_cmd("%s %d %.4lf %.4lf", "button_pick", a->i[0], a->d[0], a->d[1]);
    // Mode 1, the scene, has nothing to pick, so the click ends here without a redraw.
    if (gs.pointer_mode < 2 || gs.pointer_mode > 6) return;
    render_main_selection(a->i[0], a->d[0], a->d[1]);
    redraw();
}

static void pointer_mode(int, const qov_args *a)
{
    int mode = a->i[0];
    // Checked before the line is written, so a refused mode leaves no command behind.
    if (mode < 1 || mode > 6) {
        qov_wrn("POINTER_MODE: no pointer mode %d (1 scene, 2 clipping planes, 3 atom labels, 4 orientation edit, "
                "5 origin edit, 6 scene origin) - command ignored.\n",
                mode);
        return;
    }
    qov_write_cmd("%s %d", "pointer_mode", mode);
    // Choosing the mode already in force is written but does not run change_pointer again.
    if (mode != gs.pointer_mode) {
        change_pointer(mode);
        redraw();
    }
}

// The three refusals come before the command is written and before any state changes, so a refused
// choice keeps the old moving thing and pointer mode. The scene, -1, passes the last two tests
// unasked.
static void moving_thing(int, const qov_args *a)
{
    int t = a->i[0];
    if (t < -1 || t >= MOL_SLOTS) {
        qov_wrn("MOVING_THING: no slot %d (-1 the scene, 0 receptor, 1 ligand, 2 complex, 3 clone) - command "
                "ignored.\n",
                t);
        return;
    }
    if (t >= 0 && !loaded(t)) {
        qov_wrn("MOVING_THING: slot %d holds no molecule - command ignored.\n", t);
        return;
    }
    // While a solution is shown the molecules stand where that solution puts them, so only the
    // scene may be chosen.
    if (t >= 0 && gs.current_soln_index >= 0) {
        qov_wrn("Editing docked/superposed orientations is not allowed.\n");
        return;
    }
    qov_write_cmd("%s %d", "moving_thing", t);
    // The pointer mode follows the choice: the scene needs mode 1 and a molecule needs mode 4.
    // Choosing the ligand while in mode 5 therefore switches to mode 4.
    if (t < 0 && gs.pointer_mode != 1) {
        switch_pointer_mode(1);
        redraw();
    } else if (t >= 0 && gs.pointer_mode != 4) {
        switch_pointer_mode(4);
        redraw();
    }
    // Runs even when the mode did not change, so going from receptor to ligand within mode 4 still
    // takes effect.
    update_moving_molecule(t);
    redraw();
}

static void hammer_pointer_mode(int, const qov_args *)
{
    qov_write_cmd("hammer_pointer_mode");
    switch (gs.pointer_mode) {
    case 2: {
        // The scales read on the next line must be up to date before the area is taken from them.
        refresh_world_scale();
        double area = gs.world_scale_x * gs.world_scale_y;
        // Works out to a quarter of the square root of the area: scales of 40 by 40 give 1600,
        // then 400, then 20, and finally 10. An area that is not positive counts as zero, which
        // keeps a negative number out of the square root.
        cancel_clipping_edits(0.5 * std::sqrt(0.25 * (area > 0.0 ? area : 0.0)));
        redraw();
        break;
    }
    case 3:
        qov_msg("Atom IDs hammered.\n");
        for (int k = 0; molecule && k < MOL_SLOTS; k++) {
            // With the scene as moving thing all slots lose their labels; otherwise just the
            // chosen slot does.
            if (gs.moving_thing != -1 && gs.moving_thing != k) continue;
            clear_molecule_labels(&molecule[k]);
            delete_molecule_atoms(&molecule[k]);
        }
        redraw();
        break;
    case 4:
        if (loaded(MOL_CLONE)) {
            qov_molecule *clone = &molecule[MOL_CLONE], *parent = clone->parent;
            // Puts the model that the clone was taken from back on show. Model numbers run from 1
            // to n_models inclusive and index the array directly. This has to happen before the
            // clone is closed, because the parent and model number are read from the clone's
            // record.
            if (parent && parent->open && parent->models && clone->parent_model > 0 &&
                clone->parent_model <= parent->n_models)
                parent->models[clone->parent_model].shown = 1;
            close_molecule(clone);
            qov_msg("Clone hammered.\n");
            // The clone can no longer be what the mouse moves, so the scene takes over.
            update_moving_molecule(-1);
        }
        // Runs with or without a clone, so pending orientation edits are dropped either way.
        cancel_mol_edits();
        redraw();
        break;
    case 5:
        cancel_mol_edits();
        redraw();
        break;
    case 6:
        qov_msg("Scene origin hammered.\n");
        qov_set_user_centre(pt_zero());
        redraw();
        break;
    default:
        qov_msg("Nothing to hammer.\n");
        break;
    }
}

static void randomise_cmd(int, const qov_args *)
{
    qov_write_cmd("randomise_molecule");
    // randomise_molecule takes no slot, so a molecule has to be the moving thing already.
    if (gs.moving_thing < 0) {
        qov_wrn("A receptor or ligand must be selected to randomise.\n");
        return;
    }
    randomise_molecule();
    redraw();
}

// ---- Keys -------------------------------------------------------------------------------------------------

enum step { STEP_PREVIOUS, STEP_NEXT, STEP_HOME, STEP_END };

// Stepping stops at the ends: next from the last position and previous from none (the molecules as
// they are) stay where they are, and nothing is shown or logged again.  The log gets the row of the
// solution shown, and nothing when a step shows none (home, or previous from the first).
static void step_solution(step s)
{
    // With no solutions this is -1, the same value as none, so next and end both come out as none.
    const int last = (qov_cluster_view() ? docking.n_clusters : docking.n_solutions) - 1;
    int p = -1;
    switch (s) {
    case STEP_PREVIOUS: p = gs.current_solution - 1; break;
    case STEP_NEXT: p = gs.current_solution + 1; break;
    case STEP_HOME: p = -1; break;
    case STEP_END: p = last; break;
    }
    // With 10 solutions the last is 9. Next from 9 asks for 10, is cut back to 9, equals the
    // current one and returns below.
    if (p > last) p = last;
    if (p < -1) p = -1;
    // Home and end are left out of this test, so they clear the edits and select again even when
    // already in place.
    if ((s == STEP_NEXT || s == STEP_PREVIOUS) && p == gs.current_solution) return;
    // Clears hand-made moves of the molecules before the new solution is selected.
    clear_mol_transformations(-1);
    select_solution(p);
    if (gs.current_soln_index >= 0) print_solution();
    redraw();
}

// Steps the receptor and the ligand, each only when open and holding more than one model. Position
// 0 shows all models and 1 to n show a single one.
static void step_models(step s)
{
    for (int k = MOL_RECEPTOR; k <= MOL_LIGAND; k++) {
        if (!loaded(k)) continue;
        qov_molecule *mol = &molecule[k];
        int n = qov_n_models(mol);
        if (n <= 1) continue;
        switch (s) {
        case STEP_PREVIOUS: mol->shown_model = mol->shown_model > 0 ? mol->shown_model - 1 : 0; break;
        // Next wraps where previous stops: with 3 models it runs 1, 2, 3, 0, 1, while previous
        // stays at 0 once there.
        case STEP_NEXT: mol->shown_model = mol->shown_model >= n ? 0 : mol->shown_model + 1; break;
        case STEP_HOME: mol->shown_model = 0; break;
        case STEP_END: mol->shown_model = n; break;
        }
        remove_molecule_lists(k);
        // The models of a spawned molecule belong with those of its partner, so the partner is
        // given the same number, provided it has that many models.
        if (s != STEP_HOME && mol->model_kind == MODEL_SPAWNED) {
            int other = k == MOL_RECEPTOR ? MOL_LIGAND : MOL_RECEPTOR;
            if (loaded(other) && mol->shown_model <= qov_n_models(&molecule[other]))
                molecule[other].shown_model = mol->shown_model;
            remove_molecule_lists(MOL_RECEPTOR);
            remove_molecule_lists(other);
        }
    }
    if (s == STEP_HOME) redraw();
    // Selects the solution already in force again, now that the shown models have changed.
    select_solution(gs.current_solution);
    if (s != STEP_HOME) redraw();
}

// Once a search has results the keys walk through its solutions; before that they walk through
// models.
static void step_shown(step s)
{
    if (gs.search_kind > 0)
        step_solution(s);
    else
        step_models(s);
}

// Eight key codes come down to four steps. PAGE_UP and KEYPAD_UP match none of the tests and keep
// the starting values. The line written names the step, not the key: KEYPAD_LEFT is written as
// keypad_home.
static void page_key(int code, const qov_args *)
{
    step s = STEP_PREVIOUS;
    const char *word = "page_up";
    if (code == PAGE_DOWN || code == KEYPAD_DOWN) {
        s = STEP_NEXT;
        word = "page_down";
    } else if (code == KEYPAD_HOME || code == KEYPAD_LEFT) {
        s = STEP_HOME;
        word = "keypad_home";
    } else if (code == KEYPAD_END || code == KEYPAD_RIGHT) {
        s = STEP_END;
        word = "keypad_end";
    }
    qov_write_cmd("%s", word);
    // In the other modes the key is written but steps nothing.
    if (gs.pointer_mode == 1 || gs.pointer_mode == 3) step_shown(s);
}

// In scene mode these keys step solutions only; unlike the page keys they do not fall back to
// models. In clipping mode they scale the planes, with 1 for plus and 0 for minus.
static void plus_minus_key(int code, const qov_args *)
{
    bool plus = code == KEYBOARD_PLUS;
    qov_write_cmd("%s", plus ? "keyboard_plus" : "keyboard_minus");
    if (gs.pointer_mode == 1) {
        if (gs.search_kind > 0) step_solution(plus ? STEP_NEXT : STEP_PREVIOUS);
    } else if (gs.pointer_mode == 2) {
        scale_clipping_planes(plus ? 1 : 0);
        redraw();
    }
}

// ---- Movie ------------------------------------------------------------------------------------------------

static void stop_movie(void)
{
    // The flag and the view's animation mode are changed together here and wherever a movie
    // starts, so that the two agree.
    gs.movie_on = 0;
    qov_view().post_animation_mode(0);
}

static void start_model_movie(int slot, int on)
{
    bool receptor = slot == MOL_RECEPTOR;
    if (!loaded(slot)) {
        qov_wrn(receptor ? "A receptor must be open to play a receptor model movie.\n"
                         : "A ligand must be open to play a ligand model movie.\n");
        return;
    }
    if (qov_n_models(&molecule[slot]) <= 1) {
        qov_wrn(receptor ? "No receptor models: cannot play receptor model movie.\n"
                         : "No ligand models: cannot play ligand model movie.\n");
        return;
    }
    if (!on) {
        stop_movie();
        return;
    }
    int other = receptor ? MOL_LIGAND : MOL_RECEPTOR;
    // Starts at 1 because 0 would show all the models at once.
    molecule[slot].shown_model = 1;
    remove_molecule_lists(slot);
    // A spawned pair has to start on the same model, so the partner is set to 1 and its lists are
    // dropped as well.
    if (molecule[slot].model_kind == MODEL_SPAWNED && loaded(other)) {
        molecule[other].shown_model = 1;
        remove_molecule_lists(other);
    }
    select_solution(gs.current_solution);
    gs.movie_on = 1;
    qov_view().post_animation_mode(1);
}

static void activate_movie(int, const qov_args *a)
{
    int on = a->i[0];
    qov_write_cmd("%s %d", "activate_movie", on);
    // Done before the movie type is looked at, so switching off ends the spin for any type.
    if (!on) gs.spin_on = 0;
    // Type 0 plays the docking solutions, 1 the receptor models and 2 the ligand models; other
    // types do nothing more.
    switch (gs.movie_type) {
    case 0:
        if (gs.search_kind <= 0) {
            qov_wrn("No docking solutions: cannot play docking movie.\n");
        } else if (!on) {
            stop_movie();
        } else {
            // The movie starts from the first solution, whose row is printed before the animation
            // begins.
            select_solution(0);
            print_solution();
            gs.movie_on = 1;
            qov_view().post_animation_mode(1);
        }
        break;
    case 1: start_model_movie(MOL_RECEPTOR, on); break;
    case 2: start_model_movie(MOL_LIGAND, on); break;
    default: break;
    }
}

// ---- Edits that move molecules -----------------------------------------------------------------------------

static void fit_ligand(int, const qov_args *)
{
    qov_write_cmd("fit_ligand");
    apply_ligand_fitting();
    redraw();
}

static void named_origin(int code, const qov_args *a)
{
    bool receptor = code == RECEPTOR_ORIGIN;
    // A name as long as the field is refused, since the copy also needs room for the terminating
    // zero: a 16-byte field would take 15 characters. The receptor's field is measured for both,
    // so the ligand's must be no smaller.
    if (std::strlen(a->s[0]) >= sizeof gs.receptor_origin_spec) {
        qov_wrn("Origin atom name longer than %d characters refused: %.40s...\n",
                static_cast<int>(sizeof gs.receptor_origin_spec) - 1, a->s[0]);
        return;
    }
    qov_write_cmd("%s %s", receptor ? "receptor_origin" : "ligand_origin", a->s[0]);
    std::strcpy(receptor ? gs.receptor_origin_spec : gs.ligand_origin_spec, a->s[0]);
    // The name must be stored first, because the snap is told only which slot to work on.
    snap_the_origin(receptor ? MOL_RECEPTOR : MOL_LIGAND);
    redraw();
}

// Each code is used directly as an index, so the table must reach beyond the highest code set
// here.
void qov_key_handlers(qov_handler *table)
{
    table[CURSOR_ROTATION] = cursor_rotation_cmd;
    table[ROTATE] = rotate_cmd;
    table[MOUSE_TRANSLATION] = translate_cmd;
    table[TRANSLATE] = translate_cmd;
    table[BUTTON_PICK] = button_pick;
    table[POINTER_MODE] = pointer_mode;
    table[MOVING_THING] = moving_thing;
    table[HAMMER_POINTER_MODE] = hammer_pointer_mode;
    table[RANDOMISE_MOLECULE] = randomise_cmd;
    table[KEYBOARD_PLUS] = plus_minus_key;
    table[KEYBOARD_MINUS] = plus_minus_key;
    for (int code : {PAGE_UP, KEYPAD_UP, PAGE_DOWN, KEYPAD_DOWN, KEYPAD_HOME, KEYPAD_LEFT, KEYPAD_END, KEYPAD_RIGHT})
        table[code] = page_key;
    table[ACTIVATE_MOVIE] = activate_movie;
    table[FIT_LIGAND] = fit_ligand;
    table[RECEPTOR_ORIGIN] = named_origin;
    table[LIGAND_ORIGIN] = named_origin;
}
