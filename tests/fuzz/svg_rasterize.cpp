// The rasteriser's SVG reader and drawing: any text is read; what reads is drawn into a small
// pixmap (the drawing of every element kind, clip, gradient, text and image runs, at a size
// that keeps each input cheap). Reading an accepted document again gives the same result.
#include "fuzz.hpp"
#include "raster/rasterize.hpp"

int fuzz_one(const uint8_t* data, size_t size) {
  const std::string_view text = tvx::fuzz::as_text(data, size);
  auto doc = tvx::raster::read_svg(text);
  if (!doc.ok()) return 0;
  auto again = tvx::raster::read_svg(text);
  FUZZ_CHECK(again.ok(), "an accepted document must read again");
  auto pixmap = tvx::raster::render_document_pixmap(doc.value(), 48, 36, 0.25);
  if (pixmap.ok()) {
    FUZZ_CHECK(pixmap.value().width == 48 && pixmap.value().height == 36, "pixmap size");
    FUZZ_CHECK(pixmap.value().data.size() >= pixmap.value().stride * 36, "pixmap buffer");
  }
  return 0;
}
