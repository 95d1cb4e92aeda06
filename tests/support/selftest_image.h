#pragma once
// The self-test page: the two lines of the TD3 passport specimen of ICAO Doc 9303 drawn black on a
// white 1500x260 image, as the program's self-test draws them.
#include <opencv2/core/mat.hpp>

#include <array>

namespace docuvio::fixtures {

inline constexpr std::array<const char *, 2> kSpecimenTd3 = {
    "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
    "L898902C36UTO7408122F1204159ZE184226B<<<<<10",
};

cv::Mat selftest_image();

// Where line `i` lies in the self-test image (a little margin around the ink).
cv::Rect selftest_line_rect(int i);

} // namespace docuvio::fixtures
