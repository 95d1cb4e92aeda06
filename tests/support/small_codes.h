#pragma once
// Pictures of barcode documents whose PDF417 comes out with modules about one and a half pixels wide:
// a licence back and a DNI front that nearly fill a small picture, and a card held up in a webcam
// frame. zxing-cpp reads codes that fine only once the picture is enlarged (at one pixel per module
// nothing is left to read, enlarged or not). Drawn the same on every run from a
// document (documents.h) and a seed; the reading-accuracy set shows them, tests of the barcode
// reading draw them as fixtures.
#include "support/documents.h"

#include <opencv2/core/mat.hpp>

namespace docuvio::testing {

// `doc` with its PDF417 printed again, finer: `module` pixels of the document's image per module,
// centred where the old code was. A code printed as a flat strip keeps its height. Throws
// std::invalid_argument for a document without a barcode.
Document with_fine_code(const Document& doc, double module);

// A licence back (or any ID-1 card) photographed close, a picture of 800 x 504 that the card fills to
// beyond its edges (no outline to straighten it by), its PDF417's modules about one and a half pixels
// wide.
cv::Mat fine_code_card_photo(const Document& doc, unsigned seed);

// A DNI front (or any ID-1 card) as a picture of 800 x 450: the card across its whole width, its top cut
// off and its foot, where the code is, in the picture; the PDF417's modules about one and a half
// pixels wide.
cv::Mat fine_code_wide_photo(const Document& doc, unsigned seed);

// The card on a pale desk before a webcam, a 1280 x 720 frame, its PDF417's modules about one and a
// half pixels wide.
cv::Mat fine_code_webcam_frame(const Document& doc, unsigned seed);

} // namespace docuvio::testing
