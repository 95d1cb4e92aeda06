#pragma once
// Pictures of documents whose machine-readable zone is hard to read, drawn the same on every run from
// a document (documents.h) and a seed: long filler runs and dense digits on a page photographed large,
// where the text detector splits the lines; faint lines tilted in a phone photo with a frame line
// printed close round them; pages so small that the fillers blur; and zones printed with a wrong check
// digit, which no reading may call valid. The reading-accuracy set shows them; tests of the zone's
// reading draw them as fixtures.
#include "support/documents.h"

#include <QStringList>

#include <opencv2/core/mat.hpp>

#include <string>
#include <vector>

namespace docuvio::testing {

// Holders whose zone lines are mostly fillers or digits: names of two or three letters, so that runs
// of thirty and more fillers follow them, and numbers of digits. Passports: "fr-le" (FRA), "es-gil"
// (ESP, its DNI in the zone), "de-ott" (D); visas (MRV-A or MRV-B): "cn-wu" (FRA), "vn-ngo" (ESP).
const std::vector<Holder>& short_name_holders();
// Throws std::out_of_range for an unknown id.
const Holder& short_name_holder(const std::string& id);

// The height in pixels of the zone's characters as `doc` draws them (capitals, at its own size).
// Throws std::invalid_argument for a document without a zone.
int zone_char_height(const Document& doc);

// A passport page or visa photographed from above, the picture 1500 x 1000, the page filling most of
// it: the zone's characters about 14 pixels tall once the picture is brought down to the detector's
// 960 pixels, where a long run of fillers or of digits splits a line into pieces.
cv::Mat long_page_photo(const Document& doc, unsigned seed);

// A phone photo 1600 x 900 of the document tilted about 19 degrees with perspective, the zone
// printed in faint ink with a darker frame line drawn close round it, as some identity cards print
// it: the zone's characters about 9 pixels tall at the detector's 960 pixels.
cv::Mat faint_framed_photo(const Document& doc, unsigned seed);

// A page as a small picture taken from the web: about 270 pixels wide, soft, saved as a JPEG of
// quality about 60; a passport page's zone characters come out 5 pixels tall, their fillers blurred.
cv::Mat small_soft_page(const Document& doc, unsigned seed);

// `doc` with `zone` printed in place of its zone (the same area, the same type, the old ink taken
// away). The truth stays as it was. Throws std::invalid_argument for a document without a zone.
Document with_zone(const Document& doc, const QStringList& zone);

// The check digits a zone may carry printed wrong.
enum class CheckDigit { Number, BirthDate, ExpiryDate, Composite };

// `doc` with its zone printed with one check digit wrong: the digit `which` raised by `shift` (1 to 9)
// modulo 10, and the composite printed over the wrong digit, so that only that one check fails. Every
// field is printed as before, so the truth stays; but a reading must not call the zone valid. Throws
// std::invalid_argument for a zone without that digit (visas have no composite).
Document with_wrong_check_digit(const Document& doc, CheckDigit which, int shift);

} // namespace docuvio::testing
