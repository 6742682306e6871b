// Light and material values: keeps light 0's colours and direction, the
// material for the whole run. The state layer's light
// commands change them here at once; GL receives them at the next frame.
// The values are owned by this module.
#include "render/qov_light.h"

static qov_light_values light = {
    {0.1f, 0.1f, 0.1f, 1.0f},
    {0.95f, 0.95f, 0.95f, 1.0f},
    {0.2f, 0.2f, 0.2f, 1.0f},
    {0.0f, 0.0f, 1.0f, 0.0f},
    60.0f,
    {0.72f, 0.8f, 0.93f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
};

const qov_light_values *qov_light_get(void) { return &light; }

void qov_light_shininess(double e) { light.mat_shininess = static_cast<float>(e); }

void qov_light_specular(double v)
{
    for (int k = 0; k < 3; k++) light.specular_light[k] = static_cast<float>(v);
}

void qov_light_diffuse(const double rgb[3])
{
    if (!rgb) return;
    for (int k = 0; k < 3; k++) light.diffuse_light[k] = static_cast<float>(rgb[k]);
}

// The fourth component stays 0: the light is always directional.
void qov_light_position(const double xyz[3])
{
    if (!xyz) return;
    for (int k = 0; k < 3; k++) light.light_position[k] = static_cast<float>(xyz[k]);
}
