/*
 * Reads a binary file of float tensors, in the machine's own byte order, into matrices that own
 * their values and keep the file's order.
 */
#include "support/check_tensors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

namespace docuvio::testing {

std::vector<cv::Mat> read_check_tensors(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    int32_t count = 0;
    in.read(reinterpret_cast<char*>(&count), 4);
    std::vector<cv::Mat> out;
    for (int i = 0; i < count && in; ++i) {
        int32_t rank = 0;
        in.read(reinterpret_cast<char*>(&rank), 4);
        std::vector<int> dims(static_cast<size_t>(rank));
        in.read(reinterpret_cast<char*>(dims.data()), 4 * rank);
        cv::Mat m(rank, dims.data(), CV_32F);
        in.read(reinterpret_cast<char*>(m.data), static_cast<std::streamsize>(m.total() * 4));
        out.push_back(m);
    }
    // This expectation does not stop the test, so the caller still receives the tensors gathered
    // up to that point.
    EXPECT_TRUE(in) << file;
    return out;
}

} // namespace docuvio::testing
