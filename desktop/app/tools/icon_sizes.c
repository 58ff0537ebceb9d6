/* Writes the program's logo scaled to one square size as PNG, as the window icon scales it: the
 * icon theme's pictures for the launcher entry. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s LOGO SIZE OUT\n", argv[0]);
    return 2;
  }
  GError* error = NULL;
  GdkPixbuf* logo = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!logo) {
    fprintf(stderr, "%s: %s\n", argv[1], error->message);
    return 1;
  }
  const int side = atoi(argv[2]);
  GdkPixbuf* scaled = side > 0 ? gdk_pixbuf_scale_simple(logo, side, side, GDK_INTERP_BILINEAR) : NULL;
  if (!scaled || !gdk_pixbuf_save(scaled, argv[3], "png", &error, NULL)) {
    fprintf(stderr, "%s: %s\n", argv[3], error ? error->message : "cannot scale");
    return 1;
  }
  g_object_unref(scaled);
  g_object_unref(logo);
  return 0;
}
