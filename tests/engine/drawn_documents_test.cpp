// The drawn documents of the accuracy benchmark: their truth must be what the readers make of exactly
// what was drawn, or the benchmark measures the fixtures instead of the program.
#include "docuvio/readers/barcodes.h"
#include "docuvio/readers/visual.h"
#include "support/accuracy_set.h"
#include "support/documents.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <set>

namespace docuvio::testing {
namespace {

struct Drawn {
    std::string name;
    Document doc;
    bool misprinted = false;
};

// The documents of the accuracy set, each once.
const std::vector<Drawn>& all_documents() {
    static const std::vector<Drawn> all = [] {
        std::vector<Drawn> v;
        std::set<const Document*> seen;
        for (const auto& s : accuracy_samples())
            if (s.document && seen.insert(s.document.get()).second)
                v.push_back({s.name.substr(0, s.name.rfind('/')), *s.document, s.misprinted});
        return v;
    }();
    return all;
}

TEST(DrawnDocuments, EveryKindIsDrawn) {
    std::set<std::string> kinds;
    for (const auto& d : all_documents())
        kinds.insert(kind_name(d.doc.kind));
    EXPECT_EQ(kinds, (std::set<std::string>{"TD1", "printed card", "TD2", "TD3", "MRV-A", "MRV-B", "AAMVA",
                                            "DNI AR"}));
}

// The zone and the payload as drawn give a valid reading whose fields are the truth: check digits,
// dates, transliterated names and payload layouts are right. Zones printed with a wrong check digit
// are the zone reader's to reject; the same documents printed right are checked here.
TEST(DrawnDocuments, ZoneOrPayloadGivesTheTruth) {
    for (const auto& [name, doc, misprinted] : all_documents()) {
        if (misprinted)
            continue;
        SCOPED_TRACE(name);
        const scanner::ScanResult r = reading_of_text(doc);
        EXPECT_EQ(r.valid(), !doc.zone.isEmpty() || !doc.payload.isEmpty());
        const FieldMap base = r.base_fields();
        int compared = 0;
        for (const auto& [key, want] : doc.truth) {
            const FieldValue* got = base.find(key);
            if (!got || got->is_empty())
                continue;
            ++compared;
            EXPECT_EQ(visual::norm(got->text()), visual::norm(want.text())) << key.toStdString();
        }
        if (r.valid()) {
            EXPECT_GE(compared, 6);
        }
    }
}

// Every label is filed by the reader under the key the drawing says, and labels outside the
// vocabulary stay unknown: the truth of the printed fields rests on it.
TEST(DrawnDocuments, LabelsAreFiledUnderTheirKeys) {
    for (const auto& [name, doc, misprinted] : all_documents())
        for (const PrintedText& t : doc.texts) {
            if (!t.label)
                continue;
            SCOPED_TRACE(name + ": " + t.text.toStdString());
            const auto m = visual::match_label(t.text);
            EXPECT_EQ(m ? m->key : QString(), t.key);
        }
}

// Printed texts lie on the document and never on each other, so what the truth says stands readable.
TEST(DrawnDocuments, PrintLiesOnThePageWithoutOverlapping) {
    for (const auto& [name, doc, misprinted] : all_documents()) {
        SCOPED_TRACE(name);
        const cv::Rect page({0, 0}, doc.image.size());
        for (size_t i = 0; i < doc.texts.size(); ++i) {
            const auto& a = doc.texts[i];
            EXPECT_EQ(a.rect & page, a.rect) << a.text.toStdString();
            for (size_t j = i + 1; j < doc.texts.size(); ++j)
                EXPECT_TRUE((a.rect & doc.texts[j].rect).empty())
                    << a.text.toStdString() << " / " << doc.texts[j].text.toStdString();
        }
    }
}

TEST(DrawnDocuments, BarcodesReadBackFromTheDrawing) {
    for (const auto& [name, doc, misprinted] : all_documents()) {
        if (doc.payload.isEmpty())
            continue;
        SCOPED_TRACE(name);
        const auto codes = barcodes::read_barcodes(doc.image(doc.payload_area));
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0].text, doc.payload);
    }
}

// Runs before and after a change compare the same pictures: every sample has its own name and is
// drawn the same each time.
TEST(AccuracySet, SamplesAreNamedOnceAndDrawnTheSameEachTime) {
    const auto first = accuracy_samples();
    const auto second = accuracy_samples();
    ASSERT_EQ(first.size(), second.size());
    std::set<std::string> names;
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_TRUE(names.insert(first[i].name).second) << first[i].name;
        if (i % 17)
            continue;
        SCOPED_TRACE(first[i].name);
        const cv::Mat a = first[i].picture(), b = second[i].picture();
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
    }
}

} // namespace
} // namespace docuvio::testing
