/*
 * Turns a data URL holding a PNG or JPEG into 8-bit RGBA pixels. The URL is cut at its first
 * comma, the payload is decoded from base64 or percent escapes, and the leading bytes of the
 * result choose the decoder. Both decoders check the dimensions from the header before they
 * allocate pixels. Failures the decoders detect come back as an empty optional; for JPEG, the
 * library's fatal errors get there by a long jump.
 */
#include "raster/image_decode.hpp"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <string>
#include <cstring>

namespace tvx::raster {

namespace {

// The product is taken in 64 bits, so it cannot wrap once both sides have passed the 32767 limit.
bool size_ok(std::uint64_t w, std::uint64_t h) {
  return w > 0 && h > 0 && w <= 32767 && h <= 32767 && w * h <= kMaxImagePixels;
}

// Takes both the standard and the URL-safe alphabet, even mixed in one text; -1 marks a character
// of neither.
int b64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A percent sign without two hex digits after it is copied as it stands instead of failing the
    // decode.
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Only s is folded to lower case, so p must be given in lower case.
bool ieq_prefix(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != p[i]) return false;
  }
  return true;
}

// mgr must stay the first member: jpeg_fail casts the library's pointer to it back to the whole
// struct to reach the jump buffer.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that its error_exit handler not return, so this jumps back to the setjmp in
// decode_jpeg.
void jpeg_fail(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(e->jump, 1);
}
void jpeg_quiet(j_common_ptr, int) {}

}  // namespace

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t acc = 0;
  int bits = 0;
  bool padding = false;
  for (unsigned char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    int v = b64_value(c);
    // Once an equals sign has been seen, only white space or more equals signs may follow.
    if (v < 0 || padding) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // acc is never cleared: old bits shift out at the top and the cast keeps the low byte. For
    // "TWE=", 12 bits yield 77 with 4 left, then 10 bits yield 97, and the last 2 bits are
    // dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

std::optional<DecodedImage> decode_png(std::span<const std::uint8_t> bytes) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return std::nullopt;
  if (!size_ok(img.width, img.height)) {
    png_image_free(&img);
    return std::nullopt;
  }
  // Set between the two read calls, this makes libpng convert whatever the file holds to four
  // bytes a pixel. The row stride of 0 below means rows without gaps, matching the buffer's size.
  img.format = PNG_FORMAT_RGBA;
  DecodedImage out;
  out.width = img.width;
  out.height = img.height;
  out.rgba.resize(std::size_t(img.width) * img.height * 4);
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&img);
    return std::nullopt;
  }
  return out;
}

std::optional<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  jpeg_decompress_struct cinfo;
  JpegError jerr;
  cinfo.err = jpeg_std_error(&jerr.mgr);
  jerr.mgr.error_exit = jpeg_fail;
  jerr.mgr.emit_message = jpeg_quiet;
  // Everything that must be released after a failure lives outside the jump's reach.
  DecodedImage* volatile result = new DecodedImage;
  std::vector<std::uint8_t> row;
  // setjmp returns 0 at first and 1 after jpeg_fail. The pointer is volatile so that its value
  // still holds after the jump, when the image has to be deleted here.
  if (setjmp(jerr.jump)) {
    jpeg_destroy_decompress(&cinfo);
    delete result;
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !size_ok(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    delete result;
    return std::nullopt;
  }
  // Must be set after the header is read, which fills in defaults, and before decompression
  // starts.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  DecodedImage& out = *result;
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  // Filling with 255 makes the image opaque, as the loop below writes just the three colour bytes.
  out.rgba.assign(std::size_t(out.width) * out.height * 4, 255);
  row.resize(std::size_t(out.width) * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rp = row.data();
    // Taken before the read, which advances output_scanline.
    std::size_t y = cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, &rp, 1) != 1) break;
    std::uint8_t* dst = out.rgba.data() + y * out.width * 4;
    for (std::size_t x = 0; x < out.width; ++x) {
      dst[4 * x] = row[3 * x];
      dst[4 * x + 1] = row[3 * x + 1];
      dst[4 * x + 2] = row[3 * x + 2];
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // The pixels are moved out before the delete, because out refers to the object being deleted.
  DecodedImage done = std::move(out);
  delete result;
  return done;
}

std::optional<DecodedImage> decode_image_data_url(std::string_view url) {
  std::size_t i = 0;
  while (i < url.size() && (url[i] == ' ' || url[i] == '\t' || url[i] == '\n' || url[i] == '\r')) ++i;
  url.remove_prefix(i);
  if (!ieq_prefix(url, "data:")) return std::nullopt;
  std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view meta = url.substr(5, comma - 5);
  std::string_view payload = url.substr(comma + 1);
  // The marker must be the last 7 characters before the comma, in either case: "image/png;base64"
  // qualifies.
  bool base64 = meta.size() >= 7 && ieq_prefix(meta.substr(meta.size() - 7), ";base64");
  std::vector<std::uint8_t> bytes;
  if (base64) {
    auto d = base64_decode(payload);
    if (!d) return std::nullopt;
    bytes = std::move(*d);
  } else {
    std::string s = percent_decode(payload);
    bytes.assign(s.begin(), s.end());
  }
  bool is_png = bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
  bool is_jpeg = bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
  if (ieq_prefix(meta, "image/png") && is_png) return decode_png(bytes);
  if ((ieq_prefix(meta, "image/jpeg") || ieq_prefix(meta, "image/jpg")) && is_jpeg) return decode_jpeg(bytes);
  // The signature outranks the declared type: a PNG labelled image/jpeg falls through to here and
  // is still decoded as PNG.
  if (is_png) return decode_png(bytes);
  if (is_jpeg) return decode_jpeg(bytes);
  return std::nullopt;
}

}  // namespace tvx::raster
