#include "ScaledJPEG.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "kit/Log.h"

namespace kit::photos_detail {

namespace {

struct ErrorManager {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}
void quiet(j_common_ptr) {}

// The orientation tag (0x0112) of IFD0 in an APP1 "Exif" block; 1 when there is none.
int exifOrientation(const std::uint8_t* p, std::size_t n) {
  if (n < 14 || std::memcmp(p, "Exif\0\0", 6) != 0) return 1;
  p += 6;
  n -= 6;
  bool little;
  if (p[0] == 'I' && p[1] == 'I') little = true;
  else if (p[0] == 'M' && p[1] == 'M') little = false;
  else return 1;
  auto u16 = [&](std::size_t o) -> unsigned {
    return little ? p[o] | (p[o + 1] << 8) : (p[o] << 8) | p[o + 1];
  };
  auto u32 = [&](std::size_t o) -> std::size_t {
    return little ? std::size_t(u16(o)) | (std::size_t(u16(o + 2)) << 16)
                  : (std::size_t(u16(o)) << 16) | std::size_t(u16(o + 2));
  };
  const std::size_t ifd = u32(4);
  if (ifd + 2 > n) return 1;
  const unsigned count = u16(ifd);
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t e = ifd + 2 + std::size_t(i) * 12;
    if (e + 12 > n) return 1;
    if (u16(e) == 0x0112) {
      const unsigned v = u16(e + 8);
      return v >= 1 && v <= 8 ? int(v) : 1;
    }
  }
  return 1;
}

ImageOrientation fromExif(int v) {
  static const ImageOrientation table[9] = {
      ImageOrientation::Up,           ImageOrientation::Up,   ImageOrientation::UpMirrored,
      ImageOrientation::Down,         ImageOrientation::DownMirrored,
      ImageOrientation::LeftMirrored, ImageOrientation::Right, ImageOrientation::RightMirrored,
      ImageOrientation::Left};
  return v >= 1 && v <= 8 ? table[v] : ImageOrientation::Up;
}

// Kept apart from C++ objects with destructors: longjmp skips them.
bool decode(const std::vector<std::uint8_t>& data,
            const std::function<int(int, int)>& denominatorFor, std::vector<std::uint8_t>& out,
            int& width, int& height, int& orientation, char* why) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onError;
  err.mgr.output_message = quiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(why, JMSG_LENGTH_MAX, "%s", err.message);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  orientation = 1;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1) orientation = exifOrientation(m->data, m->data_length);
  int d = denominatorFor(int(cinfo.image_width), int(cinfo.image_height));
  if (d != 2 && d != 4 && d != 8) d = 1;
  cinfo.scale_num = 1;
  cinfo.scale_denom = unsigned(d);
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  width = int(cinfo.output_width);
  height = int(cinfo.output_height);
  if (width <= 0 || height <= 0 || cinfo.output_components != 4 ||
      std::size_t(width) * std::size_t(height) > (std::size_t(1) << 28)) {
    std::snprintf(err.message, sizeof err.message, "unsupported size");
    std::longjmp(err.jump, 1);
  }
  out.resize(std::size_t(width) * height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.data() + std::size_t(cinfo.output_scanline) * width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  const bool damaged = err.mgr.num_warnings > 0;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (damaged) {
    std::snprintf(why, JMSG_LENGTH_MAX, "truncated or corrupt data");
    return false;
  }
  return true;
}

}  // namespace

int reductionFor(int width, int height, double needShort, double needLong) {
  const int s = std::min(width, height), l = std::max(width, height);
  for (int d = 8; d > 1; d /= 2)
    if ((s + d - 1) / d >= needShort && (l + d - 1) / d >= needLong) return d;
  return 1;
}

ImagePtr decodeJPEGScaled(const std::filesystem::path& path,
                          const std::function<int(int, int)>& denominatorFor, bool* notJPEG) {
  *notJPEG = true;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  if (Image::sniff(data.data(), data.size()) != ImageFileType::JPEG) return nullptr;
  *notJPEG = false;
  std::vector<std::uint8_t> pixels;
  int w = 0, h = 0, orientation = 1;
  char why[JMSG_LENGTH_MAX] = {0};
  if (!decode(data, denominatorFor, pixels, w, h, orientation, why)) {
    KLOG_WARN("Album: %s: JPEG: %s", path.c_str(), why);
    return nullptr;
  }
  // JPEG has no alpha: the pixels are already premultiplied.
  return Image::create(w, h, std::move(pixels), 1.0, fromExif(orientation));
}

}  // namespace kit::photos_detail
