// The matching and clustering panels.
#include "gui/qov_panels.h"

void gui_create_matching(void) { gui_not_available("Matching"); }
void gui_create_cluster(void) { gui_not_available("Clustering"); }
void gui_follow_matching(void) {}
void post_matching_max(int count) { (void)count; }
