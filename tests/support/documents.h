#pragma once
// Identity documents of every kind the program reads, drawn for a given holder together with what a
// correct reading of them prints: ID-1 card fronts and backs (Spanish, Italian, Dutch), TD2 cards
// (Romanian identity card, Spanish residence permit), passport data pages (Spanish, German, French),
// visas (MRV-A and MRV-B), the back of a US or Canadian licence with its AAMVA PDF417, and Argentine
// DNIs (current front, old back). They are printed as such documents are: a tinted security
// background with guilloche lines, labels in small type (bilingual, numbered, stacked, or with the
// value on their own line) and larger values, the real portrait, a signature, the zone in OCR-B with
// correct check digits, the barcode from zxing-cpp's writer.
#include "docuvio/engine/scan_result.h"
#include "docuvio/readers/fieldmap.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <opencv2/core/mat.hpp>

#include <string>
#include <vector>

namespace docuvio::testing {

// A person and the document issued to them. Texts are as printed, diacritics included; the zone and
// the barcode carry them as those documents do (accents dropped, "Ü" as "UE" on German documents).
struct Holder {
    // Every member has an initialiser, so a holder names only the fields it has.
    std::string id{}; // short name for sample names ("es-garcia")
    QString surname{};
    QString given_names{};
    QChar sex{}; // 'M' or 'F'
    QDate birth{};
    QString nationality{};        // ICAO code ("D" for Germany)
    QStringList place_of_birth{}; // printed lines
    QStringList address{};        // printed lines; for a licence, the street
    QString parents{};            // Spanish cards: "JUAN / MARIA"
    QString issuer{};             // ICAO code of the issuing state: it picks the layout
    QString number{};             // document number
    QString personal_number{};    // as printed (and in the zone, where the document has one)
    QDate issued{};
    QDate expiry{};
    // Licences: the middle name, city, state or province and postal code of the payload.
    QString middle_name{}, city{}, region{}, postal_code{};
    // Argentine DNI: procedure number and copy letter of the payload.
    QString procedure{}, copy{};
};

// The holders of the sample documents. Each kind draws the holders whose issuer it has a layout for.
const std::vector<Holder>& holders();
// Throws std::out_of_range for an unknown id.
const Holder& holder(const std::string& id);

enum class DocumentKind {
    CardFront,    // ID-1 front, printed fields only (issuer ESP, ITA, NLD)
    CardBack,     // ID-1 back with the three-line zone (ESP, ITA, NLD)
    Td2Card,      // identity card or residence permit with the two-line zone of 36 (ROU, ESP)
    PassportPage, // data page with the two-line zone of 44 (ESP, D, FRA)
    VisaA,        // visa sticker on a passport page, zone of 44 (ESP, FRA)
    VisaB,        // smaller visa sticker, zone of 36 (ESP, FRA)
    AamvaBack,    // licence back with its PDF417 (USA, CAN)
    DniFront,     // current Argentine DNI front with its PDF417 (ARG)
    DniOldBack,   // back of the old Argentine DNI card: PDF417, address, place of birth (ARG)
    Certificate,  // Spanish registration certificate of an EU citizen: printed only, with the address (ESP)
};

// The name under which results are grouped: "TD1", "printed card" (card fronts and certificates),
// "TD2", "TD3", "MRV-A", "MRV-B", "AAMVA", "DNI AR".
std::string kind_name(DocumentKind kind);

// One text printed on the document (the zone excluded): its text, where its ink lies, and, for a
// label, the field key the reader files it under ("" for a label outside the reader's vocabulary).
struct PrintedText {
    QString text;
    cv::Rect rect;
    bool label = false;
    QString key;
};

struct Document {
    DocumentKind kind = DocumentKind::CardFront;
    cv::Mat image; // upright, 8-bit BGR, about 10 pixels per millimetre
    std::vector<PrintedText> texts;
    QStringList zone;      // machine-readable zone lines; empty without one
    cv::Rect zone_area;    // the area its lines are spread over (draw_mrz); empty without a zone
    QString payload;       // identity barcode text; empty without one
    cv::Rect payload_area; // where its barcode is printed, quiet zone included
    // What a correct reading prints, under the field keys of a reading: the zone's or the payload's
    // fields, and each printed field that the program has a way to find (a label of its vocabulary,
    // a date in a form it reads, the DNI-number and date patterns) with the value the document shows.
    // Printed values are compared in the readers' normal form, so accents may differ.
    FieldMap truth;
};

// Draws `kind` for `h`. Throws std::invalid_argument when the kind has no layout for h's issuer.
Document draw_document(DocumentKind kind, const Holder& h);

// The page that faces the data page in an open passport: a visa page with entry stamps and printed
// notes, the same size as the data page.
cv::Mat passport_facing_page(const Holder& h);

// The reading a correct program gives when every printed text (one text box each), the zone and the
// payload reach the readers exactly as drawn: what the readers make of the document itself, apart
// from the image.
scanner::ScanResult reading_of_text(const Document& doc);

} // namespace docuvio::testing
