/*
 * Checks the readout text for a mouse position, the percentage text and the choice of main image,
 * all but the percentages on the model from NumbersModel. A ViewerView is built from a model and
 * handed it again on each call. Toggle changes which picture the view gives, so the test that
 * presses several keys depends on their order.
 */
#include "viewer/numbers.h"

#include <gtest/gtest.h>

#include "tests/viewer/fake_viewer.h"

namespace morvane::test {
namespace {

// The size is compared too, since a 2 x 3 and a 3 x 2 image can hold equal pixel bytes.
bool SameImage(const Image& a, const Image& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// `shown` is the histogram's index and x, y a position in the main image; an empty `text` means no
// readout.
struct ReadoutCase {
  const char* name;
  bool profile;
  int shown;
  int x;
  int y;
  const char* text;
};
// The profile spreads 2048 bytes over 256 columns, 8 to a column: column 40 starts at byte 320
// (0x140), and 320 / 256 puts it in window 1. In a histogram, rows from 100 down read x as a rank
// counted from 0, so bytes 0x00 and 0xFF with 1000 each take ranks 1 and 2 by value.
const ReadoutCase kReadoutCases[] = {
    {"upper half: byte value x", false, 0, 0x41, 10, "byte 0x41 (65): 48 of 2048 bytes, 2.34%"},
    {"a byte that does not occur", false, 0, 0x20, 99, "byte 0x20 (32): 0 of 2048 bytes, 0.00%"},
    {"lower half: rank 1, ties in byte order", false, 0, 0, 100, "rank 1: byte 0x00 (0): 1000 of 2048 bytes, 48.83%"},
    {"lower half: rank 2", false, 0, 1, 199, "rank 2: byte 0xFF (255): 1000 of 2048 bytes, 48.83%"},
    {"lower half: rank 3", false, 0, 2, 150, "rank 3: byte 0x41 (65): 48 of 2048 bytes, 2.34%"},
    {"the section's own share", false, 1, 0x41, 50, "byte 0x41 (65): 1024 of 1024 bytes, 100.00%"},
    {"last column", false, 1, 255, 0, "byte 0xFF (255): 0 of 1024 bytes, 0.00%"},
    {"left of the image", false, 0, -1, 10, ""},
    {"right of the image", false, 0, 256, 10, ""},
    {"below the image", false, 0, 10, 200, ""},
    {"no such histogram", false, 2, 10, 10, ""},
    {"profile: first column", true, 0, 0, 150, "bytes 0x0-0x7: entropy 0.00 bits per byte"},
    {"profile: column 40 lies in window 1", true, 1, 40, 0, "bytes 0x140-0x147: entropy 1.00 bits per byte"},
    {"profile: last column", true, 0, 255, 10, "bytes 0x7F8-0x7FF: entropy 7.00 bits per byte"},
    {"profile: outside", true, 0, 256, 10, ""},
};

TEST(ViewerNumbersTest, ReadoutUnderTheMouse) {
  const ViewerModel model = NumbersModel();
  for (const ReadoutCase& c : kReadoutCases) {
    SCOPED_TRACE(c.name);
    // A new view for each case, so that a profile switched on in one does not carry over into the
    // next.
    ViewerView view(model);
    if (c.profile) {
      ASSERT_TRUE(view.Toggle(ViewerKey::kProfile, model));
    }
    EXPECT_EQ(view.Readout(model, c.shown, c.x, c.y), c.text);
  }
}

TEST(ViewerNumbersTest, HistogramWithoutDataHasNoReadout) {
  ViewerModel model = NumbersModel();
  // Data can be lacking in two ways: here the flag is off, while below range 0 loses its counts
  // and keeps its flag.
  model.ranges[1].has_data = false;
  EXPECT_EQ(ViewerView(model).Readout(model, 1, 0x41, 10), "");
  model.ranges[0].counts = {};
  EXPECT_EQ(ViewerView(model).Readout(model, 0, 0x41, 10), "");
}

TEST(ViewerNumbersTest, PercentRoundsHalfUpWithTwoDecimals) {
  EXPECT_EQ(PercentText(1, 3), "33.33%");
  EXPECT_EQ(PercentText(2, 3), "66.67%");
  EXPECT_EQ(PercentText(1, 8), "12.50%");
  // 0.00125% rounds down, while the 0.005% of the next check is exactly half of the last decimal
  // and rounds up.
  EXPECT_EQ(PercentText(1, 80000), "0.00%");
  EXPECT_EQ(PercentText(1, 20000), "0.01%");
  // Multiplying this count by 100 would overflow 64 bits, yet the result must be exact.
  EXPECT_EQ(PercentText(std::uint64_t{1} << 62, std::uint64_t{1} << 62), "100.00%");
  // A total of zero must give a text, not a division by zero.
  EXPECT_EQ(PercentText(5, 0), "0.00%");
}

TEST(ViewerNumbersTest, ScaleAndProfileKeysChooseTheMainImage) {
  const ViewerModel model = NumbersModel();
  ViewerView view(model);
  EXPECT_TRUE(SameImage(view.MainImage(model, 1), model.histograms[1]));
  // L: the other scale, main image and thumbnails alike; L again: back.
  ASSERT_TRUE(view.Toggle(ViewerKey::kScale, model));
  EXPECT_EQ(view.Scale(), BarScale::kLogarithmic);
  EXPECT_TRUE(SameImage(view.MainImage(model, 1), model.other_scale[1]));
  // Addresses are compared: the view must hand out the model's own vector, not a copy.
  EXPECT_EQ(&view.Histograms(model), &model.other_scale);
  // E: the profile with the shown histogram's range marked, in any scale.
  ASSERT_TRUE(view.Toggle(ViewerKey::kProfile, model));
  // 512 and 1024 are the offset and size of histogram 1's range; histogram 0 covers the whole
  // file, 0 and 2048.
  EXPECT_TRUE(SameImage(view.MainImage(model, 1), DrawProfileImage(model.profile, 256, 2048, 512, 1024)));
  EXPECT_TRUE(SameImage(view.MainImage(model, 0), DrawProfileImage(model.profile, 256, 2048, 0, 2048)));
  ASSERT_TRUE(view.Toggle(ViewerKey::kProfile, model));
  EXPECT_TRUE(SameImage(view.MainImage(model, 1), model.other_scale[1]));
  ASSERT_TRUE(view.Toggle(ViewerKey::kScale, model));
  EXPECT_TRUE(SameImage(view.MainImage(model, 0), model.histograms[0]));
  // Other keys are not these.
  EXPECT_FALSE(view.Toggle(ViewerKey::kNext, model));

  // A model that starts in the logarithmic scale goes to the linear one.
  ViewerModel logarithmic = model;
  logarithmic.scale = BarScale::kLogarithmic;
  ViewerView from_log(logarithmic);
  ASSERT_TRUE(from_log.Toggle(ViewerKey::kScale, logarithmic));
  EXPECT_EQ(from_log.Scale(), BarScale::kLinear);
}

TEST(ViewerNumbersTest, KeysWithoutTheirPicturesDoNothing) {
  ViewerModel model = NumbersModel();
  model.other_scale.clear();
  model.profile.clear();
  ViewerView view(model);
  // With no second set of pictures and no profile there is nothing to switch to, so Toggle returns
  // false and the view stays as it was.
  EXPECT_FALSE(view.Toggle(ViewerKey::kScale, model));
  EXPECT_FALSE(view.Toggle(ViewerKey::kProfile, model));
  EXPECT_FALSE(view.ShowsProfile());
  EXPECT_TRUE(SameImage(view.MainImage(model, 0), model.histograms[0]));
}

}  // namespace
}  // namespace morvane::test
