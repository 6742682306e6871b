// Glyphs of the view's texts: the printable ASCII characters of DejaVu Sans Mono at
// 14 pixels, rendered to one-bit bitmaps by FreeType on first use and kept for the run (rows
// bottom first, as glBitmap reads them). The font file is looked for in the usual font folders;
// fontconfig is not needed.
#include "render/qov_glyphs.h"

#include <GL/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

#include "runtime/qov_logger.h"

namespace {

struct glyph {
    int width = 0, height = 0;  // bitmap size
    float xorig = 0, yorig = 0;  // origin within the bitmap
    float advance = 0;
    std::vector<unsigned char> rows;  // (width + 7) / 8 bytes per row, bottom row first
};

const int pixel_size = 14;
const char *const font_files[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
    "/usr/local/share/fonts/DejaVuSansMono.ttf",
};

glyph glyphs[128];
int loaded = -1;  // -1 not tried, 0 no font, 1 loaded

void copy_bitmap(const FT_Bitmap &b, glyph *g)
{
    g->width = static_cast<int>(b.width);
    g->height = static_cast<int>(b.rows);
    const int bytes = (g->width + 7) / 8;
    g->rows.assign(static_cast<size_t>(bytes) * g->height, 0);
    for (int r = 0; r < g->height; r++) {
        const unsigned char *src = b.buffer + static_cast<long>(r) * b.pitch;
        unsigned char *dst = g->rows.data() + static_cast<size_t>(g->height - 1 - r) * bytes;
        for (int k = 0; k < bytes; k++) dst[k] = src[k];
    }
}

void load_font(void)
{
    loaded = 0;
    const float fallback_advance = 0.6f * pixel_size;
    for (glyph &g : glyphs) g.advance = fallback_advance;
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) {
        qov_wrn("FreeType cannot start: texts are drawn in the window's font, and left blank in pictures made "
                "without a window.\n");
        return;
    }
    FT_Face face = nullptr;
    for (const char *file : font_files)
        if (!FT_New_Face(lib, file, 0, &face)) break;
    if (face && !FT_Set_Pixel_Sizes(face, 0, pixel_size)) {
        for (int c = 32; c < 127; c++) {
            if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) continue;
            const FT_GlyphSlot slot = face->glyph;
            if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) continue;
            glyph &g = glyphs[c];
            copy_bitmap(slot->bitmap, &g);
            g.xorig = static_cast<float>(-slot->bitmap_left);
            g.yorig = static_cast<float>(g.height - slot->bitmap_top);
            g.advance = static_cast<float>(slot->advance.x) / 64.0f;
        }
        loaded = 1;
    }
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (!loaded)
        qov_wrn("DejaVu Sans Mono (DejaVuSansMono.ttf) is not in the font folders: texts are drawn in the "
                "window's font, and left blank in pictures made without a window.\n");
}

}  // namespace

int qov_glyphs_ready(void)
{
    if (loaded < 0) load_font();
    return loaded;
}

static const glyph &glyph_of(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return glyphs[u < 128 ? u : 0];
}

double qov_glyphs_width(const char *text)
{
    qov_glyphs_ready();
    double width = 0;
    for (const char *p = text; *p; p++) width += glyph_of(*p).advance;
    return width;
}

void qov_glyphs_draw(const char *text)
{
    qov_glyphs_ready();
    GLint alignment;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    static const unsigned char empty = 0;
    for (const char *p = text; *p; p++) {
        const glyph &g = glyph_of(*p);
        glBitmap(g.width, g.height, g.xorig, g.yorig, g.advance, 0.0f, g.rows.empty() ? &empty : g.rows.data());
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}
