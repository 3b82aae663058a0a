// A drawn face of the synthetic model's mean and the face box that starts the fit on it.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "synth_model.h"

// A drawn face of the synthetic model's mean, scaled and centred in a w x h gray picture.
inline cv::Mat drawn_face(int w, int h, double scale, cv::Point2d centre) {
  cv::Mat img(h, w, CV_8U, cv::Scalar(170));
  const cv::Mat mean = synth_mean();
  auto P = [&](int i) {
    return cv::Point(static_cast<int>(mean.at<double>(i, 0) * scale + centre.x),
                     static_cast<int>(mean.at<double>(i, 1) * scale + centre.y));
  };
  std::vector<cv::Point> jaw;
  for (int i = 0; i <= 12; ++i) jaw.push_back(P(i));
  cv::fillConvexPoly(img, jaw, cv::Scalar(200));
  for (int e : {38, 39}) cv::circle(img, P(e), static_cast<int>(8 * scale), cv::Scalar(40), -1);
  cv::line(img, P(59), P(65), cv::Scalar(60), std::max(1, static_cast<int>(4 * scale)));
  cv::circle(img, P(52), static_cast<int>(5 * scale), cv::Scalar(120), -1);
  return img;
}

inline cv::Rect mean_box(double scale, cv::Point2d centre) {
  // The start placement maps the mean by 0.95 x box / 200 around the box centre.
  const int side = static_cast<int>(std::lround(200.0 * scale / 0.95));
  return {static_cast<int>(centre.x) - side / 2, static_cast<int>(centre.y) - side / 2, side, side};
}
