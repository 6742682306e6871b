// The current icosahedral sphere mesh: poles (vertices), nodes (triangle
// centres) and edges with a fixed numbering, their neighbour rows, areas and
// angles; the nearest-pole search and the latitude-band cell index.
// One mesh per process; rows of pole tables are 6 wide (poles 0-11 have five
// neighbours and hold -1 in slot 5), node rows 3 wide.
#ifndef QOV_MESH_H
#define QOV_MESH_H

#include "geometry/qov_geom.h"

// Highest mesh order accepted; higher orders are brought down to it.
#define QOV_MESH_MAX_ORDER 50

// ---- The mesh ----------------------------------------------------------------

void qov_open_mesh(int order, double edge_length, double radius);
void qov_close_mesh(void);

int qov_order(void);
int qov_npoles(void);
int qov_nnodes(void);
int qov_nedges(void);

// Positions, through the output rotation when one is set; the origin for an
// index outside the mesh.
qov_point qov_pole(int pole);
qov_point qov_node(int node);

int qov_pole_poles(int pole, int out[6]);
void qov_pole_nodes(int pole, int out[6]);
void qov_node_poles(int node, int *a, int *b, int *c);
void qov_edge_poles(int edge, int *a, int *b);
void qov_edge_nodes(int edge, int *a, int *b);
int qov_node_nodes(int node, int out[3]);

double qov_pole_area(int pole);
double qov_node_area(int node);
void qov_mesh_angles(double *pole_angle, double *node_angle);

void qov_set_radius(double radius);
void qov_set_rotation(double alpha, double beta, double gamma);
void qov_clear_rotation(void);
int qov_nfaces(int order);
int qov_pole_poles_old(int pole, int out[6]);

// Rings of poles grown around a start pole: each call of qov_pole_ring_next
// returns the next ring (owned by the walker, at most 200 poles) and its
// length.
void qov_pole_ring_start(int pole);
int *qov_pole_ring_next(int *length);
void qov_pole_ring_end(void);

// ---- Nearest pole and band index -----------------------------------------------

int qov_nearest_pole(double theta, double phi);
void qov_enable_grid(void);
int qov_grid_cell(double theta, double phi);
void qov_grid_region(int cell, double *theta_low, double *theta_high, double *phi_low, double *phi_high);
double qov_grid_theta(int band);
int qov_ncells(void);
int qov_nbands(void);

#endif
