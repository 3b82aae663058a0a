// Reading the annotated face photographs (.lm files) and the fixed rule that turns the 68
// points of a face into its detector box. Shared by the trainer and the evaluation tool.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <opencv2/core.hpp>

namespace facedet_tools {

struct FaceSample {
  std::string base;  // file name without extension
  std::string tag;
};

// faces/list.txt: "<base name> <subset tag>" per line, in file order.
inline std::vector<FaceSample> read_face_list(const std::string& dir) {
  std::vector<FaceSample> out;
  std::ifstream in(dir + "/list.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    FaceSample s;
    if (ls >> s.base) {
      ls >> s.tag;
      out.push_back(s);
    }
  }
  return out;
}

// The held-out samples: every 10th (positions 9, 19, 29, ...) of the samples of the first
// three collections (tags afw, helen_test, helen_train), counted in list order. Collections
// added later go to training whole, so the held-out set stays the same 153 faces as the list
// grows. One flag per list entry.
inline std::vector<bool> held_out_flags(const std::vector<FaceSample>& list) {
  std::vector<bool> flags(list.size(), false);
  size_t counted = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& t = list[i].tag;
    if (t != "afw" && t != "helen_test" && t != "helen_train") continue;
    flags[i] = counted++ % 10 == 9;
  }
  return flags;
}

// Paths without extension of the annotated photographs of `dir`: with `held_out` the held-out
// samples of list.txt in list order, else every *.jpg that has a .lm beside it, sorted. Empty
// with *error set when the list or the folder cannot be read.
inline std::vector<std::string> annotated_stems(const std::string& dir, bool held_out, std::string* error) {
  std::vector<std::string> stems;
  if (held_out) {
    const auto list = read_face_list(dir);
    if (list.empty()) {
      *error = "no list.txt in " + dir;
      return {};
    }
    const std::vector<bool> held = held_out_flags(list);
    for (size_t i = 0; i < list.size(); ++i)
      if (held[i]) stems.push_back(dir + "/" + list[i].base);
    return stems;
  }
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ".jpg") {
      std::string stem = e.path().string();
      stem.resize(stem.size() - 4);
      if (std::filesystem::exists(stem + ".lm")) stems.push_back(stem);
    }
  if (ec) {
    *error = "cannot read " + dir + ": " + ec.message();
    return {};
  }
  std::sort(stems.begin(), stems.end());
  return stems;
}

// How a sample's coordinates relate to its source photograph (the "transform" line):
// x = (x_src - 1 - x0 + 0.5) * sx - 0.5, likewise for y.
struct SourceTransform {
  float sx = 1, sy = 1, x0 = 0, y0 = 0;
  cv::Point2f to_source(cv::Point2f p) const {
    return {(p.x + 0.5f) / sx - 0.5f + 1 + x0, (p.y + 0.5f) / sy - 0.5f + 1 + y0};
  }
  cv::Point2f from_source(cv::Point2f p) const {
    return {(p.x - 1 - x0 + 0.5f) * sx - 0.5f, (p.y - 1 - y0 + 0.5f) * sy - 0.5f};
  }
};

// Points of a .lm file ("points N" then N lines "x y"); empty on any error.
inline std::vector<cv::Point2f> read_points(const std::string& path, SourceTransform* transform = nullptr) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || line.rfind("facelm", 0) != 0) return {};
  while (std::getline(in, line)) {
    if (transform && line.rfind("transform ", 0) == 0) {
      std::istringstream ls(line.substr(10));
      ls >> transform->sx >> transform->sy >> transform->x0 >> transform->y0;
    }
    if (line.rfind("points ", 0) == 0) {
      const int n = std::atoi(line.c_str() + 7);
      std::vector<cv::Point2f> pts;
      for (int i = 0; i < n; ++i) {
        float x, y;
        if (!(in >> x >> y)) return {};
        pts.emplace_back(x, y);
      }
      return pts;
    }
  }
  return {};
}

// The face box: the square of side S = max(width, height) of the points' bounding box,
// centred on that bounding box.
inline cv::Rect2f face_box(const std::vector<cv::Point2f>& pts) {
  float x0 = pts[0].x, y0 = pts[0].y, x1 = x0, y1 = y0;
  for (const cv::Point2f& p : pts) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  const float side = std::max(x1 - x0, y1 - y0);
  const float cx = 0.5f * (x0 + x1), cy = 0.5f * (y0 + y1);
  return {cx - 0.5f * side, cy - 0.5f * side, side, side};
}

// Samples cut from the same photograph share the name up to the last "_<n>".
inline std::string photo_key(const std::string& base) { return base.substr(0, base.rfind('_')); }

inline double iou(const cv::Rect2f& a, const cv::Rect2f& b) {
  const float inter = (a & b).area();
  const float uni = a.area() + b.area() - inter;
  return uni > 0 ? inter / uni : 0.0;
}

// The pictures of face-free folders (searched through) for the trainer: .jpg, .jpeg, .png and
// .webp, without previews named screenshot.*. Files named WxH in one folder are sizes of one
// picture; only the largest is taken. Sorted paths; a folder that cannot be read is reported.
inline std::vector<std::string> background_files(const std::vector<std::string>& dirs) {
  namespace fs = std::filesystem;
  // "WxH" file names: the size of the picture, w * h in *area.
  auto sized = [](const fs::path& p, long* area) {
    int w = 0, h = 0;
    char tail = 0;
    if (std::sscanf(p.stem().string().c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0) return false;
    *area = static_cast<long>(w) * h;
    return true;
  };
  std::vector<std::string> out;
  for (const std::string& dir : dirs) {
    std::error_code ec;
    std::vector<fs::path> found;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      std::string ext = it->path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (ext != ".jpg" && ext != ".jpeg" && ext != ".png" && ext != ".webp") continue;
      if (it->path().stem() == "screenshot") continue;
      found.push_back(it->path());
    }
    if (ec) std::fprintf(stderr, "cannot read %s: %s\n", dir.c_str(), ec.message().c_str());
    for (const fs::path& p : found) {
      long area = 0, other = 0;
      bool largest = true;
      if (sized(p, &area))
        for (const fs::path& q : found)
          if (q != p && q.parent_path() == p.parent_path() && sized(q, &other) &&
              (other > area || (other == area && q < p)))
            largest = false;
      if (largest) out.push_back(p.string());
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace facedet_tools
