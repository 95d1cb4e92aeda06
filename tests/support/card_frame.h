#pragma once
// A synthetic camera frame (1280x720) holding an upright identity card of the TD1 specimen: printed
// labels and values in the visual zone and three MRZ lines, each with where it was drawn.
#include <opencv2/core/mat.hpp>

#include <string>
#include <vector>

namespace docuvio::fixtures {

struct CardText {
    std::string text;
    cv::Rect rect; // the ink's extent in the frame
    bool mrz = false;
};

struct CardFrame {
    cv::Mat image;
    cv::Rect card;
    std::vector<CardText> texts;
};

CardFrame card_frame();

} // namespace docuvio::fixtures
