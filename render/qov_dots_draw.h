// The dot surface of a molecule drawn as points or as short vectors from each surface dot
// towards the centre of the probe that made it.
#ifndef QOV_DOTS_DRAW_H
#define QOV_DOTS_DRAW_H

struct qov_molecule;

// Brings the molecule's dot set up to date for its current model and draws it by its dot style
// (3 dots, 0 vectors when the skin and probe allow, any other style nothing), then reports the
// dot count. Runs while the molecule's dot list is compiled.
void qov_draw_dots(qov_molecule *m);

#endif
