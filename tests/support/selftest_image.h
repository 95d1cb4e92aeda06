#pragma once
// The self-test page: the two lines of the TD3 passport specimen of ICAO Doc 9303 drawn black on a
// white 1500x260 image, as the program's self-test draws them.
#include "docuvio/console/selftest.h"

#include <opencv2/core/mat.hpp>

#include <array>

namespace docuvio::fixtures {

inline constexpr std::array<const char*, 2> kSpecimenTd3 = {cli::SELFTEST_LINE1, cli::SELFTEST_LINE2};

// The program's own self-test image.
inline cv::Mat selftest_image() { return cli::selftest_image(); }

// Where line `i` lies in the self-test image (a little margin around the ink).
cv::Rect selftest_line_rect(int i);

} // namespace docuvio::fixtures
