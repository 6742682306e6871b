// The molecule and hetero panels.
#include "gui/qov_panels.h"

void gui_create_molecule(void) { gui_not_available("Molecule"); }
void gui_create_hetero(void) { gui_not_available("Hetero"); }
void toggle_sidechain_display(void) { gui_not_available("Sidechains"); }
void toggle_hydrogen_display(void) { gui_not_available("Hydrogens"); }
