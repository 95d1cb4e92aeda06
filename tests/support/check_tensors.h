#pragma once
// Reference tensors that the model preparation and the training script write beside a model: inputs
// and the outputs an independent evaluation gave for them.
#include <opencv2/core/mat.hpp>

#include <filesystem>
#include <vector>

namespace docuvio::testing {

// The tensors of `file` (int32 count, then per tensor int32 rank, int32 dims and float32 values).
// A file cut short fails the calling test.
std::vector<cv::Mat> read_check_tensors(const std::filesystem::path& file);

} // namespace docuvio::testing
