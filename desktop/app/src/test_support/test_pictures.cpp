#include "test_support/test_pictures.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <zlib.h>

#include <string_view>

namespace larkwell::test {
namespace {

std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string grey_png(std::uint32_t w, std::uint32_t h) {
  const std::string raw(std::size_t(h) * (1 + (w + 7) / 8), '\0');
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string z(size, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  z.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         chunk("IHDR", be32(w) + be32(h) + "\x01" + std::string(4, '\0')) + chunk("IDAT", z) +
         chunk("IEND", "");
}

void draw_text_png(const std::filesystem::path& file, const char* text, Background background) {
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* probe_cr = cairo_create(probe);
  PangoLayout* layout = pango_cairo_create_layout(probe_cr);
  PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK SC");
  pango_font_description_set_absolute_size(font, 48 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text, -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width + 80, height + 80);
  cairo_t* cr = cairo_create(surface);
  if (background == Background::white) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, 40, 40);
  pango_cairo_update_layout(cr, layout);
  pango_cairo_show_layout(cr, layout);
  ASSERT_EQ(cairo_surface_write_to_png(surface, file.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(layout);
  cairo_destroy(probe_cr);
  cairo_surface_destroy(probe);
}

}  // namespace larkwell::test
