// The display, surface, harmonics, view, orientation and save-range panels show the settings in
// force, in one start of the interface with the example receptor open: panels opened before a
// macro of settings follow it, those opened after start from it; a second macro, with other scopes
// and with values the panels do not offer, changes every control again.  Then real clicks (XTest)
// on one panel show on the others that share a setting, a tool button shows on its panel's toggle,
// and a slider held down is not moved by a macro until it is let go.
#include <gtest/gtest.h>

#include <string>

#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "tests/gui/molecule_panels_driver.h"

using namespace panel_driver;
using gui_driver::shown_by;

namespace {

// A colour of the table by its name, as a macro gives it.
std::string colour(const char *name) { return std::to_string(qov_rgb_s2n(name)); }

// Settings of every panel, offered values; the display families reach the ligand (its slot holds no
// molecule, so nothing is drawn), the molecule settings the receptor.  The view and positioning
// settings come after the commands that set the scene up again.
std::string first_macro()
{
  return "molecule_scope 0\nmolecule_display 0\ndisplay_sidechain 0\ndisplay_hydrogen 1\ndisplay_hbonds 1\n"
         "molecular_origin 1\nmolecule_residue_id 1\nradial_cutoff 1\nradial_distance 35.5\n"
         "molecule_colour_id -2\nmolecule_bondwidth 3\n"
         "solvent_scope 1\nsymmetry_type 1\ndisplay_hetero 0\nenable_hetero 0\ndisplay_solvent 0\n"
         "enable_solvent 1\nenable_arglys 0\n"
         "solid_scope 1\nmodel_display 1\nsolid_style 2\nsolid_colour_scheme 2\nsolid_resolution 2\n"
         "solid_sphere_size 1.5\nsolid_cylinder_size 0.45\ndisplay_solid_aromatics 1\nsolid_aromatic_facets 0\n"
         "display_solid_peptides 1\nsolid_aromatic_colour -2\nsolid_aromatic_thickness 0.4\n"
         "solid_peptide_colour -1\nsolid_peptide_thickness 0.2\n"
         "cartoon_scope 1\ndisplay_cartoon 1\ncartoon_style 2\ncartoon_resolution 3\ncartoon_width 2.5\n"
         "cartoon_radius 0.3\ncartoon_colour_scheme 1\n"
         "dot_scope 1\ndot_display 1\ndot_style 0\ndot_density 362\ndot_size 3\ndot_colour_id -1\n"
         "dot_probe 2.5\ndot_skin 0.5\n"
         "poly_scope 1\nsurface_display 1\nqov_mesh 1\nsurface_style 3\nsurface_data 1\nsurface_density 10\n"
         "mesh_scope 1\nmesh_display 1\nmesh_culling 0\nsurface_culling 1\nmesh_viewing_probe 1.5\n"
         "mesh_docking_probe 2.0\nmesh_softness 2.5\nmesh_grid 1.25\nmesh_colour 6\nmesh_style 3\nmesh_draw 2\n"
         "mesh_type 1\nsolid_order 12\nsigma_tau_shift 5.5\n"
         "harmonic_display 1\nharmonic_order 8 3\nharmonic_angle 1 30\nharmonic_angle 2 45\n"
         "harmonic_angle 3 90\nellipsoid_arcs 1\nellipsoid_axes 1\nellipsoid_origin 0\n"
         "auto_positioning 0\nsnap_origins 0\ndocking_motion 0\nunify_models 1\n"
         "light_position 0.5 -0.5 0.7\nlight_colour 0.8 0.7 0.6\nlight_specular 0.4\nlight_exponent 90\n"
         "projection_type 1\ndisplay_background 1\nenable_parallax 1\npixel_parallax 10\northo_width 30\n"
         "z_near_far 40 300\n"
         "movie_type 2\nmovie_cycle 1\nmovie_rate 24\nenable_spin 1\nspin_angle 15\n";
}

// Other scopes (the receptor, or both and so the receptor, the first holding a molecule), colours
// of the table by number, and values beyond the panels' items and sliders.
std::string second_macro()
{
  return "molecule_display 1\ndisplay_sidechain 1\ndisplay_hydrogen 0\ndisplay_hbonds 0\nmolecular_origin 0\n"
         "molecule_residue_id 0\nradial_distance 150\nmolecule_colour_id " +
         colour("orange") +
         "\nmolecule_bondwidth 6\n"
         "solvent_scope 0\n"
         "solid_scope 0\nsolid_style 3\nsolid_resolution 0\nsolid_sphere_size 4\nsolid_aromatic_colour " +
         colour("gold") + "\nsolid_peptide_colour " + colour("cyan") +
         "\n"
         "cartoon_scope 0\ncartoon_width 3.5\n"
         "dot_scope -1\ndot_style 5\ndot_density 642\ndot_colour_id " +
         colour("magenta") +
         "\ndot_probe 7.5\n"
         "poly_scope 0\nsurface_display 0\nsurface_density 12\n"
         "mesh_scope -1\nmesh_docking_probe 8\nmesh_grid 3\nmesh_colour 0\nmesh_type 5\nsolid_order 32\n"
         "sigma_tau_shift 40\n"
         "harmonic_display 0\nharmonic_order 32 -2\nharmonic_angle 1 400\nellipsoid_arcs 0\nellipsoid_origin 1\n"
         "auto_positioning 1\nsnap_origins 1\ndocking_motion 1\nunify_models 0\n"
         "light_position 2 0 0\nlight_colour 0.1 0.2 0.3\nlight_specular 0.9\nlight_exponent 200\n"
         "projection_type 0\ndisplay_background 0\nenable_parallax 0\npixel_parallax 25\northo_width 45\n"
         "z_near_far 60 90\n"
         "movie_type 0\nmovie_cycle 0\nmovie_rate 90\nenable_spin 0\nspin_angle 60\n";
}

struct shown_control {
  const char *panel, *label;
  const char *after_first, *after_second;
};

const shown_control controls[] = {
    {"Molecule Control", "Display Molecule", "off", "on"},
    {"Molecule Control", "Show Sidechains", "off", "on"},
    {"Molecule Control", "Show Hydrogens", "on", "off"},
    {"Molecule Control", "Show H-Bonds", "on", "off"},
    {"Molecule Control", "Molecular Origin", "on", "off"},
    {"Molecule Control", "Residue ID", "on", "off"},
    {"Molecule Control", "Apply Radial Cutoff", "on", "on"},
    {"Molecule Control", "Radial Cutoff", "35.5", "150"},
    {"Molecule Control", "Symmetry", "Crystal", "None"},  // with the solvent scope
    {"Molecule Control", "Colour By", "Chain Colours", "orange"},
    {"Molecule Control", "Bond Widths", "3", "6"},
    {"Molecule Control", "Apply To", "Receptor", "Receptor"},
    {"Hetero Control", "Display Hetero", "off", "on"},
    {"Hetero Control", "Enable Hetero", "off", "on"},
    {"Hetero Control", "Display Solvent", "off", "on"},
    {"Hetero Control", "Enable Solvent", "on", "off"},
    {"Hetero Control", "Enable Arg/Lys", "off", "on"},
    {"Hetero Control", "Apply To:", "Ligand", "Receptor"},
    {"Solid Models", "Enable Solid Models", "on", "off"},
    {"Solid Models", "Model Type", "Ball And Stick", "Licorice"},
    {"Solid Models", "Colour By", "Inverse Distance", "Atom Colours"},
    {"Solid Models", "Resolution", "High", "Low"},
    {"Solid Models", "Atom Radius Scale", "1.5", "4"},
    {"Solid Models", "Cylinder Thickness", "0.45", "0.3"},
    {"Solid Models", "Aromatic Ring Polygons", "on", "off"},
    {"Solid Models", "Aromatic Facet Lighting", "off", "on"},
    {"Solid Models", "Peptide Plane Polygons", "on", "off"},
    {"Solid Models", "Ring Colours", "DNA Colours", "gold"},
    {"Solid Models", "Ring Thickness", "0.4", "0.3"},
    {"Solid Models", "Peptide Colours", "Atom Colours", "cyan"},
    {"Solid Models", "Peptide Thickness", "0.2", "0.1"},
    {"Solid Models", "Apply To", "Ligand", "Receptor"},
    {"Cartoon Control", "Display Cartoons", "on", "off"},
    {"Cartoon Control", "Style", "Tube", "Edged Ribbon"},
    {"Cartoon Control", "Resolution", "Ultra", "Medium"},
    {"Cartoon Control", "Ribbon Width", "2.5", "3.5"},
    {"Cartoon Control", "Loop Radius", "0.3", "0.16"},
    {"Cartoon Control", "Colour Mode", "Chains", "Structure"},
    {"Cartoon Control", "Apply To", "Ligand", "Receptor"},
    {"Dot Surfaces", "Enable Surface", "on", "on"},  // both: the ligand shows its dots
    {"Dot Surfaces", "Display Mode", "Vector3Ds", "5"},
    {"Dot Surfaces", "Dot Density", "362", "642"},
    {"Dot Surfaces", "Dot Size", "3", "1"},
    {"Dot Surfaces", "Dot Colours", "Atom Colours", "magenta"},
    {"Dot Surfaces", "Probe Radius", "2.5", "7.5"},
    {"Dot Surfaces", "Skin factor", "0.5", "0"},
    {"Dot Surfaces", "Apply To", "Ligand", "Both"},
    {"Harmonic Surfaces", "Enable Surface", "on", "off"},
    {"Harmonic Surfaces", "Qov Mesh", "on", "off"},
    {"Harmonic Surfaces", "Backface Culling", "on", "off"},  // with the mesh scope
    {"Harmonic Surfaces", "Display Mode", "Dots", "Polywire"},
    {"Harmonic Surfaces", "Surface Data", "Atom ID", "Axes"},
    {"Harmonic Surfaces", "Mesh Order", "10", "12"},
    {"Harmonic Surfaces", "Apply To", "Ligand", "Receptor"},
    {"Solid Surfaces", "Display Surface", "on", "on"},
    {"Solid Surfaces", "Back Face Culling", "off", "on"},
    {"Solid Surfaces", "Probe Radius", "1.5", "0"},
    {"Solid Surfaces", "Docking Probe", "2", "8"},
    {"Solid Surfaces", "Smoothing Factor", "2.5", "1"},
    {"Solid Surfaces", "Grid Size", "1.25", "3"},
    {"Solid Surfaces", "Colour Mode", "Probe 2", "Classic"},
    {"Solid Surfaces", "Display Mode", "Dots", "Polygons"},
    {"Solid Surfaces", "Draw Surface", "Secondary", "Primary"},
    {"Solid Surfaces", "Surface Type", "Sigma", "Rho"},
    {"Solid Surfaces", "Solid Order", "12", "32"},
    {"Solid Surfaces", "Sigma/Tau Shift", "5.5", "40"},
    {"Solid Surfaces", "Apply To", "Ligand", "Both"},
    {"Harmonics", "Enable Harmonics", "on", "off"},
    {"Harmonics", "Order (l)", "8", "32"},
    {"Harmonics", "Degree (m)", "3", "-2"},
    {"Harmonics", "Alpha", "30", "400"},
    {"Harmonics", "Beta", "45", "45"},
    {"Harmonics", "Gamma", "90", "90"},
    {"Harmonics", "Show Ellipsoid", "on", "off"},
    {"Harmonics", "Show Ellipsoid Axes", "on", "on"},
    {"Harmonics", "Show Harmonic Centroid", "off", "on"},
    {"Lighting Control", "X Position", "0.5", "2"},
    {"Lighting Control", "Y Position", "-0.5", "0"},
    {"Lighting Control", "Z Position", "0.7", "0"},
    {"Lighting Control", "Red", "0.8", "0.1"},
    {"Lighting Control", "Green", "0.7", "0.2"},
    {"Lighting Control", "Blue", "0.6", "0.3"},
    {"Lighting Control", "Specular", "0.4", "0.9"},
    {"Lighting Control", "Exponent", "90", "200"},
    {"Projection Control", "Perspective Projection", "on", "off"},
    {"Projection Control", "Perspective Background", "on", "off"},
    {"Projection Control", "Stereo Parallax", "on", "off"},
    {"Projection Control", "Parallax", "10", "25"},
    {"Projection Control", "Near Plane", "40", "60"},
    {"Projection Control", "Far Plane", "300", "90"},
    {"Projection Control", "Width", "30", "45"},
    {"Animation Control", "Movie Type", "Ligand Models", "Docking Models"},
    {"Animation Control", "Cycle Movie", "Forever", "Once"},
    {"Animation Control", "Frame Rate", "24", "90"},
    {"Animation Control", "Enable Spinning", "on", "off"},
    {"Animation Control", "Spin Angle", "15", "60"},
    {"Orientation Control", "Auto Positioning", "off", "on"},
    {"Orientation Control", "Snap Origin To Bond", "off", "on"},
    {"Orientation Control", "Docking Motion", "Receptor", "Ligand"},
    {"Save Docking Range", " Unified Multi-Model File", "on", "off"},
};

// The controls whose shown text differs from the table's, one line each.
std::string differences(bool second)
{
  std::string out;
  for (const shown_control &c : controls) {
    Fl_Window *panel = window_titled(c.panel);
    const std::string got = panel ? shown_by(find_in(panel, c.label)) : "(no panel)";
    const std::string wanted = second ? c.after_second : c.after_first;
    if (got != wanted)
      out += std::string(c.panel) + " / " + c.label + ": shows " + got + ", in force " + wanted + "\n";
  }
  return out;
}

// The window raised above the others, so that real clicks reach it.
Fl_Widget *on_top(const char *title, const char *label)
{
  Fl_Window *w = window_titled(title);
  if (!w) return nullptr;
  w->show();
  for (int i = 0; i < 5; i++) deliver();
  return find_in(w, label);
}

}  // namespace

