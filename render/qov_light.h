// The light and material values of the view: light 0 (ambient, diffuse,
// specular, direction) and the material's specular exponent and reflectances.
// (Fog fades to the background colour, which the frame takes from gs.) The state layer changes the four user settings; the
// renderer sends all of them to GL at the start of every frame.
#ifndef QOV_LIGHT_H
#define QOV_LIGHT_H

// Single precision, as GL takes them; four components (RGBA or xyzw).
struct qov_light_values {
    float ambient_light[4];   // 0.1 grey
    float diffuse_light[4];   // 0.95 grey (LIGHT_COLOUR)
    float specular_light[4];  // 0.2 grey (LIGHT_SPECULAR)
    float light_position[4];  // (0, 0, 1, 0): directional, along -z of the eye (LIGHT_POSITION)
    float mat_shininess;      // 60 (LIGHT_EXPONENT)
    float mat_specular[4];    // 0.72, 0.8, 0.93
    float mat_diffuse[4];     // white
};

// The values the next frame uses.
const qov_light_values *qov_light_get(void);

// The user settings; each changes only its own values (alpha and the fourth
// position component stay). A null pointer changes nothing.
void qov_light_shininess(double e);
void qov_light_specular(double v);
void qov_light_diffuse(const double rgb[3]);
void qov_light_position(const double xyz[3]);

#endif
