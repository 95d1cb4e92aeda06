// Hard zones read with the real OCR models, as a file is read: every one either reads valid with every
// field a front desk copies as printed, or does not read valid at all. A valid reading with a wrong
// name is worse than none: the desk trusts it and registers it.
#include "docuvio/engine/scanner.h"
#include "docuvio/readers/mrz.h"

#include "support/accuracy_set.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace docuvio::scanner {
namespace {

// The samples of the reading-accuracy set named, drawn as it draws them.
std::vector<testing::AccuracySample> samples_named(const std::vector<std::string>& names) {
    std::vector<testing::AccuracySample> out;
    for (testing::AccuracySample& s : testing::accuracy_samples())
        if (std::find(names.begin(), names.end(), s.name) != names.end())
            out.push_back(std::move(s));
    EXPECT_EQ(out.size(), names.size());
    return out;
}

// The fields a front desk copies from the zone, and its format, as `want` has them.
void expect_as_printed(const mrz::MRZResult& read, const mrz::MRZResult& want, const std::string& name) {
    EXPECT_EQ(read.format, want.format) << name;
    EXPECT_EQ(read.surname, want.surname) << name;
    EXPECT_EQ(read.given_names, want.given_names) << name;
    EXPECT_EQ(read.document_number, want.document_number) << name;
    EXPECT_EQ(read.birth_date, want.birth_date) << name;
    EXPECT_EQ(read.expiry_date, want.expiry_date) << name;
    EXPECT_EQ(read.sex, want.sex) << name;
    EXPECT_EQ(read.nationality, want.nationality) << name;
    EXPECT_EQ(read.issuing_country, want.issuing_country) << name;
}

TEST(ScanZoneModels, HardZonesReadValidAsPrinted) {
    // Each of these once read valid with a field wrong or in the wrong format: a 44-character zone
    // read as a 36-character one (its filler runs undercounted), a letter of a name lost where the
    // detector split the line, fillers read as letters of the names, a country code misread.
    for (const auto& s :
         samples_named({"td3/fr-le/long-fillers", "mrv-a/vn-ngo/long-fillers", "td3/fr-le/faint-framed",
                        "td3/es-ortega/faint-framed", "td3/de-mueller/booklet", "td3/es-ortega/small-soft",
                        "td3/fr-dupont/small-soft", "mrv-a/co-perez/small-soft"})) {
        const auto want = mrz::parse_mrz(s.document->zone);
        ASSERT_TRUE(want && want->valid()) << s.name;
        const ScanResultPtr res = scan_frame(s.picture(), {.live = false, .want_face = false});
        ASSERT_TRUE(res->mrz && res->mrz->valid()) << s.name;
        expect_as_printed(*res->mrz, *want, s.name);
    }
}

TEST(ScanZoneModels, AZonePrintedWithAWrongCheckDigitDoesNotReadValid) {
    // The misprinted passport number was once read valid by a swap the image did not show.
    for (const auto& s : samples_named({"td3/es-ortega/wrong-check-digit", "td1/it-rossi/wrong-check-digit",
                                        "td3/fr-dupont/wrong-check-digit"})) {
        ASSERT_TRUE(s.misprinted) << s.name;
        const ScanResultPtr res = scan_frame(s.picture(), {.live = false, .want_face = false});
        EXPECT_FALSE(res->mrz && res->mrz->valid()) << s.name;
    }
}

} // namespace
} // namespace docuvio::scanner
