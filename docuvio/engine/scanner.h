#pragma once
// The scan engine's entry points: an image or a camera frame read end to end into one ScanResult
// (document located and rectified, OCR over the orientations that apply, a weak MRZ re-read, barcodes,
// printed fields and the holder's face).
#include "docuvio/engine/quad.h"
#include "docuvio/engine/scan_result.h"
#include "docuvio/engine/scanner_ocr.h"

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace docuvio::scanner {

// An orientation in which an image is read: absent for the image as it is, else OpenCV's rotation.
using Rotation = std::optional<cv::RotateFlags>;

// The four orientations in the order they are tried: as it is, half turn, quarter turn clockwise,
// quarter turn counter-clockwise.
extern const std::vector<Rotation> ALL_ROTATIONS;

// How scan_image reads a picture.
struct ScanOptions {
    // Re-read a missing or invalid MRZ by strips and an enlarged crop.
    bool deep = true;
    // Read all four orientations (ALL_ROTATIONS), not only the image as it is.
    bool try_rotations = false;
    // Seek the holder's face in the reading kept.
    bool want_face = true;
    // The orientations read, when given, in place of those `try_rotations` chooses.
    std::optional<std::vector<Rotation>> rotations = std::nullopt;
};

// Reads one 8-bit BGR image: its barcodes once, then each orientation of `rotations` (when given),
// else of ALL_ROTATIONS (`try_rotations`), else the image as it is, stopping at the first valid MRZ;
// the best orientation (the earlier in the list of two equal ones) gives the MRZ, printed fields, OCR
// text lines and (with `want_face`) the face. The orientation in which the text most likely stands
// upright is read first, so a valid MRZ there spares reading the others.
// Text that slopes by a degree or more is levelled first, and the levelled image is the one read; a
// picture under 960 pixels on its longer side is read with a margin round it, enlarged for the OCR.
// `deep` allows re-reading a missing or invalid MRZ by strips and an enlarged crop. When nothing valid
// was read, a PDF417 too fine for the decoder is read again from its region enlarged. OCR engine and
// image-library errors propagate; an empty or non-BGR image throws std::invalid_argument.
ScanResultPtr scan_image(const cv::Mat& img, const ScanOptions& options = {});

// How scan_frame reads a camera frame or an opened picture.
struct FrameOptions {
    // The document's outline in the frame; found in the frame when not given.
    std::optional<Quad> quad = std::nullopt;
    // Live scanning: the orientations a card held in front of the camera shows, not all four.
    bool live = true;
    // Seek the holder's face in the reading kept.
    bool want_face = true;
};

// Reads a camera frame or an opened picture (8-bit BGR): the document at `quad` (found in the frame
// when not given) is rectified and read, in the orientations of live scanning (`live`) or in all four.
// The whole frame is read as well when no document is found or its image gives no valid reading (live
// scans read it unrotated only, others the way up the document's reading found its fields or zone, else
// in all four orientations), and the better reading is kept. Before a reading whose barcodes came from
// the whole frame gives up, the frame's PDF417 symbols too fine for the decoder are read again from
// their regions enlarged. The result carries the quad when the rectified reading is kept or gave
// nothing at all. Errors propagate as for scan_image.
ScanResultPtr scan_frame(const cv::Mat& frame, const FrameOptions& options = {});

} // namespace docuvio::scanner
