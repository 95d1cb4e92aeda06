// A barcode's text through the AAMVA payload parser (US and Canadian licences and identity cards).
#include "fuzz_input.h"

#include "docuvio/readers/barcodes.h"
#include "docuvio/readers/text.h"

using namespace docuvio;

// Input the parser refuses ends the run quietly; only accepted payloads are held to the promises.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::pin_today();
    const auto fields = barcodes::parse_aamva(fuzz::text(data, size));
    if (!fields)
        return 0;
    fuzz::require(fields->find(u"format") && fields->find(u"issuing_country"),
                  "a parsed payload names its format and issuing country");
    // One of the three is enough: a payload with just a document number passes.
    fuzz::require(!text_of(*fields, u"surname").isEmpty() || !text_of(*fields, u"given_names").isEmpty() ||
                      !text_of(*fields, u"document_number").isEmpty(),
                  "a parsed payload names its holder or its document");
    for (const auto& [key, value] : *fields) {
        // The one boolean element has to leave the loop here, since the text check below would
        // refuse it.
        if (key == u"expired") {
            fuzz::require(value.is_bool(), "expired is yes or no");
            continue;
        }
        // The type is tested first, so text() is read only from a value that is a text.
        fuzz::require(value.is_text() && !value.text().isEmpty() && text::strip(value.text()) == value.text(),
                      "every element is a non-empty text without surrounding white space");
    }
    return 0;
}