TEST(DisplayPanels, EveryControlShowsTheSettingsInForceAndTheirChangesOnTheOthers)
{
  const std::string receptor = std::string(getenv("QOV_ROOT")) + "/examples/1AY7_receptor_unbound.pdb";
  RUN_PANEL_CHILD([&] {
    int failures = 0;
    qov_update_state(OPEN_RECEPTOR, receptor.c_str());
    pump();
    CHECK(molecule[MOL_RECEPTOR].open && !molecule[MOL_LIGAND].open);
    for (const char *p : {"Controls/Molecule", "Graphics/Solid Models", "Graphics/Dot Surfaces",
                          "Controls/Harmonics", "Graphics/Lighting", "Controls/Orientation"})
      pick(p);
    replay(first_macro());
    pump();
    for (const char *p : {"Controls/Hetero", "Graphics/Cartoons", "Graphics/Harmonic Surfaces",
                          "Graphics/Solid Surfaces", "Graphics/Projection", "Graphics/Animation", "File/Save/Range"})
      pick(p);
    const std::string first = differences(false);
    CHECK(first.empty());
    std::printf("%s", first.c_str());
    replay(second_macro());
    pump();
    const std::string second = differences(true);
    CHECK(second.empty());
    std::printf("%s", second.c_str());
    learned();

    // The solvent scope chosen on the hetero panel: the molecule panel shows the ligand's symmetry.
    choose(on_top("Hetero Control", "Apply To:"), 2);
    CHECK(joined(learned()) == "solvent_scope 1\n");
    CHECK(shown_by(find_in(window_titled("Molecule Control"), "Symmetry")) == "Crystal");
    // The mesh scope chosen on the solid-surface panel: the harmonic-surface panel shows the
    // ligand's culling.
    choose(on_top("Solid Surfaces", "Apply To"), 2);
    CHECK(joined(learned()) == "mesh_scope 1\n");
    CHECK(shown_by(find_in(window_titled("Harmonic Surfaces"), "Backface Culling")) == "on");
    // The molecule scope chosen on the molecule panel: the harmonics panel shows the ligand's
    // ellipsoid markers, the molecule panel the ligand's settings.
    choose(on_top("Molecule Control", "Apply To"), 2);
    CHECK(joined(learned()) == "molecule_scope 1\n");
    CHECK(shown_by(find_in(window_titled("Harmonics"), "Show Ellipsoid Axes")) == "off");
    CHECK(shown_by(find_in(window_titled("Molecule Control"), "Bond Widths")) == "2");
    // The "Sidechains" tool button: the ligand's side chains go off, and the toggle with them.
    click(gui_tool_button("Sidechains"));
    CHECK(joined(learned()) == "display_sidechain 0\n");
    CHECK(shown_by(find_in(window_titled("Molecule Control"), "Show Sidechains")) == "off");

    // A slider held down stays where the hand holds it while a macro changes its setting, and
    // shows the setting once let go.
    Fl_Value_Slider *radial = (Fl_Value_Slider *)on_top("Molecule Control", "Radial Cutoff");
    if (!radial) return failures + 1;
    const int left = 35, knob = 17, track = radial->w() - left - Fl::box_dw(radial->box());
    const double f = (radial->value() - radial->minimum()) / (radial->maximum() - radial->minimum());
    move_to(radial, left + Fl::box_dx(radial->box()) + (int)(f * (track - knob) + 0.5) + knob / 2, radial->h() / 2);
    button(true);
    const double held = radial->value();
    replay("radial_distance 77\n");
    pump();
    CHECK(radial->value() == held && molecule[MOL_LIGAND].radial_distance == 77.0);
    button(false);
    pump();
    CHECK(radial->value() == 77.0);
    if (failures) std::printf("held at %g, shows %g\n", held, radial->value());
    return failures;
  });
}
