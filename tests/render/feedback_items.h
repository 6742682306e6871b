// Test helper: the primitives of a GL feedback buffer in the GL_3D_COLOR format (RGBA mode), each
// with its kind, its vertices (window x, y, depth and colour) and, for pass-through tokens, the
// value; and the off-screen view the render tests draw in.
#ifndef QOV_TESTS_RENDER_FEEDBACK_ITEMS_H
#define QOV_TESTS_RENDER_FEEDBACK_ITEMS_H

#include <GL/gl.h>

#include <vector>

#include "core/qov_state.h"
#include "render/qov_gl.h"
#include "render/qov_render.h"

struct fb_vertex {
  float x, y, z, rgba[4];
};

struct fb_item {
  int token = 0;  // GL_POINT_TOKEN, GL_LINE_TOKEN (also for GL_LINE_RESET_TOKEN), GL_POLYGON_TOKEN, ...
  std::vector<fb_vertex> v;
  float value = 0.0f;  // pass-through tokens
};

inline std::vector<fb_item> fb_parse(const std::vector<float> &b)
{
  std::vector<fb_item> items;
  size_t i = 0;
  auto vertex = [&](fb_item &it) {
    fb_vertex v{};
    if (i + 7 > b.size()) return false;
    v.x = b[i], v.y = b[i + 1], v.z = b[i + 2];
    for (int k = 0; k < 4; k++) v.rgba[k] = b[i + 3 + k];
    i += 7;
    it.v.push_back(v);
    return true;
  };
  while (i < b.size()) {
    fb_item it;
    const int token = static_cast<int>(b[i++]);
    int n = 0;
    switch (token) {
      case GL_PASS_THROUGH_TOKEN:
        it.token = token;
        it.value = b[i++];
        items.push_back(it);
        continue;
      case GL_POINT_TOKEN:
      case GL_BITMAP_TOKEN:
      case GL_DRAW_PIXEL_TOKEN:
      case GL_COPY_PIXEL_TOKEN:
        n = 1;
        break;
      case GL_LINE_TOKEN:
      case GL_LINE_RESET_TOKEN:
        n = 2;
        break;
      case GL_POLYGON_TOKEN:
        n = static_cast<int>(b[i++]);
        break;
      default:
        return items;  // not a token: the buffer is not what the parser expects
    }
    it.token = token == GL_LINE_RESET_TOKEN ? GL_LINE_TOKEN : token;
    for (int k = 0; k < n; k++)
      if (!vertex(it)) return items;
    items.push_back(it);
  }
  return items;
}

// The primitives a call leaves in the feedback buffer (nothing is drawn).
template <typename F>
std::vector<fb_item> fb_items_of(F call, size_t size = 1 << 20)
{
  std::vector<float> buffer(size);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
  qov_gl_set_mode(GL_FEEDBACK);
  call();
  const int n = qov_gl_set_mode(GL_RENDER);
  buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return fb_parse(buffer);
}

inline int fb_count(const std::vector<fb_item> &items, int token, int vertices = -1)
{
  int n = 0;
  for (const fb_item &it : items)
    if (it.token == token && (vertices < 0 || static_cast<int>(it.v.size()) == vertices)) n++;
  return n;
}

// The off-screen view, width x width pixels, looking down -z at the cube -half..half, unlit and
// without face culling; false when no OpenGL view can be made.
inline bool fb_square_view(int width, double half)
{
  gs.view_width_px = gs.view_height_px = width;
  if (!qov_render_context()) return false;
  glViewport(0, 0, width, width);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-half, half, -half, half, -half, half);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  return true;
}

#endif
