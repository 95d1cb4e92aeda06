/*
 * Draws synthetic identity documents for a Holder and records, beside each picture, what was
 * printed and which fields a reading of it should give. draw_document picks a layout by kind and
 * issuer; the layout starts from blank, prints through a Printer bound to the document, and fills
 * in its zone or payload where it has one and the expected truth. The zone lines must be set
 * before print_zone, and the payload before its code is drawn, because both are drawn from the
 * document's own record. reading_of_text runs the readers on that record without touching the
 * picture, so a parser can be tested apart from the OCR.
 */
#include "support/documents.h"

#include "docuvio/engine/scanner_face_detail.h"
#include "docuvio/engine/scanner_ocr_detail.h"
#include "docuvio/readers/barcodes.h"
#include "docuvio/readers/mrz.h"
#include "docuvio/readers/text.h"
#include "docuvio/readers/visual.h"
#include "support/card.h"
#include "support/mrz_samples.h"
#include "support/pdf417.h"
#include "support/print.h"
#include "support/scenes.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <stdexcept>

namespace docuvio::testing {

namespace {

// ---- Values as documents write them -------------------------------------------------------------

QString iso(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }
// The six digits a machine-readable zone holds for a date: 15 March 1985 gives 850315. The century
// is lost here, while zone_truth still expects the full year.
QString yymmdd(const QDate& date) { return date.toString(QStringLiteral("yyMMdd")); }
// "15 03 1985", "09.05.1978", "15/03/1985": day, month, four-digit year.
QString dmy(const QDate& date, const char* sep = " ") {
    // The separator becomes part of the format string, so it must not be a letter that QDate reads
    // as a date field. With "." the format is dd.MM.yyyy and 9 May 1978 gives 09.05.1978.
    return date.toString(QStringLiteral("dd%1MM%1yyyy").arg(QString::fromLatin1(sep)));
}
// The date as dates_found lists it: day, month and year as printed, joined by "-".
QString found(const QDate& date) { return date.toString(QStringLiteral("dd-MM-yyyy")); }
// "01 FEB/ FEB 1990": the bilingual month form of Argentine and Dutch cards.
QString bilingual(const QDate& date, bool dutch) {
    // The three tables run from January to December in the same order, since one index serves them
    // all.
    static const char* const ES[] = {"ENE", "FEB", "MAR", "ABR", "MAY", "JUN",
                                     "JUL", "AGO", "SEP", "OCT", "NOV", "DIC"};
    static const char* const NL[] = {"JAN", "FEB", "MRT", "APR", "MEI", "JUN",
                                     "JUL", "AUG", "SEP", "OKT", "NOV", "DEC"};
    static const char* const EN[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // month() counts from 1 and is 0 for an invalid date, which would index before the tables, so
    // the holder's dates must be valid.
    const int m = date.month() - 1;
    // The Spanish form has a blank after the slash and the Dutch form has none: 3 March 1990 gives
    // "03 MAR/ MAR 1990" in one and "03 MRT/MAR 1990" in the other.
    return QStringLiteral("%1 %2/%3%4 %5")
        .arg(date.day(), 2, 10, QChar(u'0'))
        .arg(QString::fromLatin1(dutch ? NL[m] : ES[m]))
        .arg(dutch ? "" : " ")
        .arg(QString::fromLatin1(EN[m]))
        .arg(date.year());
}

// A name as the zone writes it: capitals A-Z, fillers for every gap. German documents spell the
// umlauts out; elsewhere the accents are dropped.
QString zone_name(const QString& printed, bool german) {
    // Capitals come first because the replacements below look for capital umlauts only. The
    // umlauts must in turn be spelled out before the marks are folded away: "Müller" becomes
    // MUELLER on a German document and MULLER elsewhere, and after folding the two could no longer
    // be told apart.
    QString s = text::upper(printed);
    if (german)
        s.replace(u8"Ä", "AE").replace(u8"Ö", "OE").replace(u8"Ü", "UE");
    s = text::fold_marks(s);
    // An apostrophe vanishes instead of leaving a gap, so "D'Angelo" gives DANGELO, while the
    // hyphen of "Anna-Maria" reaches the loop below and gives ANNA<MARIA.
    s.remove(QChar(u'\''));
    QString out;
    // Each character outside A-Z becomes exactly one filler. Neighbouring gaps are not merged, so
    // two blanks in a row give two fillers.
    for (QChar c : s)
        out += (c >= u'A' && c <= u'Z') ? c : QChar(u'<');
    return out;
}

// The zone's name as a reading prints it: the fillers between words become blanks.
QString read_name(const QString& printed, bool german) {
    // Expected names therefore follow the zone's spelling and not the printed one: "Müller-Lang"
    // on a German document is expected as MUELLER LANG.
    return zone_name(printed, german).replace(QChar(u'<'), QChar(u' '));
}

// Collects the values shared by the zones of all formats; the caller supplies the document code
// and picks the make_ function that sets the lines. The issuer alone decides how umlauts are
// written, so zone_truth must use the same test for the expected names to agree with the zone.
samples::MrzData zone_data(const Holder& h, const QString& code) {
    const bool german = h.issuer == "D";
    samples::MrzData z;
    z.code = code;
    z.issuer = h.issuer;
    z.surname = zone_name(h.surname, german);
    z.given_names = zone_name(h.given_names, german);
    z.number = h.number;
    z.nationality = h.nationality;
    z.birth = yymmdd(h.birth);
    z.sex = h.sex;
    z.expiry = yymmdd(h.expiry);
    // Left empty on purpose for the layouts to fill: card_back, romanian_card and passport put all
    // or part of the personal number here where their zone carries one, and must do so before the
    // lines are made.
    z.optional = QString();
    return z;
}

// The fields a reading takes from a zone built by zone_data.
void zone_truth(FieldMap& t, const Holder& h) {
    // Adds to the map it is given, so a layout can set further fields before or after. Dates are
    // expected in full ISO form although the zone has two-digit years: a birth date written 850315
    // is expected as 1985-03-15, which leaves the choice of century to the reader.
    const bool german = h.issuer == "D";
    t.set("surname", read_name(h.surname, german));
    t.set("given_names", read_name(h.given_names, german));
    t.set("document_number", h.number);
    t.set("birth_date", iso(h.birth));
    t.set("expiry_date", iso(h.expiry));
    t.set("nationality", h.nationality);
    t.set("sex", QString(h.sex));
    t.set("issuing_country", h.issuer);
}

using namespace print;

// Colours are in blue, green, red order like the images, so {40, 40, 170} is a dark red. The
// layouts take the label, value and accent inks from here, and pass the whole palette to the
// security ground.
const Palette SPANISH{{228, 222, 240}, {236, 232, 214}, {214, 196, 222},
                      {120, 90, 70},   {30, 28, 26},    {40, 40, 170}};
const Palette ITALIAN{{226, 238, 228}, {238, 236, 222}, {204, 222, 206},
                      {110, 100, 60},  {28, 28, 28},    {60, 110, 40}};
const Palette DUTCH{{222, 232, 246}, {240, 228, 214}, {200, 214, 236},
                    {130, 80, 50},   {30, 26, 24},    {40, 110, 210}};
const Palette ROMANIAN{{240, 226, 218}, {222, 238, 244}, {226, 204, 196},
                       {120, 80, 60},   {26, 26, 26},    {140, 70, 40}};
const Palette PERMIT{{236, 236, 226}, {222, 232, 240}, {214, 216, 200},
                     {100, 90, 80},   {28, 28, 28},    {90, 60, 40}};
const Palette PASSPORT_ES{{214, 226, 240}, {232, 216, 230}, {196, 206, 226},
                          {110, 90, 80},   {28, 26, 24},    {50, 50, 150}};
const Palette PASSPORT_DE{{226, 230, 236}, {214, 230, 222}, {204, 210, 220},
                          {90, 90, 90},    {20, 20, 20},    {60, 60, 60}};
const Palette PASSPORT_FR{{236, 224, 222}, {222, 230, 240}, {218, 204, 204},
                          {120, 70, 60},   {30, 26, 26},    {140, 40, 40}};
const Palette VISA{{226, 236, 238}, {238, 226, 232}, {206, 218, 220},
                   {110, 80, 70},   {26, 26, 26},    {120, 60, 40}};
const Palette LICENCE{{240, 238, 232}, {226, 234, 240}, {222, 220, 212},
                      {90, 80, 70},    {24, 24, 24},    {130, 80, 30}};
const Palette ARGENTINE{{240, 232, 222}, {230, 238, 244}, {222, 214, 204},
                        {120, 100, 80},  {28, 28, 28},    {170, 120, 60}};

// Ten pixels stand for a millimetre: an ID-1 card is 85.6 mm wide, a TD2 card 105 x 74 mm and a
// passport page 125 x 88 mm. The zone widths used below follow the same scale. OCR-B zones have
// ten characters to the inch, 25.4 pixels each, so 30 characters take 762 pixels, 36 take 915 and
// 44 take 1118.
const cv::Size CARD{856, 540};
const cv::Size TD2_CARD{1050, 740};
const cv::Size PAGE{1250, 880};

// Starts a document with its kind and patterned ground only. Texts, zone, payload and truth stay
// empty, and a layout that leaves zone or payload so makes reading_of_text skip that reader.
Document blank(DocumentKind kind, cv::Size size, const Palette& p, unsigned seed) {
    Document doc;
    doc.kind = kind;
    doc.image = security_ground(size, p, seed);
    return doc;
}

// The salt separates the drawings made for one holder. Grounds use different salts for the front
// and the back of a card, so the two sides do not start from the same seed, while signatures use
// salt 2 in every layout, so a holder's signature starts from one seed on all documents.
unsigned seed_of(const Holder& h, int salt) { return seed_from(h.id) ^ unsigned(salt); }

// The document's zone set in OCR-B over `area`.
void print_zone(Document& doc, cv::Rect area) {
    // Needs doc.zone to be filled already. The area is kept with the document so that a test knows
    // where the zone was printed.
    doc.zone_area = area;
    draw_mrz(doc.image, doc.zone, area);
}

// ---- ID-1 cards ---------------------------------------------------------------------------------

Document spanish_front(const Holder& h) {
    Document doc = blank(DocumentKind::CardFront, CARD, SPANISH, seed_of(h, 1));
    // The style gives the heights and faces of labels and values, which field and inline_field
    // then apply; text takes its own height and face for headings that belong to no field.
    Printer p(doc, SPANISH, {16, 26, Font::Sans, Font::SansBold});
    p.text("ESPAÑA", {28, 52}, 38, Font::SansBold, SPANISH.accent);
    p.text("DOCUMENTO NACIONAL DE IDENTIDAD", {212, 48}, 20, Font::Sans, SPANISH.label);
    p.inline_field(560, 96, "DNI", "personal_number", h.personal_number);
    portrait(doc.image, {28, 112, 220, 280}, true);
    signature(doc.image, {40, 420, 190, 70}, seed_of(h, 2));
    const int x = 280;
    // The key names the field that a reader would take the label for, and it is empty where no
    // field is expected from the label. It belongs to the label and not to the value, so it may
    // differ from what the truth holds.
    p.field(x, 138, "APELLIDOS", "surname", {h.surname});
    p.field(x, 204, "NOMBRE / NAME", "given_names", {h.given_names});
    p.field(x, 270, "SEXO / SEX", "sex", {QString(h.sex)});
    p.field(x + 150, 270, "NACIONALIDAD / NATIONALITY", "nationality", {h.nationality});
    p.field(x, 336, "FECHA DE NACIMIENTO / DATE OF BIRTH", "birth_date", {dmy(h.birth)});
    // The issue date has no key and no entry of its own in the truth, yet it is a printed date and
    // so it counts in dates_found below.
    p.field(x, 402, "EMISIÓN / ISSUE", "", {dmy(h.issued)});
    p.field(x + 240, 402, "VALIDEZ / EXPIRY", "expiry_date", {dmy(h.expiry)});
    // The number of the card itself goes under document_number, as in the zone on the back, where
    // zone_data writes the same h.number. The holder's DNI is the personal number, so both sides
    // of one card agree.
    p.field(x, 468, "NÚM. SOPORTE", "document_number", {h.number});
    chip(doc.image, {700, 300, 110, 84});
    // There is no zone on this side, so the truth keeps the printed spelling, accents included.
    // dates_found lists the dates in the order they stand on the card, for example "15-03-1985,
    // 01-02-2020, 01-02-2030".
    doc.truth =
        FieldMap{{"surname", h.surname},
                 {"given_names", h.given_names},
                 {"sex", QString(h.sex)},
                 {"nationality", h.nationality},
                 {"birth_date", iso(h.birth)},
                 {"expiry_date", iso(h.expiry)},
                 {"document_number", h.number},
                 {"personal_number", h.personal_number},
                 {"dates_found", QStringList{found(h.birth), found(h.issued), found(h.expiry)}.join(", ")}};
    return doc;
}

// Two values on this front are deliberately absent from the truth as fields: the card number,
// which stands without a label, and the birth date, which shares a line with the place of birth.
// The birth date is still expected in dates_found.
Document italian_front(const Holder& h) {
    Document doc = blank(DocumentKind::CardFront, CARD, ITALIAN, seed_of(h, 1));
    Printer p(doc, ITALIAN, {15, 25, Font::Noto, Font::NotoBold});
    emblem(doc.image, {60, 48}, 30, ITALIAN.accent);
    p.text("REPUBBLICA ITALIANA", {110, 44}, 26, Font::NotoBold, ITALIAN.accent);
    p.text("CARTA DI IDENTITÀ / IDENTITY CARD", {110, 72}, 16, Font::Noto, ITALIAN.label);
    p.text(h.number, {650, 48}, 28, Font::NotoBold, {40, 40, 190});
    portrait(doc.image, {28, 100, 210, 270}, false);
    signature(doc.image, {290, 460, 220, 60}, seed_of(h, 2));
    const int x = 268;
    p.field(x, 124, "COGNOME / SURNAME", "surname", {h.surname});
    p.field(x, 188, "NOME / NAME", "given_names", {h.given_names});
    // value(0) yields an empty string for a holder without a place of birth, where an index would
    // run past the list.
    p.field(x, 252, "LUOGO E DATA DI NASCITA / PLACE AND DATE OF BIRTH", "",
            {h.place_of_birth.value(0) + " " + dmy(h.birth, ".")});
    p.field(x, 316, "SESSO / SEX", "sex", {QString(h.sex)});
    p.field(x + 140, 316, "STATURA / HEIGHT", "", {"178"});
    p.field(x + 310, 316, "CITTADINANZA / NATIONALITY", "nationality", {h.nationality});
    p.field(x, 380, "EMISSIONE / ISSUING", "", {dmy(h.issued, ".")});
    p.field(x + 230, 380, "SCADENZA / EXPIRY", "expiry_date", {dmy(h.expiry, ".")});
    p.text("FIRMA DEL TITOLARE / HOLDER'S SIGNATURE", {x, 446}, 13, Font::Noto, ITALIAN.label);
    doc.truth =
        FieldMap{{"surname", h.surname},
                 {"given_names", h.given_names},
                 {"sex", QString(h.sex)},
                 {"nationality", h.nationality},
                 {"expiry_date", iso(h.expiry)},
                 {"dates_found", QStringList{found(h.birth), found(h.issued), found(h.expiry)}.join(", ")}};
    return doc;
}

// Dutch cards stack the label over its English translation, value below both.
Document dutch_front(const Holder& h) {
    Document doc = blank(DocumentKind::CardFront, CARD, DUTCH, seed_of(h, 1));
    Printer p(doc, DUTCH, {15, 25, Font::Inter, Font::InterSemiBold});
    p.text("KONINKRIJK DER NEDERLANDEN", {30, 40}, 24, Font::InterSemiBold, DUTCH.accent);
    p.text("KINGDOM OF THE NETHERLANDS  ·  IDENTITEITSKAART / IDENTITY CARD", {30, 64}, 14, Font::Inter,
           DUTCH.label);
    portrait(doc.image, {28, 96, 210, 270}, true);
    signature(doc.image, {40, 400, 190, 70}, seed_of(h, 2));
    // Prints one field as three lines: the Dutch label at y, the English one 17 pixels lower and
    // the value 30 below that. A field at 110 has its baselines at 110, 127 and 157, which leaves
    // 33 pixels before the next row at 190. The two labels take separate keys because a reader may
    // know only one of them, as with "Naam" and "Vervaldatum".
    auto stacked = [&](int x, int y, const char* nl, const char* nl_key, const char* en, const char* en_key,
                       const QString& value) {
        p.label(QString::fromUtf8(nl), nl_key, {x, y});
        p.label(QString::fromUtf8(en), en_key, {x, y + 17});
        p.value(value, {x, y + 17 + 30});
    };
    const int x = 268;
    stacked(x, 110, "Naam", "", "Surname", "surname", h.surname);
    stacked(x, 190, "Voornamen", "given_names", "Given names", "given_names", h.given_names);
    // The letter is printed twice, "F/F" for a woman, while the truth expects the single letter,
    // so the reader has to take the pair apart.
    stacked(x, 270, "Geslacht", "sex", "Sex", "sex", QString(h.sex) + "/" + h.sex);
    // Printed as a word in mixed case and expected in capitals in the truth below; the holder's
    // three-letter code is not used on this side.
    stacked(x + 120, 270, "Nationaliteit", "nationality", "Nationality", "nationality", "Nederlandse");
    stacked(x + 330, 270, "Geboortedatum", "birth_date", "Date of birth", "birth_date",
            bilingual(h.birth, true));
    stacked(x, 350, "Geboorteplaats", "place_of_birth", "Place of birth", "place_of_birth",
            h.place_of_birth.value(0));
    stacked(x + 250, 350, "Documentnummer", "document_number", "Document no.", "document_number", h.number);
    stacked(x, 430, "Vervaldatum", "", "Date of expiry", "expiry_date", bilingual(h.expiry, true));
    stacked(x + 250, 430, "Persoonsnummer", "", "Personal No.", "personal_number", h.personal_number);
    // The bilingual month form ("30 JAN/JAN 1990") is no date form the reader knows: no dates.
    doc.truth = FieldMap{{"surname", h.surname},
                         {"given_names", h.given_names},
                         {"sex", QString(h.sex)},
                         {"nationality", "NEDERLANDSE"},
                         {"place_of_birth", h.place_of_birth.value(0)},
                         {"document_number", h.number},
                         {"personal_number", h.personal_number}};
    return doc;
}

// One layout for the backs of three issuers: zone and zone truth are made the same way, then each
// branch prints its own fields and adds what only the print can give. An issuer that is neither
// ESP nor ITA is drawn as Dutch, so draw_document lets only the three through.
Document card_back(const Holder& h) {
    const bool spanish = h.issuer == "ESP", italian = h.issuer == "ITA";
    const Palette& pal = spanish ? SPANISH : italian ? ITALIAN : DUTCH;
    Document doc = blank(DocumentKind::CardBack, CARD, pal, seed_of(h, 3));
    // The document code fills two places, so a code of one letter brings its own filler.
    samples::MrzData z = zone_data(h, spanish ? "ID" : italian ? "C<" : "I<");
    // Spanish and Dutch zones carry the personal number as optional data. The Italian zone does
    // not; that card prints the fiscal code under a label without a key, so its truth has no
    // personal number. This must be settled before make_td1 builds the lines from z.
    if (spanish || h.issuer == "NLD")
        z.optional = h.personal_number;
    doc.zone = samples::make_td1(z);
    zone_truth(doc.truth, h);
    if (!z.optional.isEmpty())
        doc.truth.set("personal_number", h.personal_number);
    if (spanish) {
        Printer p(doc, pal, {16, 24, Font::Sans, Font::SansBold});
        p.field(36, 46, "DOMICILIO", "address", h.address);
        p.field(36, 196, "LUGAR DE NACIMIENTO", "place_of_birth", h.place_of_birth);
        p.field(36, 298, "HIJO/A DE", "parents", {h.parents});
        portrait(doc.image, {700, 34, 120, 156}, true);
        p.text("EQUIPO 280790L1L", {620, 240}, 13, Font::Sans, pal.label);
        // The address is printed as one line for each list entry but expected as a single value,
        // so two lines A and B become "A, B".
        doc.truth.set("address", h.address.join(", "));
        doc.truth.set("place_of_birth", h.place_of_birth.join(", "));
    } else if (italian) {
        Printer p(doc, pal, {15, 24, Font::Noto, Font::NotoBold});
        p.field(36, 50, "INDIRIZZO DI RESIDENZA / RESIDENCE", "address", h.address);
        p.field(36, 166, "CODICE FISCALE / FISCAL CODE", "", {h.personal_number});
        p.field(36, 236, "ESTREMI ATTO DI NASCITA", "", {"00012 1 A 1978"});
        chip(doc.image, {680, 60, 110, 84});
        doc.truth.set("address", h.address.join(", "));
    } else {
        Printer p(doc, pal, {15, 24, Font::Inter, Font::InterSemiBold});
        p.label("Lengte", "", {36, 50});
        p.label("Height", "", {36, 67});
        p.value("1,85 m", {36, 97});
        p.label("Datum van afgifte", "", {220, 50});
        p.label("Date of issue", "issue_date", {220, 67});
        // The label names the issue date, but the value is in the bilingual month form that
        // dutch_front explains, so the truth for this side has no issue_date.
        p.value(bilingual(h.issued, true), {220, 97});
        p.label("Uitgevende instantie", "", {36, 150});
        p.label("Authority", "", {36, 167});
        p.value("Burgemeester van Zwolle", {36, 197});
        portrait(doc.image, {700, 34, 110, 144}, true);
    }
    cv::line(doc.image, {24, 330}, {832, 330}, pal.label, 1, cv::LINE_AA);
    // The zone is centred: 47 pixels on each side of 762 make up the card's 856. It starts below
    // the rule at 330, which closes the printed part.
    print_zone(doc, {47, 382, 762, 132});
    return doc;
}

// ---- TD2 cards ----------------------------------------------------------------------------------

Document romanian_card(const Holder& h) {
    // The names, the nationality and the validity are printed under labels without a key, so for
    // this card they are expected from the zone. Sex, place of birth and address have labels with
    // keys, and the last two are found in print alone.
    Document doc = blank(DocumentKind::Td2Card, TD2_CARD, ROMANIAN, seed_of(h, 4));
    Printer p(doc, ROMANIAN, {17, 28, Font::Noto, Font::NotoBold});
    p.text("ROMÂNIA  ROUMANIE  ROMANIA", {36, 52}, 30, Font::NotoBold, ROMANIAN.accent);
    p.text("CARTE DE IDENTITATE / CARTE D'IDENTITÉ / IDENTITY CARD", {36, 82}, 17, Font::Noto,
           ROMANIAN.label);
    // Series and number are printed apart but make up one document number: "RX123456" is shown as
    // "SERIA RX  NR 123456". The truth expects the joined form that the zone holds.
    p.text("SERIA " + h.number.left(2) + "  NR " + h.number.mid(2), {700, 52}, 26, Font::NotoBold,
           {40, 40, 170});
    p.text("CNP " + h.personal_number, {330, 124}, 26, Font::NotoBold, ROMANIAN.value);
    portrait(doc.image, {36, 110, 250, 320}, false);
    const int x = 330;
    p.field(x, 168, "Nume/Nom/Last name", "", {h.surname});
    p.field(x, 232, "Prenume/Prénom/First name", "", {h.given_names});
    p.field(x, 296, "Cetățenie/Nationalité/Nationality", "", {"Română / ROU"});
    p.field(x + 420, 296, "Sex/Sexe/Sex", "sex", {QString(h.sex)});
    p.field(x, 360, "Loc naștere/Lieu de naissance/Place of birth", "place_of_birth", h.place_of_birth);
    p.field(x, 424, "Domiciliu/Adresse/Address", "address", h.address);
    p.field(x, 520, "Emisă de/Délivrée par/Issued by", "", {"S.P.C.E.P. Sector 2"});
    // The start date is cut to a two-digit year and the end date keeps four. Of "04.08.2021" the
    // first six characters and the last two give "04.08.21", so the whole value reads
    // "04.08.21-04.08.2031".
    p.field(x + 360, 520, "Valabilitate/Validité/Validity", "",
            {dmy(h.issued, ".").left(6) + dmy(h.issued, ".").right(2) + "-" + dmy(h.expiry, ".")});
    samples::MrzData z = zone_data(h, "ID");
    // The optional data of a TD2 zone has room for seven characters, so only the end of the number
    // goes in: 1234567890123 leaves 7890123. The truth claims no personal number, as the zone
    // holds just this part and the full one is printed without a keyed label.
    z.optional = h.personal_number.right(7);
    doc.zone = samples::make_td2(z);
    print_zone(doc, {67, 600, 915, 110});
    zone_truth(doc.truth, h);
    doc.truth.set("place_of_birth", h.place_of_birth.join(", "));
    doc.truth.set("address", h.address.join(", "));
    return doc;
}

// Issued by Spain to a foreign holder, so issuer and nationality differ here. The personal number
// and the address are set after the zone's fields because only the print carries them.
Document residence_permit(const Holder& h) {
    Document doc = blank(DocumentKind::Td2Card, TD2_CARD, PERMIT, seed_of(h, 4));
    Printer p(doc, PERMIT, {17, 28, Font::Sans, Font::SansBold});
    emblem(doc.image, {80, 64}, 40, PERMIT.accent);
    p.text("REINO DE ESPAÑA", {140, 56}, 30, Font::SansBold, PERMIT.accent);
    p.text("PERMISO DE RESIDENCIA", {560, 50}, 24, Font::SansBold, PERMIT.label);
    p.text("RESIDENCE PERMIT", {560, 80}, 20, Font::Sans, PERMIT.label);
    portrait(doc.image, {36, 130, 250, 320}, false);
    const int x = 330;
    p.field(x, 140, "APELLIDOS / SURNAME", "surname", {h.surname});
    p.field(x, 204, "NOMBRE / NAME", "given_names", {h.given_names});
    // The country name is fixed text, so this layout suits a Moroccan holder. The truth takes the
    // nationality from the zone instead, as the holder's three-letter code.
    p.field(x, 268, "NACIONALIDAD / NATIONALITY", "nationality", {"MARRUECOS"});
    p.field(x + 380, 268, "SEXO / SEX", "sex", {QString(h.sex)});
    p.field(x, 332, "FECHA DE NACIMIENTO / DATE OF BIRTH", "birth_date", {dmy(h.birth)});
    p.field(x + 380, 332, "NIE", "personal_number", {h.personal_number});
    p.field(x, 396, "DOMICILIO / ADDRESS", "address", h.address);
    p.field(x + 380, 140, "VÁLIDO HASTA / VALID UNTIL", "expiry_date", {dmy(h.expiry)});
    p.field(x, 524, "TIPO DE PERMISO / TYPE OF PERMIT", "", {"RESIDENCIA TEMPORAL Y TRABAJO"});
    signature(doc.image, {60, 470, 200, 70}, seed_of(h, 2));
    // The optional data stays empty, unlike on the Romanian card.
    doc.zone = samples::make_td2(zone_data(h, "IR"));
    print_zone(doc, {67, 600, 915, 110});
    zone_truth(doc.truth, h);
    doc.truth.set("personal_number", h.personal_number);
    doc.truth.set("address", h.address.join(", "));
    return doc;
}

// ---- Passport data pages ------------------------------------------------------------------------

Document passport(const Holder& h) {
    // Three page designs share the ground, portrait, signature and zone, and differ in their
    // wording and rows. Any issuer other than D and FRA gets the Spanish page; draw_document
    // rejects the issuers that have no design.
    const bool german = h.issuer == "D", french = h.issuer == "FRA";
    const Palette& pal = german ? PASSPORT_DE : french ? PASSPORT_FR : PASSPORT_ES;
    Document doc = blank(DocumentKind::PassportPage, PAGE, pal, seed_of(h, 5));
    Printer p(doc, pal,
              {16, 30, german ? Font::Inter : Font::Sans, german ? Font::InterSemiBold : Font::SansBold});
    portrait(doc.image, {50, 150, 300, 390}, false);
    signature(doc.image, {70, 580, 260, 80}, seed_of(h, 2));
    samples::MrzData z = zone_data(h, "P<");
    // Passports print the place of birth on one line.
    const QString place = h.place_of_birth.value(0);
    const int x = 400, x2 = 820;
    if (german) {
        p.text("REISEPASS / PASSPORT / PASSEPORT", {50, 60}, 30, Font::InterSemiBold, pal.accent);
        p.text("BUNDESREPUBLIK DEUTSCHLAND / FEDERAL REPUBLIC OF GERMANY", {50, 96}, 18, Font::Inter,
               pal.label);
        // Each label carries the letter that the back of the page explains.
        p.field(x, 160, "Typ/Type/Type", "", {"P"});
        p.field(x + 170, 160, "Kode/Code/Code", "", {"D"});
        p.field(x2, 160, "Pass-Nr./Passport No./Passeport N°", "", {h.number});
        p.field(x, 235, "Name/Surname/Nom (a)", "", {h.surname});
        p.field(x, 310, "Vornamen/Given names/Prénoms (b)", "given_names", {h.given_names});
        p.field(x, 385, "Geburtstag/Date of birth/Date de naissance (c)", "", {dmy(h.birth, ".")});
        p.field(x2 + 60, 385, "Geschlecht/Sex/Sexe (e)", "sex", {QString(h.sex)});
        p.field(x, 460, "Staatsangehörigkeit/Nationality/Nationalité (d)", "nationality", {"DEUTSCH"});
        p.field(x, 535, "Geburtsort/Place of birth/Lieu de naissance (f)", "place_of_birth", {place});
        p.field(x, 610, "Ausstellungsdatum/Date of issue/Date de délivrance (g)", "issue_date",
                {dmy(h.issued, ".")});
        p.field(x2 + 60, 610, "Behörde/Authority/Autorité (i)", "", {"STADT KÖLN"});
        p.field(x, 685, "Gültig bis/Date of expiry/Date d'expiration (h)", "expiry_date",
                {dmy(h.expiry, ".")});
    } else if (french) {
        p.text("RÉPUBLIQUE FRANÇAISE", {50, 60}, 30, Font::SansBold, pal.accent);
        p.text("PASSEPORT / PASSPORT", {600, 60}, 26, Font::Sans, pal.label);
        // Smaller values on more rows: the page also carries the holder's address.
        Printer q(doc, pal, {16, 26, Font::Sans, Font::SansBold});
        // Rows are 68 pixels apart where the other two designs use 75. The eighth row, the
        // address, thus starts at 150 + 7 * 68 = 626 and has about 100 pixels before the zone at
        // 730.
        const int row = 68, y = 150;
        q.field(x, y, "Type / Type", "", {"P"});
        q.field(x + 150, y, "Code du pays / Country code", "", {"FRA"});
        q.field(x2, y, "Passeport n° / Passport No.", "", {h.number});
        q.field(x, y + row, "Nom / Surname", "surname", {h.surname});
        // French passports separate given names by commas, so "ANNA MARIA" is printed "ANNA,
        // MARIA", while the truth keeps the zone's form without the comma. The temporary QString
        // is there because replace changes its object and the holder is const.
        q.field(x, y + 2 * row, "Prénoms / Given names", "given_names",
                {QString(h.given_names).replace(" ", ", ")});
        q.field(x, y + 3 * row, "Nationalité / Nationality", "nationality", {"Française"});
        q.field(x2, y + 3 * row, "Sexe / Sex", "sex", {QString(h.sex)});
        q.field(x, y + 4 * row, "Date de naissance / Date of birth", "birth_date", {dmy(h.birth)});
        q.field(x2, y + 4 * row, "Lieu de naissance / Place of birth", "place_of_birth", {place});
        q.field(x, y + 5 * row, "Date de délivrance / Date of issue", "issue_date", {dmy(h.issued)});
        q.field(x2, y + 5 * row, "Date d'expiration / Date of expiry", "expiry_date", {dmy(h.expiry)});
        q.field(x, y + 6 * row, "Autorité / Authority", "", {"Préfecture du Rhône"});
        q.field(x2, y + 6 * row, "Taille / Height", "", {"1,78 m"});
        q.field(x, y + 7 * row, "Domicile / Residence", "address", h.address);
        doc.truth.set("address", h.address.join(", "));
    } else {
        p.text("UNIÓN EUROPEA / EUROPEAN UNION", {50, 46}, 18, Font::Sans, pal.label);
        p.text("ESPAÑA", {50, 88}, 40, Font::SansBold, pal.accent);
        p.text("PASAPORTE / PASSPORT / PASSEPORT", {600, 84}, 26, Font::Sans, pal.label);
        p.field(x, 160, "TIPO / TYPE / TYPE", "", {"P"});
        p.field(x + 190, 160, "CÓDIGO / CODE / CODE", "", {"ESP"});
        p.field(x2, 160, "Nº PASAPORTE / PASSPORT No. / PASSEPORT No.", "", {h.number});
        p.field(x, 235, "APELLIDOS / SURNAME / NOM", "surname", {h.surname});
        p.field(x, 310, "NOMBRE / GIVEN NAMES / PRÉNOMS", "given_names", {h.given_names});
        p.field(x, 385, "NACIONALIDAD / NATIONALITY / NATIONALITÉ", "nationality", {"ESPAÑOLA"});
        p.field(x2 + 60, 385, "DNI", "personal_number", {h.personal_number});
        p.field(x, 460, "FECHA DE NACIMIENTO / DATE OF BIRTH / DATE DE NAISSANCE", "birth_date",
                {dmy(h.birth)});
        p.field(x2 + 160, 460, "SEXO / SEX / SEXE", "sex", {QString(h.sex)});
        p.field(x, 535, "LUGAR DE NACIMIENTO / PLACE OF BIRTH / LIEU DE NAISSANCE", "place_of_birth",
                {place});
        p.field(x, 610, "FECHA DE EXPEDICIÓN / DATE OF ISSUE / DATE DE DÉLIVRANCE", "issue_date",
                {dmy(h.issued)});
        p.field(x, 685, "FECHA DE CADUCIDAD / DATE OF EXPIRY / DATE D'EXPIRATION", "expiry_date",
                {dmy(h.expiry)});
        // Only the Spanish zone carries the personal number; the test of z.optional further down
        // relies on this to decide whether the truth includes it.
        z.optional = h.personal_number;
    }
    doc.zone = samples::make_td3(z);
    // Centred like the card's zone: 66 pixels on either side of 1118 make up the page's 1250.
    print_zone(doc, {66, 730, 1118, 120});
    // The truth is put together anew, starting from the zone and adding the place of birth and the
    // issue date, which a passport zone does not hold. All three designs print these two.
    FieldMap zone;
    zone_truth(zone, h);
    if (!z.optional.isEmpty())
        zone.set("personal_number", h.personal_number);
    zone.set("place_of_birth", place);
    zone.set("issue_date", iso(h.issued));
    // Fields that a design recorded while printing go in last, after the zone's. The French
    // address is the one such field here.
    for (const auto& [k, v] : doc.truth)
        zone.set(k, v);
    doc.truth = zone;
    return doc;
}

// ---- Visas --------------------------------------------------------------------------------------

Document visa(const Holder& h, bool mrv_a) {
    const bool french = h.issuer == "FRA";
    // The sticker is drawn on a larger page that leaves 25 pixels at each side and 40 above and
    // below. An MRV-A sticker of 1200 x 800 thus fills a page of 1250 x 880, and an MRV-B sticker
    // of 1050 x 740 one of 1100 x 820.
    const cv::Size sticker = mrv_a ? cv::Size{1200, 800} : cv::Size{1050, 740};
    // The sticker sits on a passport visa page, a little smaller than the page.
    Document doc = blank(mrv_a ? DocumentKind::VisaA : DocumentKind::VisaB, sticker + cv::Size{50, 80},
                         PASSPORT_ES, seed_of(h, 6));
    const cv::Rect area({25, 40}, sticker);
    // The copy lands in the page because the target is a view of exactly the sticker's size and
    // type. With another size copyTo would allocate a new matrix for the temporary view and leave
    // the page as it was. Page and sticker have their own seeds.
    security_ground(sticker, VISA, seed_of(h, 7)).copyTo(doc.image(area));
    cv::rectangle(doc.image, area, VISA.label, 1, cv::LINE_AA);
    Printer p(doc, VISA, {15, 26, Font::Sans, Font::SansBold});
    const int x = area.x + 300, y = area.y;
    // The smaller sticker has tighter rows. Its seventh starts 50 + 6 * 60 = 410 pixels below the
    // top edge and the larger one's at 446, both clear of the zone, which starts at 590 and 650.
    const int step = mrv_a ? 66 : 60;
    portrait(doc.image, {area.x + 30, y + 110, 230, 300}, false);
    p.text(french ? "VISA" : "VISADO", {area.x + 30, y + 60}, 36, Font::SansBold, VISA.accent);
    if (french) {
        p.field(x, y + 50, "VALABLE POUR / VALID FOR", "", {"ETATS SCHENGEN"});
        p.field(x, y + 50 + step, "DU / FROM", "", {dmy(h.issued, "-")});
        p.field(x + 240, y + 50 + step, "AU / UNTIL", "", {dmy(h.expiry, "-")});
        p.field(x, y + 50 + 2 * step, "TYPE DE VISA / TYPE OF VISA", "", {"C"});
        // "NOMBRE" (number, in French) is the Spanish label of the given names.
        p.field(x + 300, y + 50 + 2 * step, "NOMBRE D'ENTRÉES / NUMBER OF ENTRIES", "given_names", {"MULT"});
        p.field(x, y + 50 + 3 * step, "DURÉE DE SÉJOUR / DURATION OF STAY", "", {"90 JOURS"});
        p.field(x, y + 50 + 4 * step, "DÉLIVRÉ À / ISSUED IN", "", {"ISTANBUL"});
        p.field(x + 300, y + 50 + 4 * step, "LE / ON", "", {dmy(h.issued, "-")});
        // h.number is the number of the visa itself and goes into the zone, so the passport's
        // number is taken from personal_number. The truth does not list it.
        p.field(x, y + 50 + 5 * step, "NUMÉRO DU PASSEPORT / NUMBER OF PASSPORT", "", {h.personal_number});
        // Both names stand on one line under the surname's label, "ERIKSSON, ANNA MARIA". The
        // truth has them apart, as the zone gives them.
        p.field(x, y + 50 + 6 * step, "NOM, PRÉNOM / SURNAME, NAME", "surname",
                {h.surname + ", " + h.given_names});
    } else {
        p.field(x, y + 50, "VÁLIDO PARA / VALID FOR", "", {"ESTADOS SCHENGEN"});
        p.field(x, y + 50 + step, "DEL / FROM", "", {dmy(h.issued, "-")});
        p.field(x + 240, y + 50 + step, "HASTA / UNTIL", "", {dmy(h.expiry, "-")});
        p.field(x, y + 50 + 2 * step, "TIPO DE VISADO / TYPE OF VISA", "", {"C"});
        p.field(x + 300, y + 50 + 2 * step, "NÚMERO DE ENTRADAS / NUMBER OF ENTRIES", "", {"MULT"});
        p.field(x, y + 50 + 3 * step, "DURACIÓN DE LA ESTANCIA / DURATION OF STAY", "", {"30 DÍAS"});
        p.field(x, y + 50 + 4 * step, "EXPEDIDO EN / ISSUED IN", "", {"BOGOTÁ"});
        p.field(x + 300, y + 50 + 4 * step, "EL / ON", "", {dmy(h.issued, "-")});
        p.field(x, y + 50 + 5 * step, "NÚMERO DE PASAPORTE / NUMBER OF PASSPORT", "", {h.personal_number});
        p.field(x, y + 50 + 6 * step, "APELLIDOS, NOMBRE / SURNAME, NAME", "surname",
                {h.surname + ", " + h.given_names});
    }
    doc.zone = mrv_a ? samples::make_mrv_a(zone_data(h, "VC")) : samples::make_mrv_b(zone_data(h, "VC"));
    const int zone_width = mrv_a ? 1118 : 915;
    // Centres the zone on the sticker and ends it 30 pixels above the lower edge. For MRV-A the
    // margin is (1200 - 1118) / 2 = 41, so the zone starts at x 66; for MRV-B it is 67, rounded
    // down, which gives 92.
    print_zone(doc, {area.x + (sticker.width - zone_width) / 2, area.br().y - 150, zone_width, 120});
    zone_truth(doc.truth, h);
    return doc;
}

// ---- Barcode documents --------------------------------------------------------------------------

QString aamva_date(const QDate& date, bool canada) {
    // The order of the date parts depends on the country: 15 March 1985 is 19850315 on a Canadian
    // licence and 03151985 on one from the United States.
    return date.toString(canada ? QStringLiteral("yyyyMMdd") : QStringLiteral("MMddyyyy"));
}

// The payload of a licence: compliance indicator and separators, the header with the first element
// glued behind the subfile type, then one element per line.
QString aamva_payload(const Holder& h) {
    const bool canada = h.issuer == "CAN";
    // Only QC and TX have a number of their own here; every other region shares the last one.
    const char* iin = h.region == "QC" ? "604428" : h.region == "TX" ? "636015" : "636014";
    QString s = QStringLiteral("@\n\x1e\rANSI ") + QString::fromLatin1(iin) +
                QStringLiteral("090002DL00410278ZC03190024DLDAQ") + h.number + "\n";
    // Writes one element as its three-letter identifier, the value and a line feed. The line feed
    // is what ends an element, so a holder's value must not contain one.
    auto el = [&](const char* id, const QString& v) { s += QString::fromLatin1(id) + v + "\n"; };
    el("DCS", h.surname);
    el("DAC", h.given_names);
    // A missing middle name is written out as NONE instead of being left empty. aamva_back then
    // leaves middle_name out of the truth, so a reader is expected to drop the word and not report
    // it as a name.
    el("DAD", h.middle_name.isEmpty() ? QStringLiteral("NONE") : h.middle_name);
    el("DBD", aamva_date(h.issued, canada));
    el("DBB", aamva_date(h.birth, canada));
    el("DBA", aamva_date(h.expiry, canada));
    // M becomes 1 and any other letter becomes 2, while the truth expects the holder's own letter.
    // Holders drawn with this layout therefore need M or F.
    el("DBC", h.sex == u'M' ? "1" : "2");
    el("DAY", "BRO");
    el("DAU", "069 IN");
    el("DAG", h.address.value(0));
    el("DAI", h.city);
    el("DAJ", h.region);
    // The two trailing blanks are padding. The truth has the postal code without them, so the
    // reader must trim the value.
    el("DAK", h.postal_code + "  ");
    el("DCF", "83D9BN217QO983B1");
    el("DCG", h.nationality);
    // The last element ends in the carriage return that closes the subfile, so it is appended
    // directly; el would put a line feed there.
    s += "DDEN\r";
    return s;
}

Document aamva_back(const Holder& h) {
    const bool canada = h.issuer == "CAN";
    Document doc = blank(DocumentKind::AamvaBack, CARD, LICENCE, seed_of(h, 8));
    Printer p(doc, LICENCE, {14, 18, Font::Inter, Font::InterSemiBold});
    doc.payload = aamva_payload(h);
    // The payload is stored first and the symbol drawn from the stored string, so the two cannot
    // differ. The area kept is the one paste_code returns, not the box it was offered.
    doc.payload_area = paste_code(doc.image, fixtures::draw_pdf417(doc.payload, 1), {36, 110, 784, 250});
    if (canada) {
        p.text("CE PERMIS DEMEURE LA PROPRIÉTÉ DE LA SAAQ / THIS LICENCE REMAINS THE PROPERTY OF THE SAAQ",
               {36, 50}, 13, Font::Inter, LICENCE.label);
        p.text("CONDITIONS: X", {36, 400}, 18, Font::InterSemiBold, LICENCE.value);
    } else {
        p.text("THIS CARD IS THE PROPERTY OF THE STATE. IF FOUND, RETURN TO ANY DMV OFFICE.", {36, 50}, 14,
               Font::Inter, LICENCE.label);
        p.text("ENDORSEMENTS: NONE", {36, 400}, 18, Font::InterSemiBold, LICENCE.value);
        p.text("RESTRICTIONS: CORR LENS", {330, 400}, 18, Font::InterSemiBold, LICENCE.value);
    }
    // A linear code of the licence number under it, as many licences carry.
    const cv::Mat linear = fixtures::draw_barcode(ZXing::BarcodeFormat::Code128, h.number, 1, 8);
    cv::Mat bars;
    // The width grows by a whole factor and without interpolation, so every bar keeps its
    // proportion and hard edges. A code 113 pixels wide is scaled by 340 / 113 = 3 to 339, and one
    // wider than 340 keeps its width because the factor never falls below 1. The height may
    // stretch freely, since a linear code carries nothing in that direction.
    cv::resize(linear, bars, {linear.cols * std::max(1, 340 / linear.cols), 64}, 0, 0, cv::INTER_NEAREST);
    bars.copyTo(doc.image(cv::Rect({36, 432}, bars.size())));
    // Printed in the same order of parts as in the payload, so a Canadian card shows the year
    // first here too.
    const QString when = aamva_date(h.issued, canada);
    p.text("ISS " + when + "  DD 83D9BN217QO983B1", {430, 480}, 15, Font::Inter, LICENCE.label);
    // Everything expected here comes from the payload, so the address is its first line alone:
    // city, region and postal code have elements of their own. The payload's single country
    // element, written from h.nationality, stands behind both the nationality and the issuing
    // country.
    doc.truth = FieldMap{{"surname", h.surname},
                         {"given_names", h.given_names},
                         {"document_number", h.number},
                         {"birth_date", iso(h.birth)},
                         {"expiry_date", iso(h.expiry)},
                         {"issue_date", iso(h.issued)},
                         {"sex", QString(h.sex)},
                         {"address", h.address.value(0)},
                         {"city", h.city},
                         {"state", h.region},
                         {"postal_code", h.postal_code},
                         {"nationality", h.nationality},
                         {"issuing_country", h.nationality}};
    if (!h.middle_name.isEmpty())
        doc.truth.set("middle_name", h.middle_name);
    return doc;
}

// Front of the newer Argentine card, with its code along the lower edge. Most fields appear both
// in print and in the payload, but in different forms, such as the dotted number and the bilingual
// dates.
Document dni_front(const Holder& h) {
    Document doc = blank(DocumentKind::DniFront, CARD, ARGENTINE, seed_of(h, 9));
    Printer p(doc, ARGENTINE, {13, 22, Font::Noto, Font::NotoBold});
    p.text("REPÚBLICA ARGENTINA - MERCOSUR", {30, 40}, 24, Font::NotoBold, ARGENTINE.accent);
    p.text("REGISTRO NACIONAL DE LAS PERSONAS", {30, 64}, 15, Font::Noto, ARGENTINE.label);
    portrait(doc.image, {28, 92, 190, 250}, true);
    const int x = 240;
    p.field(x, 104, "Apellido / Surname", "surname", {h.surname});
    p.field(x, 160, "Nombre / Name", "given_names", {h.given_names});
    p.field(x, 216, "Sexo / Sex", "sex", {QString(h.sex)});
    p.field(x + 110, 216, "Nacionalidad / Nationality", "nationality", {"ARGENTINA"});
    p.field(x + 340, 216, "Ejemplar", "", {h.copy});
    p.field(x, 272, "Fecha de nacimiento / Date of birth", "birth_date", {bilingual(h.birth, false)});
    p.field(x, 328, "Fecha de emisión / Date of issue", "issue_date", {bilingual(h.issued, false)});
    p.field(x + 300, 328, "Fecha de vencimiento / Date of expiry", "expiry_date",
            {bilingual(h.expiry, false)});
    // Groups an eight-digit number the Argentine way: 12345678 becomes "12.345.678". The payload
    // and the truth keep the bare digits.
    p.field(x, 384, "Documento / Document", "",
            {h.number.left(2) + "." + h.number.mid(2, 3) + "." + h.number.mid(5)});
    p.field(x + 300, 384, "Trámite Nº / Of. ident.", "", {h.procedure});
    signature(doc.image, {40, 360, 160, 60}, seed_of(h, 2));
    // Fields are told apart only by their position between the "@" signs, so their order must stay
    // as it is and no value may contain that sign. The dates take slashes, 15/03/1985, unlike the
    // printed ones.
    doc.payload = h.procedure + "@" + h.surname + "@" + h.given_names + "@" + h.sex + "@" + h.number + "@" +
                  h.copy + "@" + dmy(h.birth, "/") + "@" + dmy(h.issued, "/") + "@239";
    doc.payload_area =
        paste_code(doc.image, fixtures::draw_pdf417(doc.payload, 1), {36, 428, 600, 100}, true);
    // Its dates are printed in the bilingual month form no date reader knows; the payload gives
    // birth and issue, and the expiry only stands in print.
    doc.truth =
        FieldMap{{"surname", h.surname},        {"given_names", h.given_names}, {"sex", QString(h.sex)},
                 {"document_number", h.number}, {"birth_date", iso(h.birth)},   {"issue_date", iso(h.issued)},
                 {"issuing_country", "ARG"},    {"nationality", "ARGENTINA"}};
    return doc;
}

// Back of the older Argentine card, which has its own payload order. The address and the place of
// birth are not in the payload and are expected from the two printed lines; the CUIL is printed
// but has no key and is not expected at all.
Document dni_old_back(const Holder& h) {
    Document doc = blank(DocumentKind::DniOldBack, CARD, ARGENTINE, seed_of(h, 10));
    Printer p(doc, ARGENTINE, {14, 21, Font::Sans, Font::SansBold});
    p.inline_field(30, 48, "DOMICILIO:", "address", h.address.value(0));
    p.inline_field(30, 84, "LUGAR DE NACIMIENTO:", "place_of_birth", h.place_of_birth.value(0));
    p.inline_field(30, 120, "CUIL:", "", h.personal_number);
    p.inline_field(30, 156, "FECHA DE EMISIÓN:", "issue_date", dmy(h.issued, "/"));
    // Opens with "@", so the first field is empty and the number comes second, padded with four
    // blanks that the truth does not have. Here the birth date stands before the sex, where
    // dni_front puts the sex before the number.
    doc.payload = "@" + h.number + "    @A@1@" + h.surname + "@" + h.given_names + "@ARGENTINA@" +
                  dmy(h.birth, "/") + "@" + h.sex + "@" + dmy(h.issued, "/") + "@" + h.procedure +
                  "@7999 @@@@@";
    doc.payload_area = paste_code(doc.image, fixtures::draw_pdf417(doc.payload, 1), {30, 190, 796, 220});
    signature(doc.image, {560, 440, 220, 60}, seed_of(h, 2));
    p.text("MINISTRO DEL INTERIOR", {560, 520}, 13, Font::Sans, ARGENTINE.label);
    doc.truth = FieldMap{{"surname", h.surname},          {"given_names", h.given_names},
                         {"sex", QString(h.sex)},         {"document_number", h.number},
                         {"birth_date", iso(h.birth)},    {"issue_date", iso(h.issued)},
                         {"nationality", "ARGENTINA"},    {"issuing_country", "ARG"},
                         {"address", h.address.value(0)}, {"place_of_birth", h.place_of_birth.value(0)}};
    return doc;
}

// A paper card printed by a police office: each label with its value on the same line.
Document certificate(const Holder& h) {
    const Palette green{{214, 236, 222}, {226, 240, 232}, {196, 222, 204},
                        {90, 100, 80},   {26, 28, 26},    {60, 110, 40}};
    Document doc = blank(DocumentKind::Certificate, CARD, green, seed_of(h, 12));
    Printer p(doc, green, {15, 21, Font::Sans, Font::SansBold});
    emblem(doc.image, {56, 56}, 32, green.accent);
    p.text("MINISTERIO DEL INTERIOR", {104, 46}, 18, Font::SansBold, green.accent);
    p.text("DIRECCIÓN GENERAL DE LA POLICÍA", {104, 70}, 15, Font::Sans, green.label);
    p.text("CERTIFICADO DE REGISTRO DE CIUDADANO DE LA UNIÓN", {30, 124}, 22, Font::SansBold, green.value);
    const int x = 30, step = 40;
    // The baseline of the current row. Each later call advances it within its own argument, so the
    // order of the calls is the order on the paper, and a row added in between moves all the rows
    // below it. The last one lands at 490 on a card 540 pixels high.
    int y = 180;
    p.inline_field(x, y, "APELLIDOS:", "surname", h.surname);
    p.inline_field(x, y += step, "NOMBRE:", "given_names", h.given_names);
    // Fixed text, as on the residence permit, but without a zone to give the code. The truth
    // expects the printed word, so the layout suits an Italian holder.
    p.inline_field(x, y += step, "NACIONALIDAD:", "nationality", "ITALIA");
    p.inline_field(x, y += step, "FECHA DE NACIMIENTO:", "birth_date", dmy(h.birth, "/"));
    p.inline_field(x, y += step, "LUGAR DE NACIMIENTO:", "place_of_birth", h.place_of_birth.value(0));
    p.inline_field(x, y += step, "DOMICILIO:", "address", h.address.value(0));
    // The second line of the address starts under the first line's value.
    const int indent = text_extent("DOMICILIO: ", {0, 0}, 21, Font::SansBold).width;
    // The indent was measured with height 21 and SansBold, the value style given to the Printer
    // above; the two must change together or this line no longer starts under the value. A holder
    // with one address line gets an empty string here.
    p.value(h.address.value(1), {x + indent, y += 30});
    p.inline_field(x, y += step, "NIE:", "personal_number", h.personal_number);
    p.inline_field(x, y += step, "FECHA DE EXPEDICIÓN:", "issue_date", dmy(h.issued, "/"));
    signature(doc.image, {600, 420, 200, 70}, seed_of(h, 2));
    // The paper has no expiry date, so dates_found lists two dates where the card fronts list
    // three.
    doc.truth = FieldMap{{"surname", h.surname},
                         {"given_names", h.given_names},
                         {"nationality", "ITALIA"},
                         {"birth_date", iso(h.birth)},
                         {"place_of_birth", h.place_of_birth.value(0)},
                         {"address", h.address.join(", ")},
                         {"personal_number", h.personal_number},
                         {"issue_date", iso(h.issued)},
                         {"dates_found", found(h.birth) + ", " + found(h.issued)}};
    return doc;
}

// Since this never returns, draw_document can end in a call to it without returning a value on
// that path.
[[noreturn]] void no_layout(DocumentKind kind, const Holder& h) {
    throw std::invalid_argument("no " + kind_name(kind) + " layout for issuer " + h.issuer.toStdString());
}

} // namespace

// Gives the name of the format and not of the kind, so different kinds can share one: a card front
// and a certificate are both "printed card", and the two Argentine sides are both "DNI AR". A name
// therefore cannot be turned back into a kind.
std::string kind_name(DocumentKind kind) {
    switch (kind) {
    case DocumentKind::CardFront:
    case DocumentKind::Certificate:
        return "printed card";
    case DocumentKind::CardBack:
        return "TD1";
    case DocumentKind::Td2Card:
        return "TD2";
    case DocumentKind::PassportPage:
        return "TD3";
    case DocumentKind::VisaA:
        return "MRV-A";
    case DocumentKind::VisaB:
        return "MRV-B";
    case DocumentKind::AamvaBack:
        return "AAMVA";
    case DocumentKind::DniFront:
    case DocumentKind::DniOldBack:
        return "DNI AR";
    }
    // Reached only by a value outside the cases above. The switch has no default, which lets a
    // compiler warn when a new enumerator is not handled.
    return "?";
}

// Each case returns the layout for an issuer it knows or breaks out to the throw at the end, so an
// unsupported pair is an error and never an empty document. Issuers are compared in the form the
// zone writes them, hence the single letter D for Germany. A new layout needs its issuer added
// here.
Document draw_document(DocumentKind kind, const Holder& h) {
    const QString& c = h.issuer;
    switch (kind) {
    case DocumentKind::CardFront:
        if (c == "ESP")
            return spanish_front(h);
        if (c == "ITA")
            return italian_front(h);
        if (c == "NLD")
            return dutch_front(h);
        break;
    case DocumentKind::CardBack:
        if (c == "ESP" || c == "ITA" || c == "NLD")
            return card_back(h);
        break;
    case DocumentKind::Td2Card:
        if (c == "ROU")
            return romanian_card(h);
        if (c == "ESP")
            return residence_permit(h);
        break;
    case DocumentKind::PassportPage:
        if (c == "ESP" || c == "D" || c == "FRA")
            return passport(h);
        break;
    case DocumentKind::VisaA:
    case DocumentKind::VisaB:
        if (c == "ESP" || c == "FRA")
            return visa(h, kind == DocumentKind::VisaA);
        break;
    case DocumentKind::AamvaBack:
        if (c == "USA" || c == "CAN")
            return aamva_back(h);
        break;
    case DocumentKind::DniFront:
        if (c == "ARG")
            return dni_front(h);
        break;
    case DocumentKind::DniOldBack:
        if (c == "ARG")
            return dni_old_back(h);
        break;
    case DocumentKind::Certificate:
        if (c == "ESP")
            return certificate(h);
        break;
    }
    no_layout(kind, h);
}

// Uses a Document only as something for the Printer to draw on. The picture alone is returned, so
// the texts recorded along the way are dropped and the page has no truth of its own.
cv::Mat passport_facing_page(const Holder& h) {
    Document doc = blank(DocumentKind::PassportPage, PAGE, PASSPORT_ES, seed_of(h, 11));
    Printer p(doc, PASSPORT_ES, {16, 26, Font::Serif, Font::SerifBold});
    p.text("VISADOS / VISAS", {480, 70}, 30, Font::Serif, PASSPORT_ES.label);
    p.text("OBSERVACIONES / OBSERVATIONS", {60, 760}, 18, Font::Serif, PASSPORT_ES.label);
    p.text("EL TITULAR DE ESTE PASAPORTE ES NACIONAL ESPAÑOL", {60, 800}, 18, Font::Serif, PASSPORT_ES.label);
    // Entry stamps, slightly turned as a hand stamps them.
    const struct {
        cv::Point centre;
        const char* text;
        double angle;
        cv::Scalar ink;
    } stamps[] = {{{300, 300}, "ENTRADA 12 MAR 2023", -12, {140, 60, 40}},
                  {{880, 420}, "SALIDA 28 MAR 2023", 9, {60, 60, 150}}};
    for (const auto& s : stamps) {
        // Each stamp is drawn upright on a white canvas of its own and turned afterwards. White is
        // the neutral colour for the multiplication further down, so only the ink will mark the
        // page.
        cv::Mat stamp(200, 380, CV_8UC3, cv::Scalar::all(255));
        cv::rectangle(stamp, {6, 6, 368, 188}, s.ink, 4, cv::LINE_AA);
        draw_text(stamp, "MADRID-BARAJAS", {30, 70}, 30, Font::SansBold, s.ink);
        draw_text(stamp, s.text, {30, 130}, 30, Font::SansBold, s.ink);
        // OpenCV turns counter-clockwise for a positive angle, so -12 leans the entry stamp
        // clockwise and 9 leans the exit stamp the other way. The centre is the middle of the 380
        // x 200 canvas, which lets the same offset place the stamp on the page.
        const cv::Mat turn = cv::getRotationMatrix2D({190, 100}, s.angle, 1.0);
        cv::Mat turned, mask;
        // The border must be white too. The corners that the turn uncovers would otherwise be
        // black and blot out the page under them.
        cv::warpAffine(stamp, turned, turn, stamp.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar::all(255));
        // Ink multiplies onto the page.
        cv::Mat region = doc.image(cv::Rect(s.centre - cv::Point(190, 100), stamp.size()));
        cv::Mat f1, f2;
        // Scaling both pictures to the range 0 to 1 keeps the product in that range.
        region.convertTo(f1, CV_32F, 1 / 255.0);
        turned.convertTo(f2, CV_32F, 1 / 255.0);
        // A page value of 200 under white stays 200, and under ink of 60 it drops to 200 * 60 /
        // 255, about 47, so the pattern still shows through the stamp. The result goes straight
        // into the page, because region is a view of it with the same size and type.
        cv::Mat(f1.mul(f2) * 255).convertTo(region, CV_8U);
    }
    return doc.image;
}

// Builds the result that a scan with faultless text recognition would give, from the recorded
// strings and boxes alone. Where a reading of the picture differs from this one, the difference
// comes from the image side and not from the field readers.
scanner::ScanResult reading_of_text(const Document& doc) {
    scanner::ScanResult r;
    // Documents without a zone leave r.mrz empty, and the fallback at the end depends on that.
    if (!doc.zone.isEmpty())
        r.mrz = mrz::parse_mrz(doc.zone);
    if (!doc.payload.isEmpty()) {
        // The licence format is tried first and the Argentine one only if it does not match. The
        // barcode is reported even when neither does, then with its text and no fields.
        std::optional<FieldMap> parsed = barcodes::parse_aamva(doc.payload);
        if (!parsed)
            parsed = barcodes::parse_argentina_dni(doc.payload);
        r.barcodes.push_back({QStringLiteral("PDF417"), doc.payload, parsed});
    }
    std::vector<TextBox> boxes;
    // Each box gets full confidence and its left, top, right and bottom edges, in that order. The
    // keys given to the Printer are not passed on, so the reader has to recognise the labels by
    // their wording.
    for (const PrintedText& t : doc.texts)
        boxes.push_back(
            {t.text, 1.0, double(t.rect.x), double(t.rect.y), double(t.rect.br().x), double(t.rect.br().y)});
    r.visual = visual::extract_visual_fields(boxes);
    for (const auto& row : scanner::_rows(boxes, QStringLiteral(" ")))
        r.text_lines << row.first;
    // The plain text search is used only when no zone could be parsed, so documents with a
    // readable zone get no extra fields. It needs the rows collected just before, so it has to
    // come after them. The layouts that expect dates_found all lack a zone.
    if (!r.mrz)
        r.extra = scanner::_visual_zone_fields(r.text_lines);
    return r;
}

} // namespace docuvio::testing
