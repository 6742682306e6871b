// Unit shapes kept as GL display lists: a filled unit sphere, the same sphere as lines (the unit
// mesh) and an open unit cylinder, at the fineness of the drawing quality.
#ifndef QOV_PRIMITIVES_H
#define QOV_PRIMITIVES_H

void qov_create_primitives(int quality);
void qov_delete_primitives(void);
void prim_create_unit_mesh(int level);
void prim_create_unit_sphere(int level);
void prim_create_unit_cylinder(int facets);
void prim_draw_unit_sphere(void);
void prim_draw_unit_mesh(void);
void prim_draw_unit_cylinder(void);
void prim_draw_cylinder(double radius, double length);
void make_platonic_mesh(int level, int filled);

#endif
