// The JSON record of one reading, built by the readers themselves from fuzzed OCR rows and a fuzzed
// barcode text: whatever the texts hold, the record prints as JSON that reads back to itself.
#include "fuzz_input.h"

#include "docuvio/engine/fields.h"
#include "docuvio/readers/barcodes.h"
#include "docuvio/readers/mrz.h"
#include "docuvio/readers/visual.h"

using namespace docuvio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::pin_today();
    const QString all = fuzz::text(data, size);
    const QStringList rows = all.split(u'\n');

    scanner::ScanResult result;
    result.text_lines = rows;
    result.mrz = mrz::find_mrz(rows);
    // The whole input is also the text of a decoded code, with the fields of its payload if any.
    barcodes::BarcodeRecord code{QStringLiteral("PDF417"), all, barcodes::parse_aamva(all)};
    if (!code.parsed)
        code.parsed = barcodes::parse_argentina_dni(all);
    result.barcodes.push_back(std::move(code));
    // The rows as a column of OCR boxes, one per line, for the printed-label reader.
    std::vector<TextBox> boxes;
    for (qsizetype i = 0; i < rows.size(); ++i)
        boxes.push_back({rows[i], 0.9, 10.0, 40.0 * i, 10.0 + 12.0 * rows[i].size(), 40.0 * i + 30});
    result.visual = visual::extract_visual_fields(boxes);
    result.extra.set(QStringLiteral("dates_found"), rows.mid(0, 3));

    const nlohmann::ordered_json record = fields::as_dict(result);
    const std::string printed = fields::as_json(result);
    fuzz::require(printed.size() >= 3 && printed.compare(printed.size() - 2, 2, "}\n") == 0,
                  "a record is one object followed by one line feed");
    nlohmann::ordered_json back;
    try {
        back = nlohmann::ordered_json::parse(printed);
    } catch (const nlohmann::json::exception&) {
        fuzz::require(false, "a printed record is valid JSON");
    }
    fuzz::require(back == record, "a printed record reads back to the record");
    return 0;
}
