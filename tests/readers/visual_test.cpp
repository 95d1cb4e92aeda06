/*
 * Checks how fields are read off the printed side of a document, given the OCR's text boxes and
 * their coordinates. The tests go from the small steps to the whole: folding a text to its normal
 * form, finding a label and the value behind it, then choosing the boxes beside or below a label
 * that hold its value. Tables of whole layouts pin the geometry and the wording together, and
 * large or malformed inputs check that the search still finishes. The last tests cover how lines
 * are cleaned for each kind of field, and which lines count as machine-readable and are passed
 * over.
 */
#include "docuvio/readers/dates.h"
#include "docuvio/readers/visual_detail.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>

namespace docuvio::visual {
namespace {

// A field map for failure messages, as key="value" pairs in their order.
std::string show(const FieldMap& m) {
    std::string out = "{";
    for (const auto& [key, value] : m)
        out += " " + key.toStdString() + "=\"" + value.text().toStdString() + "\"";
    return out + " }";
}

// What survives folding but is no ASCII letter, digit, blank or "/" is dropped, not replaced:
// "Łódź" loses its Ł and gives "ODZ". The "/" has to stay because it joins the translations of a
// label, while a colon goes. Runs of white space and record separators become one blank, and none
// is left at the ends.
TEST(VisualNorm, FoldsCaseMarksAndPunctuation) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Dirección:", "DIRECCION"},
        {"Apellidos / Surname", "APELLIDOS / SURNAME"},
        {"Straße", "STRASSE"},
        {"Nº DE SOPORTE", "N DE SOPORTE"}, // º decomposes to a lower-case o, which is dropped
        {"Łódź", "ODZ"},                   // Ł has no decomposition
        {"Gültig bis", "GULTIG BIS"},
        {"Staatsangehörigkeit", "STAATSANGEHORIGKEIT"},
        {"\xef\xac\x81n", "FIN"},   // ligature fi
        {"ＤＮＩ　１２", "DNI 12"}, // full-width letters, digits and space
        {"  a\t\tb\n\x1e"
         "c  ",
         "A B C"},
        {"N\xd9\xa3 5", "N 5"}, // an Arabic-Indic digit is not an ASCII digit
        {"¡¿!.,;-", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(norm(u8(c.in)), u8(c.out)) << c.in;
}

// A text is matched against the labels longest first, so the table must not hold one label twice,
// nor a label that another one extends by a blank or "/" under another field: the longer label would
// change the key of a text the shorter one already matches.
TEST(VisualLabels, UniqueAndExtendedOnlyWithinTheirField) {
    for (const LabelEntry& a : ALL_LABELS)
        for (const LabelEntry& b : ALL_LABELS) {
            // Entries are told apart by address, not by text, so a label entered twice still
            // reaches the check below.
            if (&a == &b)
                continue;
            EXPECT_NE(a.label, b.label);
            // The size test comes first because it keeps the index a.label.size() inside b.label.
            // "NOM DE FAMILLE" extends "NOM" through the blank after it, while "NOMBRE" does not,
            // as its next character is B; so "NOM" and "NOMBRE" may belong to different fields.
            const bool extends = b.label.size() > a.label.size() && b.label.starts_with(a.label) &&
                                 (b.label[a.label.size()] == ' ' || b.label[a.label.size()] == '/');
            EXPECT_TRUE(!extends || a.key == b.key) << b.label << " extends " << a.label;
        }
}

// The value is what remains of the original text, not of its normal form, so "C/ Mayor 5" keeps
// its case. Further labels of the same field are taken off the front as well: "Domicilio
// Residencia Los Pinos" gives "Los Pinos", and "SEXO/SEX/SEXE M" gives "M". Only the ends are
// trimmed, so the "/" in "Juan / Maria" stays.
TEST(VisualMatchLabel, LongestLabelAndInlineValue) {
    // Rows come in pairs that hold a tolerance and its limit. "Piace of birth" has one wrong
    // letter in a label of 12 and is read; "NOMBRA JUAN" also has one wrong letter, but its label
    // is too short for that. "Nationalit" is read because the text ends there; "Nationalit
    // FRANÇAISE" is not, as a clipped label must be the last thing in the text. "Place otbirth
    // LYON" has both a lost blank and a wrong letter. Loosening one rule should therefore break
    // the row beside it.
    struct Case {
        const char* in;
        const char* key; // nullptr: no label
        const char* value;
    } cases[] = {
        {"APELLIDOS: GARCIA LOPEZ", "surname", "GARCIA LOPEZ"},
        {"Apellidos / Surname", "surname", ""},
        {"APELLIDOS / SURNAME: GARCIA", "surname", "GARCIA"},
        {"Dirección: C/ Mayor 5", "address", "C/ Mayor 5"},
        {"Nombre/Name JUAN", "given_names", "Name JUAN"},
        {"DNI NUM 12345678Z", "personal_number", "12345678Z"},
        {"NOM DE FAMILLE DUPONT", "surname", "DUPONT"},
        {"NOM DUPONT", "surname", "DUPONT"},
        {"NOMBRES JUAN", "given_names", "JUAN"},
        {"SEXO/SEX/SEXE M", "sex", "M"},
        {"Domicilio Residencia Los Pinos", "address", "Los Pinos"},
        {"Hijo/a de: Juan / Maria", "parents", "Juan / Maria"},
        {"Nacionalidad", "nationality", ""},
        {"  Lugar de nacimiento - Sevilla.", "place_of_birth", "Sevilla"},
        {"Staatsangehörigkeit DEUTSCH", "nationality", "DEUTSCH"},
        {"FECHA DE NACIMIENTO - 01 01 1990", "birth_date", "01 01 1990"},
        // Values are trimmed of any white space; a plural mark belongs to the label.
        {"APELLIDOS\u00a0GARCIA", "surname", "GARCIA"},
        {"APELLIDOS:\u3000GARCIA\u3000", "surname", "GARCIA"},
        {"Prénom(s): JEAN", "given_names", "JEAN"},
        {"Apellido (S) GARCIA", "surname", "GARCIA"},
        {"Nombre(es)", "given_names", ""},
        // A label is read with the blanks between its words lost, or its last letter clipped at the
        // end of the text; a blank inside one of its words is no blank of it.
        {"LUGAR DENACIMIENTO: CÓRDOBA", "place_of_birth", "CÓRDOBA"},
        {"GEBOORTEPLAATS/PLACEOFBIRTH", "place_of_birth", ""},
        {"NOM DEFAMILLE DUPONT", "surname", "DUPONT"},
        {"Nationality/ Nationalit", "nationality", ""},
        {"Nationalit", "nationality", ""},
        {"Nationalit FRANÇAISE", nullptr, nullptr},
        {"SESS", nullptr, nullptr}, // too short to be read clipped
        {"PLACEOFBIRTHDAY", nullptr, nullptr},
        {"NACIONAL IDAD", nullptr, nullptr},
        // Labels as the OCR misreads them: a letter of a long label changed, lost or added (one up to
        // 13 letters, two from 14), labels glued together, a "/" read as I, and a translation after a
        // label and its "/" with a misread letter more.
        {"Piace of birth", "place_of_birth", ""},
        {"Place otbirth LYON", "place_of_birth", "LYON"},
        {"LIEU OE NAISSANCE", "place_of_birth", ""},
        {"LEU DE NAISSANCE: BILBAO", "place_of_birth", "BILBAO"},
        {"NATIONALIIY", "nationality", ""},
        {"Nationaity", "nationality", ""},
        {"Domicillu/Adresse/Address", "address", ""},
        {"FECHA DE EXPEDHCION / DATE OF ISSUE", "issue_date", ""},
        {"PLACE OF DIRTH/UEU DENAISSANCE", "place_of_birth", ""},
        {"Lieu de naissance / Piare of birth", "place_of_birth", ""},
        {"FECHADEEXPEDICIONDATEOFISSUE/DATEDEDELIVRANCE", "issue_date", ""},
        {"FECHADE EXPEDICIONIDATEOF ISSUE 05 11 2020", "issue_date", "05 11 2020"},
        {"COGNOME I SURNAME", "surname", ""},
        {"APELLDOS ISURNAME (NOM", "surname", ""},
        {"APELLIDOS I GARCIA", "surname", "I GARCIA"}, // an I before no label is the value's,
        {"APELLIDOS IDNI", "surname", "IDNI"},         // and so is one glued to another field's label
        // The words between a label and the "/" of its translation belong to the label; a lettered
        // note mark after a label is the label's.
        {"INDIRIZZO DI RESIDENZA / RESIDENCE", "address", ""},
        {"INDIRIZZO DI RESIDENZA / RESIDENCE: VIA ROMA 1", "address", "VIA ROMA 1"},
        {"Domicilio C/ Residencia 5", "address", "C/ Residencia 5"},
        {"Geburtsort/Place of birth/Lieu de naissance (f)", "place_of_birth", ""},
        {"SEXO (M)", "sex", "(M)"},
        // Near misses that are no label: short labels stay exact, a longer word is not the label it
        // begins with, and a word of two letters loses none of them.
        {"SEXTO", nullptr, nullptr},
        {"NOMBRA JUAN", nullptr, nullptr},
        {"RESIDENCIAL LOS PINOS", nullptr, nullptr},
        {"NACIONALIDADES", nullptr, nullptr},
        {"DOMINGUEZ", nullptr, nullptr},
        // The label ends where its last letter is not followed by another letter or number, even one
        // that has no place in the normal form.
        {"DNI NUMº 12345678Z", "personal_number", "12345678Z"},
        {"Nº DE SOPORTE ABC123456", nullptr, nullptr},
        {"N° de documento 12", nullptr, nullptr},
        {"APELLIDOSGARCIA", nullptr, nullptr},
        {"APELLIDO1", nullptr, nullptr},
        {"SURNAMES", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"¿?", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto m = match_label(u8(c.in));
        // A null key means that no label may be found, and the row ends here because there is no
        // match to look into.
        if (!c.key) {
            EXPECT_FALSE(m) << c.in;
            continue;
        }
        // ASSERT rather than EXPECT, since the next lines read through m and an empty optional
        // must not be dereferenced. A failure here leaves the test, so later rows go unchecked
        // until it is resolved.
        ASSERT_TRUE(m) << c.in;
        EXPECT_EQ(m->key, c.key) << c.in;
        EXPECT_EQ(m->value, u8(c.value)) << c.in;
    }
}

// Guards the cost and depth of the matcher. One that recursed for each label would go 100,000
// levels deep here, and one that copied the rest of the text at each step would take quadratic
// time.
TEST(VisualMatchLabel, LongRunsOfLabelsOrPunctuation) {
    QString stacked;
    for (int i = 0; i < 100000; ++i)
        stacked += i % 2 ? "SEXO / " : "Sex: ";
    // All the stacked labels belong to one field, so they must be peeled off one after another
    // until only "F" is left as the value.
    const auto m = match_label(stacked + "F");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->key, "sex");
    EXPECT_EQ(m->value, "F");
    // With nothing after the last label the whole text is used up, and the result is an empty
    // string.
    EXPECT_EQ(_strip_after_label(stacked, u"SEX"), "");

    // Dots vanish in the normal form, so 200,000 of them leave nothing to match. After a label
    // they are trimmed like a single separator, whether or not a value follows.
    const QString dots(200000, u'.');
    EXPECT_FALSE(match_label(dots));
    EXPECT_EQ(match_label("APELLIDOS" + dots + "GARCIA")->value, "GARCIA");
    EXPECT_EQ(match_label("APELLIDOS" + dots)->value, "");
}

// Corners are given as left, top, right, bottom, with y growing downwards, so a line below has a
// larger y0.
TextBox box(const char* text, double x0, double y0, double x1, double y1) {
    return TextBox{u8(text), 1.0, x0, y0, x1, y1};
}

// The order of the pairs in expected matters only to a test that also compares keys(), since
// FieldMap equality ignores order.
struct Layout {
    const char* name;
    std::vector<TextBox> boxes;
    FieldMap expected;
};

// Two directions compete for a value. A near box on the label's line is tried first, and the line
// below is used when that box cleans to nothing, as STATURA does for a sex. A box further along
// the line counts as another column, so the line below wins, unless a colon closes the label: then
// C/ MAYOR 5 is taken 140 pixels away and the line below is left alone. If nothing usable is
// below, a further box on the line is still taken.
TEST(VisualFields, ValueOnTheLineBelowOrToTheRight) {
    // Several rows sit on a limit, measured in label heights. A label 10 high allows a gap of 18
    // below it, and GARCIA at 128 under a label ending at 110 just meets that. To the right, 8
    // heights of 20 are 160 pixels, so the M that starts 161 past the label is refused. A box
    // centre at 21 against a label centre at 15 is 6 off, exactly 0.6 of 10, and already counts as
    // another line. A GARCIA that starts 60 pixels in is not below a label 80 wide, while SEVILLA,
    // equally far in, is below one 200 wide.
    const Layout layouts[] = {
        {"inline value, nothing more read",
         {box("APELLIDOS: GARCIA LOPEZ", 10, 10, 200, 30), box("PEREZ", 10, 35, 80, 55),
          box("RUIZ", 210, 10, 260, 30)},
         {{"surname", "GARCIA LOPEZ"}}},
        {"one line below, aligned at the left",
         {box("APELLIDOS / SURNAME", 10, 10, 200, 30), box("GARCIA", 14, 35, 90, 55),
          box("LOPEZ", 14, 60, 90, 80)},
         {{"surname", "GARCIA"}}},
        {"three address lines, a fourth never read; equal boxes stay two boxes",
         {box("DOMICILIO", 10, 100, 100, 120), box("C/ MAYOR 5.", 10, 125, 120, 145),
          box("MADRID -", 10, 150, 90, 170), box("MADRID -", 10, 150, 90, 170),
          box("ESPAÑA", 10, 175, 90, 195)},
         {{"address", "C/ MAYOR 5, MADRID, MADRID"}}},
        {"inline first line, two more below",
         {box("DOMICILIO C/ MAYOR 5", 10, 100, 200, 120), box("MADRID", 10, 150, 90, 170),
          box("ESPAÑA", 10, 185, 90, 205), box("EUROPA", 10, 215, 90, 235)},
         {{"address", "C/ MAYOR 5, MADRID, ESPAÑA"}}},
        {"lines below sorted by top, not list order",
         {box("LUGAR DE NACIMIENTO", 10, 10, 200, 30), box("MADRID", 10, 62, 90, 82),
          box("TORREJON", 10, 36, 90, 56)},
         {{"place_of_birth", "TORREJON, MADRID"}}},
        {"a gap of more than 1.8 heights stops the walk",
         {box("DOMICILIO", 10, 100, 100, 120), box("C/ MAYOR 5", 10, 150, 120, 170),
          box("MADRID", 10, 210, 90, 230)},
         {{"address", "C/ MAYOR 5"}}},
        {"a label box below stops the walk, a parents label too",
         {box("DOMICILIO", 10, 100, 100, 120), box("C/ MAYOR 5", 10, 125, 120, 145),
          box("HIJO/A DE", 10, 150, 90, 170), box("JUAN / MARIA", 10, 175, 120, 195)},
         {{"address", "C/ MAYOR 5"}}},
        {"a box too far left or right is not below",
         {box("APELLIDOS", 100, 10, 180, 30), box("GARCIA", 160, 35, 220, 55), box("M", 200, 10, 215, 30)},
         {{"surname", "M"}}},
        {"box to the right when nothing is below",
         {box("SEXO", 10, 10, 60, 30), box("F", 150, 11, 160, 29), box("M", 80, 12, 95, 28)},
         {{"sex", "M"}}},
        {"a label box to the right is never a value",
         {box("SEXO", 10, 10, 60, 30), box("NACIONALIDAD", 80, 10, 200, 30)},
         {}},
        {"a right box more than 8 heights away or off the line is ignored",
         {box("SEXO", 10, 10, 60, 30), box("M", 221, 10, 230, 30), box("F", 70, 23, 80, 43)},
         {}},
        {"a flat label counts as one pixel high",
         {box("SEXO", 10, 10, 60, 10), box("F", 62, 9.6, 70, 10.5)},
         {{"sex", "F"}}},
        {"parents are recognised but never output", {box("HIJO/A DE: JUAN / MARIA", 10, 10, 300, 30)}, {}},
        {"the first label of a key that yields a value wins",
         {box("FECHA DE NACIMIENTO", 10, 10, 200, 30), box("XX", 10, 35, 40, 55),
          box("DATE OF BIRTH 01/02/1990", 10, 100, 300, 120),
          box("DATE OF BIRTH 03/04/1991", 10, 200, 300, 220)},
         {{"birth_date", "1990-02-01"}}},
        {"machine-readable lines are neither labels nor values",
         {box("APELLIDOS", 10, 10, 100, 30), box("I<XXX123456789<<<<<<<<<<<<<<<", 10, 35, 300, 55),
          box("GARCIA", 110, 10, 180, 30), box("NUM SOPORTE", 10, 100, 150, 120),
          box("AB<C<DEF123456789012", 10, 125, 300, 145)},
         {{"surname", "GARCIA"}, {"document_number", "ABCDEF123456789012"}}},
        {"fields in the order they were filled, cleaned by kind",
         {box("Sexo", 10, 10, 60, 30), box("Mujer", 10, 35, 60, 55),
          box("Nacionalidad: española", 100, 10, 300, 30), box("DNI 12345678-z", 10, 100, 200, 120),
          box("VALIDO HASTA 01 JUIL 2030", 10, 200, 300, 220)},
         {{"sex", "F"},
          {"nationality", "española"},
          {"personal_number", "12345678Z"},
          {"expiry_date", "2030-07-01"}}},
        {"a gap of exactly 1.8 heights is still read",
         {box("APELLIDOS", 10, 100, 100, 110), box("GARCIA", 10, 128, 90, 140)},
         {{"surname", "GARCIA"}}},
        {"a wide label reaches a quarter of its width further",
         {box("LUGAR DE NACIMIENTO", 10, 10, 210, 30), box("SEVILLA", 70, 35, 150, 55)},
         {{"place_of_birth", "SEVILLA"}}},
        {"inline first line: the band below is as deep as the two lines still wanted",
         {box("DOMICILIO C/ MAYOR 5", 10, 100, 200, 110), box("MADRID", 10, 114, 90, 144),
          box("ESPAÑA", 10, 161, 90, 177)},
         {{"address", "C/ MAYOR 5, MADRID"}}},
        {"a right box may overlap the label by a pixel",
         {box("SEXO", 10, 10, 60, 30), box("F", 59, 12, 70, 28)},
         {{"sex", "F"}}},
        {"a right box whose centre is 0.6 heights off is off the line",
         {box("SEXO", 10, 10, 60, 20), box("M", 65, 16, 75, 26)},
         {}},
        {"a colon puts the value on the label's line, however far along it",
         {box("DOMICILIO:", 10, 100, 110, 120), box("C/ MAYOR 5", 250, 100, 350, 120),
          box("TELEFONO 555", 10, 125, 130, 145)},
         {{"address", "C/ MAYOR 5"}}},
        {"a box further along the label's line is another column: the line below wins",
         {box("APELLIDOS", 10, 10, 100, 20), box("EQUIPO", 160, 10, 210, 20), box("GARCIA", 10, 22, 80, 38)},
         {{"surname", "GARCIA"}}},
        {"a value beside the label that cleans to nothing leaves the line below",
         {box("SEXO", 10, 10, 50, 20), box("STATURA", 55, 10, 100, 20), box("M", 10, 22, 20, 38)},
         {{"sex", "M"}}},
        {"a bilingual label split in two: its other half beside it is no value",
         {box("NOMBRE /", 10, 10, 70, 20), box("NAME", 74, 10, 100, 20), box("JUAN", 10, 22, 60, 38)},
         {{"given_names", "JUAN"}}},
        {"a bilingual label split in two: its other half under it is no value",
         {box("NOMBRE", 10, 10, 60, 20), box("NAME", 10, 22, 40, 32), box("JUAN", 10, 34, 60, 50)},
         {{"given_names", "JUAN"}}},
        {"a document title split after a label word is no field",
         {box("RESIDENCE", 150, 10, 260, 40), box("PERMIT", 270, 10, 350, 40),
          box("UNITED KINGDOM", 150, 45, 300, 60)},
         {}},
        {"no labels", {box("GARCIA", 10, 10, 100, 30), box("   ", 10, 40, 100, 60)}, {}},
        {"no boxes", {}, {}},
    };
    for (const auto& l : layouts) {
        const FieldMap got = extract_visual_fields(l.boxes);
        // The map is printed on failure because the row's name alone would not show which field
        // differs.
        EXPECT_EQ(got, l.expected) << l.name << ": " << show(got);
        // Equality does not look at order, so the order in which fields were filled needs this
        // check of its own.
        EXPECT_EQ(got.keys(), l.expected.keys()) << l.name;
    }
}

// Document fronts and backs as the OCR boxes them, where the words of a label used to be read as a
// value. Each is read as printed and again with every blank lost, as the OCR often gives them.
TEST(VisualFields, LabelWordsAreNeverValues) {
    // In these layouts a label's neighbour is often another label. On the Spanish card
    // NACIONALIDAD starts only 10 pixels right of SEXO / SEX, yet the sex must come from the M
    // below. On the stacked Dutch card PLACE OF BIRTH lies 2 pixels under GEBOORTEPLAATS and has
    // to be passed over to reach ZWOLLE. The V under GESLACHT / SEX yields no field, and RESIDENCE
    // PERMIT must not turn into an address although it begins with an address word.
    const Layout layouts[] = {
        {"Spanish ID card front",
         {box("APELLIDOS / SURNAME", 200, 60, 330, 70), box("GARCIA LOPEZ", 200, 72, 330, 88),
          box("NOMBRE / NAME", 200, 100, 290, 110), box("JUAN", 200, 112, 250, 128),
          box("SEXO / SEX", 200, 140, 260, 150), box("NACIONALIDAD / NATIONALITY", 270, 140, 420, 150),
          box("M", 200, 152, 210, 168), box("ESP", 270, 152, 300, 168),
          box("FECHA DE NACIMIENTO / DATE OF BIRTH", 200, 180, 420, 190),
          box("01.02.1990", 200, 192, 290, 208)},
         {{"surname", "GARCIA LOPEZ"},
          {"given_names", "JUAN"},
          {"sex", "M"},
          {"nationality", "ESP"},
          {"birth_date", "1990-02-01"}}},
        {"Italian ID card front",
         {box("COGNOME / SURNAME", 200, 60, 310, 70), box("ROSSI", 200, 72, 260, 88),
          box("NOME / NAME", 200, 100, 270, 110), box("MARIO", 200, 112, 260, 128),
          box("SESSO / SEX", 200, 140, 270, 150), box("STATURA / HEIGHT", 300, 140, 400, 150),
          box("CITTADINANZA / NATIONALITY", 420, 140, 580, 150), box("M", 200, 152, 210, 168),
          box("1,75", 300, 152, 340, 168), box("ITA", 420, 152, 450, 168)},
         {{"surname", "ROSSI"}, {"given_names", "MARIO"}, {"sex", "M"}, {"nationality", "ITA"}}},
        {"residence permit (TD2) with its title beside an address word",
         {box("RESIDENCE PERMIT", 150, 10, 400, 40), box("SURNAME", 20, 60, 80, 72),
          box("SMITH", 20, 74, 90, 92), box("GIVEN NAMES", 20, 100, 100, 112), box("JOHN", 20, 114, 70, 132)},
         {{"surname", "SMITH"}, {"given_names", "JOHN"}}},
        {"Dutch ID card, bilingual label on one line",
         {box("GEBOORTEPLAATS / PLACE OF BIRTH", 200, 100, 380, 110), box("ZWOLLE", 200, 112, 270, 128),
          box("GESLACHT / SEX", 200, 140, 290, 150), box("V", 200, 152, 210, 168)},
         {{"place_of_birth", "ZWOLLE"}}},
        {"Dutch ID card, bilingual label stacked",
         {box("GEBOORTEPLAATS", 200, 100, 290, 110), box("PLACE OF BIRTH", 200, 112, 290, 122),
          box("ZWOLLE", 200, 124, 270, 140), box("GESLACHT / SEX", 200, 152, 290, 162),
          box("V", 200, 164, 210, 180)},
         {{"place_of_birth", "ZWOLLE"}}},
        {"old Argentine DNI back, values on their labels' lines",
         {box("DOMICILIO:", 10, 100, 110, 120), box("AV. SAN MARTÍN 1450", 118, 100, 330, 120),
          box("LUGAR DE NACIMIENTO:", 10, 125, 215, 145), box("CÓRDOBA", 223, 125, 300, 145),
          box("CUIL:", 10, 150, 60, 170), box("20-42252274-4", 68, 149, 200, 169)},
         {{"address", "AV. SAN MARTÍN 1450"}, {"place_of_birth", "CÓRDOBA"}}},
        {"TD2 figure with a clipped bilingual label",
         {box("Surname/ Nom", 200, 60, 290, 70), box("DUPONT", 200, 72, 270, 88),
          box("Nationality/ Nationalit", 200, 100, 330, 110), box("Française", 200, 112, 290, 128)},
         {{"surname", "DUPONT"}, {"nationality", "Française"}}},
    };
    // Takes its text by value because remove() changes the string in place; the caller's text
    // stays as it was. Only the plain blank U+0020 is removed.
    const auto blanks_lost = [](QString t) { return t.remove(u' '); };
    for (const auto& l : layouts) {
        const FieldMap printed = extract_visual_fields(l.boxes);
        EXPECT_EQ(printed, l.expected) << l.name << ", as printed: " << show(printed);
        // The layouts are const, so the second reading works on a copy. The coordinates stay the
        // same, which means a difference between the two readings comes from the wording alone.
        std::vector<TextBox> boxes = l.boxes;
        FieldMap expected;
        for (TextBox& b : boxes)
            b.text = blanks_lost(b.text);
        // Values lose their blanks just as the boxes do: "GARCIA LOPEZ" is expected as
        // "GARCIALOPEZ". Storing the result as text is enough because the expected values here are
        // all text, and equality also compares types.
        for (const auto& [key, value] : l.expected)
            expected.set(key, blanks_lost(value.text()));
        const FieldMap lost = extract_visual_fields(boxes);
        EXPECT_EQ(lost, expected) << l.name << ", blanks lost: " << show(lost);
    }
}

// Boxes as the OCR gave them on the benchmark's pictures: labels misread, labels the vocabulary does
// not hold, a heading that begins with a label word, and labels stacked over their translations.
TEST(VisualFields, LabelsAsTheOcrReadsThem) {
    // Fields are filled by the first label that yields a value, so a false label high on the page
    // does double harm: if DIRECCION GENERAL DE LA POLICIA were read as an address, it would also
    // hide the real DOMICILIO further down. The other risk is a walk that goes on too far. An
    // address may take three lines, so after two of them only the look of "Emisa
    // de/Delivreepar/lssuedby", 8 pixels below, can end it. "CU1L:" ends a birthplace in the same
    // way, while "PISO 2", with no colon, joins the address above it.
    const Layout layouts[] = {
        {"Romanian card: a misread label, and a label in three languages the vocabulary does not hold",
         {box("Loc nastere/Lieu de naissance/Place ofbirth", 346, 370, 714, 389),
          box("Mun.Bucuresti Sec.1", 348, 397, 641, 424),
          box("Domicillu/Adresse/Address", 347, 439, 572, 458),
          box("Mun.Bucuresti Sec.2", 348, 464, 642, 494),
          box("Str. Lalelelor nr. 4 bl. A2 sc. 1 et. 3 ap. 12", 347, 499, 931, 531),
          box("Emisa de/Delivreepar/lssuedby", 346, 539, 616, 564),
          box("ValabilitateNaliditeNalidity", 724, 539, 952, 562),
          box("S.P.C.E.P. Sector 2", 347, 568, 604, 595)},
         {{"place_of_birth", "Mun.Bucuresti Sec.1"},
          {"address", "Mun.Bucuresti Sec.2, Str. Lalelelor nr. 4 bl. A2 sc. 1 et. 3 ap. 12"}}},
        {"Italian card back: the label's own words, then a wider gap before the next field",
         {box("INDIRIZZO DI RESIDENZA / RESIDENCE", 314, 135, 551, 154),
          box("VIA DELL'INDIPENDENZA 12", 313, 154, 605, 177), box("40121 BOLOGNA(BO)", 312, 178, 538, 203),
          box("CODICE FISCALE/ FISCAL CODE", 312, 236, 506, 254),
          box("RSSGPP78E09A944X", 310, 255, 517, 279)},
         {{"address", "VIA DELL'INDIPENDENZA 12, 40121 BOLOGNA(BO)"}}},
        {"Dutch card: labels stacked over their translations",
         {box("Geboorteplaats", 346, 438, 488, 463), box("Persoonsnummer", 600, 440, 740, 462),
          box("Place of birth", 344, 462, 469, 485), box("Zwolle", 344, 488, 452, 526),
          box("Vervaldatum", 345, 544, 464, 566), box("Date of expiry", 345, 567, 475, 589),
          box("14 AUG/AUG 2030", 349, 600, 635, 625)},
         {{"place_of_birth", "Zwolle"}}},
        {"Dutch card: a translation under its label read with two letters wrong",
         {box("Voonamen", 343, 230, 453, 251), box("Given nomies", 343, 251, 466, 277),
          box("JAN PIETER", 346, 283, 528, 311)},
         {{"given_names", "JAN PIETER"}}},
        {"certificate: a heading that begins with an address word, then the address label",
         {box("MINISTERIO DEL INTERIOR", 134, 40, 476, 63),
          box("DIRECCION GENERAL DE LA POLICIA", 132, 73, 478, 97),
          box("CERTIFICADO DE REGISTRO DE CIUDADANO DE LA UNION", 37, 136, 946, 167),
          box("NOMBRE: LUCA", 38, 266, 270, 294),
          box("DOMICILIO: C/ SANT PERE MES ALT 21", 38, 472, 701, 507),
          box("08003 BARCELONA", 221, 517, 510, 543), box("NIE: Y2345678Z", 40, 569, 286, 597)},
         {{"given_names", "LUCA"},
          {"address", "C/ SANT PERE MES ALT 21, 08003 BARCELONA"},
          {"personal_number", "Y2345678Z"}}},
        {"residence permit: the type of permit begins with an address word",
         {box("DOMICILO / ADDRESS", 349, 404, 549, 426), box("C/ DEL CARMEN 14 2 B", 351, 434, 736, 458),
          box("08001 BARCELONA", 349, 469, 657, 497),
          box("TIPO DE PERMISO / TYPE OF PERMIT", 348, 543, 664, 562),
          box("RESIDENCIA TEMPORAL Y TRABAJO", 346, 565, 926, 602)},
         {{"address", "C/ DEL CARMEN 14 2 B, 08001 BARCELONA"}}},
        {"old Argentine DNI back: the next line is a label closed by a colon, however read",
         {box("LUGAR DE NACIMIENTO: CÓRDOBA", 10, 125, 300, 145),
          box("CU1L: 20-10987654-3", 10, 150, 200, 170),
          box("DOMICILIO: AV. SAN MARTÍN 1450", 10, 200, 330, 220), box("PISO 2", 10, 225, 80, 245),
          box("FECHA DE EMISIÓN: 20/10/2005", 10, 250, 300, 270)},
         {{"place_of_birth", "CÓRDOBA"},
          {"address", "AV. SAN MARTÍN 1450, PISO 2"},
          {"issue_date", "2005-10-20"}}},
        {"German passport: the lettered note mark after each label",
         {box("Geburtsort/Place of birth/Lieu de naissance (f)", 400, 520, 760, 538),
          box("KÖLN", 400, 545, 470, 568),
          box("Ausstellungsdatum/Date of issue/Date de délivrance (g)", 400, 595, 820, 613),
          box("02.05.2018", 400, 620, 520, 643)},
         {{"place_of_birth", "KÖLN"}, {"issue_date", "2018-05-02"}}},
        {"Spanish passport: misread and glued trilingual labels",
         {box("LUGAR DE NACIMENTO /PLACEOF BIRTH/UEU OE NAISSANCE", 349, 467, 803, 487),
          box("VALENCIA", 351, 493, 499, 517),
          box("FECHADE EXPEDICIONIDATEOF ISSUE/ DATEDEDELIVRANCE", 350, 534, 805, 554),
          box("21 02 2022", 353, 560, 517, 584)},
         {{"place_of_birth", "VALENCIA"}, {"issue_date", "2022-02-21"}}},
    };
    // A few rows cannot be explained by single rules. On the Italian card the gap from 203 to 236
    // is 33 pixels, still under 1.8 times the label's height of 19, which is 34.2, so that limit
    // alone would let CODICE FISCALE into the address. "Given nomies" differs from GIVEN NAMES by
    // two letters, more than a label of its length is allowed by itself, but it stands right under
    // a label of the same field and so counts as its translation.
    for (const auto& l : layouts) {
        const FieldMap got = extract_visual_fields(l.boxes);
        EXPECT_EQ(got, l.expected) << l.name << ": " << show(got);
    }
}

// This test is about finishing and staying within bounds, not about exact values, as random boxes
// have no single right reading.
TEST(VisualFields, HugeOrMalformedBoxListsFinish) {
    // The fixed seed makes the engine's numbers repeat from run to run. The distribution's results
    // may still differ between standard libraries, which is one more reason to check a bound
    // rather than a result.
    std::mt19937 rng(7);
    const char* texts[] = {"DOMICILIO",  "SEXO",       "APELLIDOS", "M",
                           "C/ MAYOR 5", "12/03/1985", "",          "<<<<<<<<<<<<<<<<<<<<<"};
    // NaN compares false with everything, itself included, so a sort or search that relied on it
    // could lose its order. Infinities and 1e300 can overflow a height or a band, and 0.0 can put
    // a bottom edge above its top.
    const double odd[] = {std::nan(""),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          1e300,
                          -1e300,
                          0.0};
    std::uniform_real_distribution<double> coord(0, 2000);
    std::vector<TextBox> boxes;
    for (int i = 0; i < 50000; ++i) {
        const double x0 = coord(rng), y0 = coord(rng);
        TextBox b = box(texts[rng() % std::size(texts)], x0, y0, x0 + 80, y0 + 20);
        // The steps 97 and 89 share no factor, so the broken bottoms and broken left edges mostly
        // fall on different boxes. About 516 bottoms and 562 left edges are replaced, and both in
        // one box only at multiples of 8,633.
        if (i % 97 == 0)
            b.y1 = odd[rng() % std::size(odd)];
        if (i % 89 == 0)
            b.x0 = odd[rng() % std::size(odd)];
        boxes.push_back(b);
    }
    const FieldMap got = extract_visual_fields(boxes);
    // Only three of the texts are labels, DOMICILIO, SEXO and APELLIDOS, so the map can hold at
    // most an address, a sex and a surname.
    EXPECT_LE(got.size(), 3u);

    // Thousands of labels of one key in one column, none of which yields a value.
    std::vector<TextBox> column;
    // Boxes 20 high at steps of 25 leave gaps of 5, so each label has the next one right below it
    // and finds no value. The field stays open and all 20,000 labels are tried; looking through
    // the whole list for each would take 400 million steps.
    for (int i = 0; i < 20000; ++i)
        column.push_back(box("SEXO", 10, i * 25.0, 60, i * 25.0 + 20));
    EXPECT_TRUE(extract_visual_fields(column).empty());
}

TEST(VisualClean, ValuesByKind) {
    // Two-digit years are resolved against today's date, so it is pinned before the first call and
    // stays pinned while this variable lives. For "12.03.40" a birth in 2040 would lie after June
    // 2025 and becomes 1940, while expiry and issue dates keep 2040.
    ScopedToday pin({2025, 6, 1});
    // Lines are joined by kind: with ", " for an address, with a blank for a surname. "12 ENE" and
    // "1990" make one date together. A line holding only punctuation is skipped, not joined as an
    // empty part. Numbers have a length range: "AB-12" leaves 4 characters and is refused, as is
    // one of 21. For "ñ 12 34" the first line leaves "1234", too short; had "99999" been joined to
    // it, the nine digits would have hidden that only one line counts.
    struct Case {
        const char* key;
        QStringList lines;
        std::optional<QString> out;
    } cases[] = {
        {"sex", {"Mujer"}, "F"},
        {"sex", {"MULHER"}, "F"},
        {"sex", {"Hombre"}, "H"},
        {"sex", {"Femenino"}, "F"},
        {"sex", {"masculino"}, "M"},
        {"sex", {"x"}, "X"},
        {"sex", {"?"}, std::nullopt},
        {"document_number", {"12345678-z"}, "12345678Z"},
        {"document_number", {"AB-12"}, std::nullopt},
        {"document_number", {"A1234567890123456789B"}, std::nullopt},
        {"personal_number", {"ñ 12 34", "99999"}, std::nullopt}, // only the first line counts; Ñ is dropped
        {"personal_number", {"x1.234.567", "ignored"}, "X1234567"},
        {"address", {" C/ Mayor 5. ", "-", "Madrid"}, "C/ Mayor 5, Madrid"},
        {"surname", {"GARCIA", "LOPEZ:"}, "GARCIA LOPEZ"},
        {"surname", {"\u3000GARCIA\u00a0", "\u2003LOPEZ"}, "GARCIA LOPEZ"},
        {"birth_date", {"12 ENE", "1990"}, "1990-01-12"},
        {"birth_date", {"31/02/1990"}, std::nullopt},
        {"birth_date", {"12.03.40"}, "1940-03-12"}, // a guest born in 1940 is not yet to be born
        {"expiry_date", {"12.03.40"}, "2040-03-12"},
        {"issue_date", {"12.03.40"}, "2040-03-12"},
        {"surname", {" :.- ", ""}, std::nullopt},
        {"surname", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_clean(u8(c.key), c.lines), c.out) << c.key << " " << c.lines.join('|').toStdString();
}

// Both conditions must hold, and blanks do not count towards the length. "P<ESP GARCIA <<JUAN
// 12345" has 3 chevrons and 22 characters without its blanks, so it passes. The third text is long
// enough but has 2 chevrons. The last has 3 chevrons and 21 characters, of which only 19 are not
// blanks, so it fails.
TEST(VisualIsMrz, ThreeChevronsAndTwentyCharacters) {
    EXPECT_TRUE(_is_mrz(u"I<XXX123456789<<<<<<<<<<<<<<<"));
    EXPECT_TRUE(_is_mrz(u"P<ESP GARCIA <<JUAN   12345"));
    EXPECT_FALSE(_is_mrz(u"AB<CDEFGHIJKLMNOPQRSTUVW<"));
    EXPECT_FALSE(_is_mrz(u"<<<ABCDEF GHIJ KLMNOP"));
}

} // namespace
} // namespace docuvio::visual
