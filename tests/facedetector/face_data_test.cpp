// The trainer's choice of face-free background pictures from folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "face_data.h"

namespace fs = std::filesystem;

TEST(FaceDataBackgrounds, TakesEachPictureOnceAtItsLargestSize) {
  const fs::path root = fs::path(testing::TempDir()) / "facedet_backgrounds";
  // Clearing the folder first keeps leftovers from an earlier run out of the result.
  fs::remove_all(root);
  const std::vector<std::string> files = {"a/contents/images/1920x1080.jpg",
                                          "a/contents/images/5120x2880.png",
                                          "a/contents/images/640x480.jpg",
                                          "a/contents/screenshot.png",
                                          "b/Dune.JPG",
                                          "b/Flow.webp",
                                          "b/notes.txt",
                                          "b/2x2.jpeg",
                                          "c/800x600.jpg"};
  for (const std::string& f : files) {
    fs::create_directories((root / f).parent_path());
    // Each file holds one byte; only names and folders decide the choice.
    std::ofstream(root / f) << "x";
  }
  const std::vector<std::string> got =
      facedet_tools::background_files({(root / "a").string(), (root / "b").string(), (root / "c").string()});
  // Sizes of one picture are compared within their folder only; "2x2" alone in its folder is
  // its only size.
  const std::vector<std::string> want = {(root / "a/contents/images/5120x2880.png").string(),
                                         (root / "b/2x2.jpeg").string(), (root / "b/Dune.JPG").string(),
                                         (root / "b/Flow.webp").string(), (root / "c/800x600.jpg").string()};
  // Folders come in the order given and names within a folder in byte order, so "2x2" precedes
  // "Dune" and "Flow"; upper-case .JPG and .webp count, notes.txt does not.
  EXPECT_EQ(got, want);
  // A folder that does not exist yields an empty list.
  EXPECT_TRUE(facedet_tools::background_files({(root / "missing").string()}).empty());
  fs::remove_all(root);
}
