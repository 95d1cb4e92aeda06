/*
 * Scans a drawn two-line picture and prints one line saying whether the expected surname was read
 * back from it. `_selftest` gets the picture from `selftest_image`, hands it to the caller's
 * `scan`, and on failure writes out what was read through `_format_list` and `quoted`, whose
 * escapes keep line breaks in the texts from splitting the report.
 */
#include "docuvio/console/selftest.h"

#include "docuvio/console/selftest_detail.h"
#include "docuvio/readers/text.h"

namespace docuvio::cli {

namespace {

std::string quoted(const QString& s) {
    // Python's choice of quotes: single, unless the text holds a single quote and no double one.
    const bool use_double = s.contains(u'\'') && !s.contains(u'"');
    // With both kinds of quote in the text, single quotes enclose it and those inside are escaped:
    // a'b"c gives 'a\'b"c'.
    const char32_t q = use_double ? U'"' : U'\'';
    std::u32string out(1, q);
    static constexpr char kHex[] = "0123456789abcdef";
    for (char32_t c : text::to_u32(s)) {
        if (c == U'\\' || c == q) {
            out += U'\\';
            out += c;
        } else if (c == U'\n') {
            out += U"\\n";
        } else if (c == U'\r') {
            out += U"\\r";
        } else if (c == U'\t') {
            out += U"\\t";
        } else if (c < 0x20 || c == 0x7f) {
            // Two hex digits are enough, since the code is at most 0x7f here: 0x1b gives \x1b.
            out += U"\\x";
            out += static_cast<char32_t>(kHex[c >> 4]);
            out += static_cast<char32_t>(kHex[c & 0xf]);
        } else {
            out += c;
        }
    }
    out += q;
    return text::from_u32(out).toStdString();
}

} // namespace

cv::Mat selftest_image() {
    cv::Mat img(SELFTEST_SIZE, CV_8UC3, cv::Scalar(255, 255, 255));
    const char* lines[] = {SELFTEST_LINE1, SELFTEST_LINE2};
    for (int i = 0; i < 2; ++i)
        cv::putText(img, lines[i], selftest_origin(i), SELFTEST_FONT, SELFTEST_FONT_SCALE,
                    cv::Scalar(0, 0, 0), SELFTEST_THICKNESS, cv::LINE_AA);
    return img;
}

std::string _format_list(const QStringList& items) {
    std::string out = "[";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += quoted(items[i]);
    }
    return out + "]";
}

int _selftest(const ScanFn& scan, std::FILE* out) {
    const scanner::ScanResultPtr res = scan(selftest_image());
    const auto& mrz = res->mrz;
    // A valid reading with another surname fails too. `mrz` is tested first because it may be
    // absent, and the failure line then shows None in its place.
    const bool ok = mrz && mrz->valid() && mrz->surname == QLatin1String(SELFTEST_SURNAME);
    std::string line;
    if (ok) {
        line = "SELFTEST OK\n";
    } else {
        line = "SELFTEST FALLO: " + (mrz ? _format_list(mrz->raw_lines) : std::string("None")) + " " +
               _format_list(res->text_lines) + "\n";
    }
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
    return ok ? 0 : 1;
}

} // namespace docuvio::cli
