// OCR boxes through the printed-label reader: the label of each box, then the fields of the page.
#include "fuzz_input.h"

#include "docuvio/readers/text.h"
#include "docuvio/readers/visual_detail.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

using namespace docuvio;

// The label that the normal form of `text` begins with, found the slow way; "" when there is none.
QString label_by_norm(const QString& text) {
    const QString n = visual::norm(text);
    for (const visual::LabelEntry& e : visual::_ALL) {
        const QString label = text::latin1(e.label);
        if (n.startsWith(label) &&
            (n.size() == label.size() || n[label.size()] == u' ' || n[label.size()] == u'/'))
            return text::latin1(e.key);
    }
    return {};
}

bool is_known_key(const QString& key) {
    return std::any_of(visual::LABELS.begin(), visual::LABELS.end(),
                       [&](const visual::LabelGroup& g) { return key == text::latin1(g.key); });
}

void check_field(const QString& key, const FieldValue& value) {
    fuzz::require(is_known_key(key) && key != u"parents", "only the fields of the label table are read");
    fuzz::require(value.is_text() && !value.text().isEmpty(), "a field read is a non-empty text");
    const QString v = value.text();
    if (key.endsWith(u"_date"))
        fuzz::require(fuzz::is_iso_date(v), "a printed date is a calendar date YYYY-MM-DD");
    if (key == u"document_number" || key == u"personal_number") {
        static const QRegularExpression number(QStringLiteral("^[A-Z0-9]{5,20}$"));
        fuzz::require(number.match(v).hasMatch(), "a number is 5 to 20 capitals and digits");
    }
    if (key == u"sex")
        fuzz::require(v.size() == 1 && QStringView(u"MFXH").contains(v[0]), "the sex is one letter");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::pin_today();
    const std::vector<TextBox> boxes = fuzz::boxes(data, size);
    for (const TextBox& box : boxes) {
        const auto match = visual::match_label(box.text);
        fuzz::require((match ? match->key : QString()) == label_by_norm(box.text),
                      "a text matches the label its normal form begins with");
    }
    for (const auto& [key, value] : visual::extract_visual_fields(boxes))
        check_field(key, value);
    return 0;
}
