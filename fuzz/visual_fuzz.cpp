// OCR boxes through the printed-label reader: the label of each box, then the fields of the page.
#include "fuzz_input.h"

#include "docuvio/readers/text.h"
#include "docuvio/readers/visual_detail.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

using namespace docuvio;

// A label as a pattern over normal forms: the OCR may lose any of its blanks.
QString label_pattern(std::string_view label) {
    QString p;
    for (const char c : label)
        p += c == ' ' ? QStringLiteral(" ?") : QRegularExpression::escape(QString(QChar::fromLatin1(c)));
    return p;
}

// The label that the normal form of `text` begins with, found the slow way; "" when there is none. A
// label may have lost its blanks; failing every label, the whole text may be a label of at least six
// letters whose last letter was clipped.
QString label_by_norm(const QString& text) {
    struct Pattern {
        QRegularExpression re;
        QString key;
    };
    static const auto patterns = [] {
        std::vector<Pattern> whole, clipped;
        for (const visual::LabelEntry& e : visual::_ALL) {
            const QString key = text::latin1(e.key);
            whole.push_back({QRegularExpression("^" + label_pattern(e.label) + "(?=[ /]|$)"), key});
            if (e.label.size() - static_cast<size_t>(std::count(e.label.begin(), e.label.end(), ' ')) >= 6)
                clipped.push_back(
                    {QRegularExpression("^" + label_pattern(e.label.substr(0, e.label.size() - 1)) + "$"),
                     key});
        }
        whole.insert(whole.end(), clipped.begin(), clipped.end());
        return whole;
    }();
    const QString n = visual::norm(text);
    for (const Pattern& p : patterns)
        if (p.re.match(n).hasMatch())
            return p.key;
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
