// A barcode's text through the parser of the Argentine DNI payload, both layouts.
#include "fuzz_input.h"

#include "docuvio/readers/barcodes.h"
#include "docuvio/readers/text.h"

using namespace docuvio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString payload = fuzz::text(data, size);
    const auto fields = barcodes::parse_argentina_dni(payload);
    if (!fields)
        return 0;
    // Seven separators make eight parts. They are counted in the raw payload, so empty parts count
    // too.
    fuzz::require(payload.count(u'@') >= 7, "a payload has at least eight parts");
    const FieldValue* format = fields->find(u"format");
    // Only the beginning is compared, which leaves room for each layout to add its own ending.
    fuzz::require(format && format->text().startsWith(u"PDF417 DNI Argentina"), "a payload names its layout");
    fuzz::require(!text_of(*fields, u"surname").isEmpty() || !text_of(*fields, u"given_names").isEmpty() ||
                      !text_of(*fields, u"document_number").isEmpty(),
                  "a parsed payload names its holder or its document");
    // An empty text passes here, unlike in the AAMVA target: only surrounding white space is
    // refused.
    for (const auto& [key, value] : *fields)
        fuzz::require(value.is_text() && text::strip(value.text()) == value.text(),
                      "every field is a text without surrounding white space");
    return 0;
}
