// Light and material values: the defaults the first frame uses and the four
// user settings, each of which changes only its own values.
#include <gtest/gtest.h>

#include "render/qov_light.h"

namespace {

void expect_rgba(const float *v, float r, float g, float b, float a)
{
    EXPECT_FLOAT_EQ(v[0], r);
    EXPECT_FLOAT_EQ(v[1], g);
    EXPECT_FLOAT_EQ(v[2], b);
    EXPECT_FLOAT_EQ(v[3], a);
}

// The start values of the view's light and material, as the renderer's table of them gives.
void expect_start_values(const qov_light_values *l)
{
    struct Case {
        const char *name;
        const float *value;
        int n;
        float expected[4];
    } const cases[] = {
        {"ambient_light", l->ambient_light, 4, {0.1f, 0.1f, 0.1f, 1.0f}},
        {"diffuse_light", l->diffuse_light, 4, {0.95f, 0.95f, 0.95f, 1.0f}},
        {"specular_light", l->specular_light, 4, {0.2f, 0.2f, 0.2f, 1.0f}},
        {"light_position", l->light_position, 4, {0.0f, 0.0f, 1.0f, 0.0f}},
        {"mat_shininess", &l->mat_shininess, 1, {60.0f}},
        {"mat_specular", l->mat_specular, 4, {0.72f, 0.8f, 0.93f, 1.0f}},
        {"mat_diffuse", l->mat_diffuse, 4, {1.0f, 1.0f, 1.0f, 1.0f}},
    };
    for (const Case &c : cases)
        for (int k = 0; k < c.n; k++) EXPECT_FLOAT_EQ(c.value[k], c.expected[k]) << c.name << "[" << k << "]";
}

// What the lighting panel's "Defaults" sends.
void restore_defaults()
{
    const double grey[3] = {0.95, 0.95, 0.95}, head_on[3] = {0.0, 0.0, 1.0};
    qov_light_diffuse(grey);
    qov_light_position(head_on);
    qov_light_specular(0.2);
    qov_light_shininess(60.0);
}

}  // namespace

// Nothing has changed the light before in this process (the one other test that changes it ends
// with the panel's defaults): the values are those the first frame uses.
TEST(Light, DefaultsAreAHeadOnWhiteLight)
{
    const qov_light_values *l = qov_light_get();
    expect_start_values(l);
    // The panel's "Defaults" after other settings brings back exactly the start values.
    const double red[3] = {0.9, 0.1, 0.0}, side[3] = {1.0, -2.0, 0.5};
    qov_light_diffuse(red);
    qov_light_position(side);
    qov_light_specular(0.65);
    qov_light_shininess(12.5);
    restore_defaults();
    expect_start_values(l);
}

TEST(Light, EachSettingChangesOnlyItsOwnValues)
{
    const double red[3] = {0.9, 0.1, 0.0}, side[3] = {1.0, -2.0, 0.5};
    qov_light_diffuse(red);
    qov_light_position(side);
    qov_light_specular(0.65);
    qov_light_shininess(12.5);
    const qov_light_values *l = qov_light_get();
    expect_rgba(l->diffuse_light, 0.9f, 0.1f, 0.0f, 1.0f);
    // The light stays directional whatever position is given.
    expect_rgba(l->light_position, 1.0f, -2.0f, 0.5f, 0.0f);
    expect_rgba(l->specular_light, 0.65f, 0.65f, 0.65f, 1.0f);
    EXPECT_FLOAT_EQ(l->mat_shininess, 12.5f);
    expect_rgba(l->ambient_light, 0.1f, 0.1f, 0.1f, 1.0f);
    expect_rgba(l->mat_specular, 0.72f, 0.8f, 0.93f, 1.0f);
    // No values given: nothing changes.
    qov_light_diffuse(nullptr);
    qov_light_position(nullptr);
    expect_rgba(l->diffuse_light, 0.9f, 0.1f, 0.0f, 1.0f);
    expect_rgba(l->light_position, 1.0f, -2.0f, 0.5f, 0.0f);
    restore_defaults();
    expect_rgba(l->light_position, 0.0f, 0.0f, 1.0f, 0.0f);
}
