#include "docuvio/readers/dates.h"
#include "docuvio/readers/mrz.h"
#include "docuvio/readers/mrz_detail.h"
#include "support/mrz_samples.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

namespace docuvio::mrz {

void PrintTo(const FixedField& f, std::ostream* os) {
    *os << f.value.toStdString() << " / " << f.digit.toStdString() << (f.ok ? " passing" : " failing");
}

namespace {

// A day on which the century and expiry rules below are decided.
constexpr Date TODAY{2025, 6, 15};

// ---- alphabet, check digits, fitting, repair ----

TEST(MrzAlphabet, CheckDigits) {
    struct Case {
        const char* data;
        const char* digit;
    } cases[] = {
        {"", "0"},       {"<<<", "0"},       {"1", "7"},   {"AB2134", "5"}, {"Z<<<<<<<<", "5"},
        {"520727", "3"}, {"L898902C3", "6"}, {"abc", "0"}, // characters outside the alphabet count 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_digit(u8(c.data)), c.digit) << c.data;
}

TEST(MrzAlphabet, IsValidAndTheFillerDigit) {
    struct Case {
        const char* data;
        const char* digit;
        bool valid;
    } cases[] = {
        {"", "<", true},        {"<<<<", "<", true},   {"AB<", "<", false},     {"520727", "3", true},
        {"520727", "<", false}, {"520727", "", false}, {"520727", "33", false}, {"", "0", true},
        {"AB2134", "S", false}, // a letter never passes here; the repair reads digits as digits
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_valid(u8(c.data), u8(c.digit)), c.valid) << c.data << " / " << c.digit;
}

TEST(MrzAlphabet, NormalizeLineCleansIntoTheAlphabet) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"id<esp 1234«k<", "ID<ESP1234<<<<"},
        {"P<‹XYZ〈〈AB", "P<<XYZ<<AB"},
        {"ÁB", "<B"},
        {"ß", "SS"},
        {"", ""},
        {"X<K<C<Y", "X<<<<<Y"}, // each lone K, C, E between fillers, judged on the text as read
        {"<KC<", "<<<<"},       // a closing run after a filler
        {"ABC<<KE", "ABC<<<<"},
        {"AB<<K", "AB<<<"},
        {"AB<E", "AB<E"}, // only one character after the filler
        {"AB<KE", "AB<<<"},
        {"X<KC<Y", "X<KC<Y"},             // not closing, not lone
        {"a\tb-x\xe2\x82\xac", "A<B<X<"}, // tab, punctuation, euro sign
        {"\xd9\xa1\xd9\xa2", "<<"},       // digits of another script are no MRZ digits
        {"A\U0001F600B", "A<B"},          // a character outside the BMP is one character
    };
    for (const auto& c : cases) {
        const QString n = normalize_line(u8(c.in));
        EXPECT_EQ(n, u8(c.out)) << c.in;
        EXPECT_TRUE(n.isEmpty() || MRZ_CHARS().match(n).hasMatch()) << c.in;
    }
}

TEST(MrzAlphabet, FitLength) {
    struct Case {
        const char* line;
        int length;
        const char* out;
    } cases[] = {
        {"ABC", 6, "ABC<<<"},
        {"ABCDEF", 6, "ABCDEF"},
        {"AB<<<<<<", 5, "AB<<<"},
        {"AB<<<<CD", 6, "AB<<CD"},    // the surplus comes out of the fillers, data kept
        {"A<<<B<<<<C", 7, "A<<B<<C"}, // rightmost run first, each run down to two
        {"A<<<B<<<<C", 4, "A<<B"},    // then data is cut at the right
        {"AB<<CDE", 5, "AB<<C"},
        {"", 3, "<<<"},
        {"A\xf0\x9f\x98\x80", 4, "A\xf0\x9f\x98\x80<<"}, // lengths count characters
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_length(u8(c.line), c.length), u8(c.out)) << c.line << " to " << c.length;
}

TEST(MrzAlphabet, TranslationTables) {
    EXPECT_EQ(_numeric(u"OQDUILZASGTB3X9<"), "0000112456783X9<");
    EXPECT_EQ(_alpha(u"0124567839X<"), "OIZASGTB39X<");
}

TEST(MrzRepair, TextTakesOnlyTheOneRepairOfASingleSwap) {
    struct Case {
        const char* value;
        const char* digit;
        bool numeric;
        int max_variants;
        FixedField out;
    } cases[] = {
        {"AB1234567", "1", false, 256, {"AB1234567", "1", true}},
        {"A81234567", "1", false, 256, {"AB1234567", "1", true}},  // a single O-for-0 kind of misread
        {"L8989O2C3", "6", false, 256, {"L898902C3", "6", true}},  // O read for 0
        {"AB1234567", "<", false, 256, {"AB1234567", "<", false}}, // a filler digit fits no letters
        {"AB1234567", "X", false, 256, {"AB1234567", "X", false}},
        {"A81234567", "1", false, 0, {"A81234567", "1", false}}, // no candidate allowed
        // Printed with a wrong digit and read as printed: three swaps would make it pass, none may.
        {"AB1234567", "O", false, 256, {"AB1234567", "0", false}},
        {"AAA100001", "4", false, 256, {"AAA100001", "4", false}},
        // Two single swaps pass: the digit cannot tell which, so neither is taken.
        {"AAA100001", "0", false, 256, {"AAA100001", "0", false}},
        {"022345679", "1", false, 256, {"022345679", "1", false}},
        // Dates are read as digits and never take a letter.
        {"88O1O1", "8", true, 256, {"880101", "8", true}},
        {"880101", "0", true, 256, {"880101", "0", false}},
        {"721201", "4", true, 256, {"721201", "4", false}},
        {"<<<", "<", false, 256, {"<<<", "<", true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_fix_field(u8(c.value), u8(c.digit), c.numeric, c.max_variants), c.out)
            << c.value << " / " << c.digit;
}

// What an image supports at each position of a field and its digit: the character read with weight
// 0.98 unless given, and the other characters given as (position, character, weight).
std::vector<std::vector<CharWeight>> supported(const QString& field_and_digit,
                                               std::initializer_list<std::tuple<int, char, float>> weights) {
    std::vector<std::vector<CharWeight>> out;
    for (QChar c : field_and_digit)
        out.push_back({{c.unicode(), 0.98f}});
    for (const auto& [at, ch, weight] : weights) {
        auto& here = out[static_cast<size_t>(at)];
        if (here.front().ch == char16_t(ch))
            here.front().weight = weight;
        else
            here.push_back({char16_t(ch), weight});
    }
    return out;
}

TEST(MrzRepair, AnImageRepairsOnlyWithCharactersItSupports) {
    struct Case {
        const char* name;
        const char* value;
        const char* digit;
        bool numeric;
        std::vector<std::vector<CharWeight>> support;
        FixedField out;
    } cases[] = {
        {"misprinted digit, sharp print",
         "AAA100001",
         "2",
         false,
         supported("AAA1000012", {}),
         {"AAA100001", "2", false}},
        {"O read for 0, the image shows both",
         "L8989O2C3",
         "6",
         false,
         supported("L8989O2C36", {{5, '0', 0.4f}}),
         {"L898902C3", "6", true}},
        {"a swap the image gives no real weight",
         "L8989O2C3",
         "6",
         false,
         supported("L8989O2C36", {{5, '0', 0.01f}}),
         {"L8989O2C3", "6", false}},
        {"a digit misread",
         "L898902C3",
         "8",
         false,
         supported("L898902C38", {{9, '6', 0.3f}}),
         {"L898902C3", "6", true}},
        {"a date takes a supported digit",
         "720201",
         "1",
         true,
         supported("7202011", {{2, '1', 0.3f}}),
         {"721201", "1", true}},
        {"a date never takes a letter",
         "880101",
         "0",
         true,
         supported("8801010", {{5, 'I', 0.6f}}),
         {"880101", "0", false}},
        {"two supported repairs pass",
         "AAA100001",
         "0",
         false,
         supported("AAA1000010", {{4, 'O', 0.3f}, {7, 'O', 0.3f}}),
         {"AAA100001", "0", false}},
        {"two swaps together",
         "LB989O2C3",
         "6",
         false,
         supported("LB989O2C36", {{1, '8', 0.5f}, {5, '0', 0.5f}}),
         {"L898902C3", "6", true}},
        // "C01X00T47" read "001X00747": 7 to 1 alone passes, and so do C and T together, which the image
        // shows much better; shown hardly better, neither is taken.
        {"a well supported pair of swaps",
         "001X00747",
         "8",
         false,
         supported("001X007478",
                   {{0, '0', 0.5f}, {0, 'C', 0.45f}, {6, '7', 0.5f}, {6, 'T', 0.45f}, {6, '1', 0.12f}}),
         {"C01X00T47", "8", true}},
        {"no repair clearly better supported",
         "001X00747",
         "8",
         false,
         supported("001X007478",
                   {{0, '0', 0.5f}, {0, 'C', 0.15f}, {6, '7', 0.5f}, {6, 'T', 0.15f}, {6, '1', 0.12f}}),
         {"001X00747", "8", false}},
        // Two misreads that cancel out in the check digit: read "001X00147" passes, and so does the
        // "C01X00T47" that the image shows about as well.
        {"a passing field with a rival as well supported",
         "001X00147",
         "8",
         false,
         supported("001X001478", {{0, '0', 0.5f}, {0, 'C', 0.45f}, {6, '1', 0.5f}, {6, 'T', 0.45f}}),
         {"001X00147", "8", false}},
        {"a passing field with weak rivals",
         "001X00147",
         "8",
         false,
         supported("001X001478", {{0, 'C', 0.12f}, {6, 'T', 0.12f}}),
         {"001X00147", "8", true}},
        {"a reader without weights supports what it read",
         "L8989O2C3",
         "6",
         false,
         {},
         {"L8989O2C3", "6", false}},
    };
    for (const auto& c : cases) {
        const FieldSupport support{true, c.support};
        EXPECT_EQ(_fix_field(u8(c.value), u8(c.digit), c.numeric, 256, support), c.out) << c.name;
    }
}

// ---- the five formats ----

struct Expected {
    const char* format;
    const char* document_type;
    const char* issuing_country_name;
    const char* surname;
    const char* given_names;
    const char* document_number;
    const char* nationality_name;
    const char* birth_date;
    const char* expiry_date;
    const char* sex;
    const char* optional_data;
    const char* personal_number;
    bool expired;
    int checks;
};

TEST(MrzParse, IcaoSpecimensOfEveryFormatAreValid) {
    const ScopedToday pinned(TODAY);
    struct Case {
        QStringList lines;
        Expected want;
    } cases[] = {
        {samples::td3_specimen(),
         {"TD3", "Pasaporte", "UTO", "ERIKSSON", "ANNA MARIA", "L898902C3", "UTO", "1974-08-12", "2012-04-15",
          "F", "", "ZE184226B", true, 5}},
        {samples::td2_specimen(),
         {"TD2", "Documento de identidad", "UTO", "ERIKSSON", "ANNA MARIA", "D23145890", "UTO", "1974-08-12",
          "2012-04-15", "F", "", "", true, 4}},
        {samples::td1_specimen(),
         {"TD1", "Documento de identidad", "UTO", "ERIKSSON", "ANNA MARIA", "D23145890", "UTO", "1974-08-12",
          "2012-04-15", "F", "", "", true, 4}},
        {samples::mrv_a_specimen(),
         {"MRV-A", "Visado", "UTO", "ERIKSSON", "ANNA MARIA", "L8988901C", "Nacionalidad no especificada",
          "1940-09-07", "1996-12-10", "F", "6ZE184226B", "", true, 3}},
        {samples::mrv_b_specimen(),
         {"MRV-B", "Visado", "UTO", "ERIKSSON", "ANNA MARIA", "L8988901C", "Nacionalidad no especificada",
          "1940-09-07", "1996-12-10", "F", "", "", true, 3}},
        {samples::spanish_id_card(),
         {"TD1", "Documento de identidad", "España", "ESPANOLA ESPANOLA", "CARMEN", "BAA000589", "España",
          "1980-01-01", "2031-06-01", "F", "99999999R", "99999999R", false, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.join(" / ").toStdString());
        const auto r = parse_mrz(c.lines);
        ASSERT_TRUE(r);
        const Expected& w = c.want;
        EXPECT_EQ(r->format, w.format);
        EXPECT_EQ(r->document_type, u8(w.document_type));
        EXPECT_EQ(r->issuing_country_name, u8(w.issuing_country_name));
        EXPECT_EQ(r->surname, w.surname);
        EXPECT_EQ(r->given_names, w.given_names);
        EXPECT_EQ(r->document_number, w.document_number);
        EXPECT_EQ(r->nationality_name, u8(w.nationality_name));
        EXPECT_EQ(r->birth_date, w.birth_date);
        EXPECT_EQ(r->expiry_date, w.expiry_date);
        EXPECT_EQ(r->sex, w.sex);
        EXPECT_EQ(r->optional_data, w.optional_data);
        EXPECT_EQ(r->personal_number, w.personal_number);
        EXPECT_EQ(r->expired, w.expired);
        EXPECT_EQ(static_cast<int>(r->checks.size()), w.checks);
        EXPECT_TRUE(r->valid());
        EXPECT_EQ(r->score(), w.checks);
        EXPECT_EQ(r->raw_lines, c.lines);

        // The same zone found on a page among ordinary text.
        QStringList page{"REPUBLIC OF UTOPIA", "PASSPORT / PASSEPORT"};
        page << c.lines << "Signature";
        EXPECT_EQ(find_mrz(page), r);
    }
}

TEST(MrzParse, BuiltZonesOfEachFormatAreValid) {
    const samples::MrzData data;
    const std::pair<QStringList, const char*> zones[] = {
        {samples::make_td3(data), "TD3"}, {samples::make_td2(data), "TD2"}, {samples::make_td1(data), "TD1"}};
    for (const auto& [lines, format] : zones) {
        const auto r = parse_mrz(lines);
        ASSERT_TRUE(r) << format;
        EXPECT_EQ(r->format, format);
        EXPECT_TRUE(r->valid()) << format;
        EXPECT_EQ(r->surname, "GARCIA LOPEZ");
        EXPECT_EQ(r->document_number, "PAA123456");
    }
}

TEST(MrzParse, CheckNamesInFormatOrder) {
    const auto td3 = parse_mrz(samples::td3_specimen());
    const auto td1 = parse_mrz(samples::td1_specimen());
    const auto visa = parse_mrz(samples::mrv_b_specimen());
    EXPECT_EQ(td3->checks.keys(),
              QStringList({"document_number", "birth_date", "expiry_date", "personal_number", "composite"}));
    EXPECT_EQ(td1->checks.keys(), QStringList({"document_number", "birth_date", "expiry_date", "composite"}));
    EXPECT_EQ(visa->checks.keys(), QStringList({"document_number", "birth_date", "expiry_date"}));
}

TEST(MrzParse, OcrConfusionsAreRepairedAgainstTheCheckDigits) {
    const ScopedToday pinned(TODAY);
    // Lower case, a space, "«" for two fillers, O for 0, I for 1 in the number and the dates.
    const auto r = parse_mrz(
        {"p<utoeriksson«anna<maria <<<<<<<<<<<<<<<<<<<", "L8989O2C36UTO74O8I22F12O4159ZE184226B<<<<<1O"});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->valid());
    EXPECT_EQ(r->document_number, "L898902C3");
    EXPECT_EQ(r->birth_date, "1974-08-12");
    EXPECT_EQ(r->expiry_date, "2012-04-15");
    EXPECT_EQ(r->given_names, "ANNA MARIA");
    // The lines are kept as cleaned and fitted, not as repaired.
    EXPECT_EQ(r->raw_lines[1], "L8989O2C36UTO74O8I22F12O4159ZE184226B<<<<<1O");

    // A damage that no swap of the table explains is reported, not guessed away.
    const auto bad = parse_mrz({samples::td3_specimen()[0], "L898902C36UTO7408122F1204159ZE184226B<<<<<17"});
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->valid());
    EXPECT_EQ(bad->score(), 4);
    EXPECT_FALSE(*bad->checks.find(u"composite"));
}

// Each line with what an image supports at each position: the character read alone, and the
// alternatives given.
std::vector<ZoneLine>
read_from_image(const QStringList& lines,
                std::initializer_list<std::tuple<int, int, char, float>> alternatives = {}) {
    std::vector<ZoneLine> out;
    for (const QString& l : lines)
        out.push_back({l, supported(l, {})});
    for (const auto& [line, at, ch, weight] : alternatives)
        (*out[static_cast<size_t>(line)].support)[static_cast<size_t>(at)].push_back({char16_t(ch), weight});
    return out;
}

TEST(MrzParse, AZoneReadFromAnImageTakesOnlyRepairsTheImageSupports) {
    const QStringList td3 = samples::td3_specimen();
    QStringList misread = td3;
    misread[1][5] = QChar(u'O'); // the number's 0 read as O
    QStringList misprinted = td3;
    misprinted[1][9] = QChar(u'2'); // the number's digit printed wrong (the composite covers it)
    misprinted[1][43] =
        mrz::check_digit(misprinted[1].mid(0, 10) + misprinted[1].mid(13, 7) + misprinted[1].mid(21, 22))[0];
    struct Case {
        const char* name;
        std::vector<ZoneLine> lines;
        bool valid;
        const char* number;
    } cases[] = {
        {"O for 0 that the image supports", read_from_image(misread, {{1, 5, '0', 0.35f}}), true,
         "L898902C3"},
        {"O for 0 with no weight for 0", read_from_image(misread), false, "L8989O2C3"},
        {"O for 0 given as text", {{misread[0], {}}, {misread[1], {}}}, true, "L898902C3"},
        {"a misprinted digit read as printed", read_from_image(misprinted), false, "L898902C3"},
        // Fitting moves characters: what the image supported no longer lines up, nothing is swapped.
        {"a line fitted to its length",
         {{misread[0], {}}, {misread[1] + "<<", supported(misread[1] + "<<", {{5, '0', 0.9f}})}},
         false,
         "L8989O2C3"},
    };
    for (const auto& c : cases) {
        const auto r = parse_zone(c.lines);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->valid(), c.valid) << c.name;
        EXPECT_EQ(r->document_number, c.number) << c.name;
    }
}

QStringList filled(std::initializer_list<int> lengths) {
    QStringList out;
    for (int n : lengths)
        out << QString(n, QChar(u'A'));
    return out;
}

TEST(MrzParse, FormatFromLineCountAndMeanLength) {
    struct Case {
        QStringList lines;
        std::optional<const char*> format;
    } cases[] = {
        {filled({26, 26, 26}), "TD1"},
        {filled({34, 34, 34}), "TD1"},
        {filled({26, 26, 25}), std::nullopt}, // mean 25.67
        {filled({34, 34, 35}), std::nullopt}, // mean 34.33: three lines never become two-line formats
        {filled({48, 48}), "TD3"},
        {filled({40, 40}), "TD3"},
        {filled({40, 39}), "TD2"}, // mean 39.5
        {filled({32, 32}), "TD2"},
        {filled({32, 31}), std::nullopt},
        {filled({48, 49}), std::nullopt},
        {filled({44}), std::nullopt},
        {filled({30, 30, 30, 30}), std::nullopt},
        {{}, std::nullopt},
        {{"", samples::td3_specimen()[0], "  ", samples::td3_specimen()[1], "\t"}, "TD3"}, // blanks ignored
    };
    for (const auto& c : cases) {
        const auto r = parse_mrz(c.lines);
        ASSERT_EQ(r.has_value(), c.format.has_value()) << c.lines.join('/').toStdString();
        if (r) {
            EXPECT_EQ(r->format, *c.format);
        }
    }

    // A 44- and a 36-character line average 40: a 44-character format, the short line padded.
    const auto mixed = parse_mrz({samples::td3_specimen()[0], samples::td3_specimen()[1].left(36)});
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->format, "TD3");
    EXPECT_EQ(mixed->raw_lines[1], samples::td3_specimen()[1].left(36) + "<<<<<<<<");
}

TEST(MrzParse, CenturyPivots) {
    const ScopedToday pinned(TODAY);
    struct Case {
        const char* yymmdd;
        DateKind kind;
        std::optional<const char*> iso;
    } cases[] = {
        {"250615", DateKind::birth, "2025-06-15"}, // this year stays in the 2000s
        {"251231", DateKind::birth, "2025-12-31"},
        {"260101", DateKind::birth, "1926-01-01"},
        {"690101", DateKind::expiry, "2069-01-01"},
        {"700101", DateKind::expiry, "1970-01-01"},
        {"240229", DateKind::birth, "2024-02-29"},
        {"250229", DateKind::birth, std::nullopt},
        {"251301", DateKind::expiry, std::nullopt},
        {"250100", DateKind::expiry, std::nullopt},
        {"2501O1", DateKind::expiry, std::nullopt},
        {"", DateKind::birth, std::nullopt},
        {"2501", DateKind::birth, std::nullopt},
        {"\xd9\xa2\xd9\xa5\xd9\xa0\xd9\xa1\xd9\xa0\xd9\xa1", DateKind::expiry,
         "2025-01-01"}, // any script's digits
    };
    for (const auto& c : cases) {
        const auto d = _parse_date(u8(c.yymmdd), c.kind);
        ASSERT_EQ(d.has_value(), c.iso.has_value()) << c.yymmdd;
        if (d) {
            EXPECT_EQ(d->iso(), *c.iso);
        }
    }
}

TEST(MrzParse, ExpiryAgainstToday) {
    const ScopedToday pinned(TODAY);
    samples::MrzData data;
    struct Case {
        const char* expiry;
        std::optional<bool> expired;
        const char* expiry_date;
    } cases[] = {
        {"250615", false, "2025-06-15"},
        {"250614", true, "2025-06-14"},
        {"251315", std::nullopt, "251315"}, // no date: kept as read, expiry unknown, check still decided
    };
    for (const auto& c : cases) {
        data.expiry = c.expiry;
        const auto r = parse_mrz(samples::make_td3(data));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->expired, c.expired) << c.expiry;
        EXPECT_EQ(r->expiry_date, c.expiry_date);
        EXPECT_TRUE(r->valid()) << c.expiry;
    }
}

TEST(MrzParse, CountryAndDocumentCodes) {
    struct Case {
        const char* code;
        const char* issuer;
        const char* nat;
        const char* document_code;
        const char* document_type;
        const char* issuing_country;
        const char* issuing_country_name;
        const char* nationality;
        const char* nationality_name;
    } cases[] = {
        {"P<", "ESP", "ESP", "P", "Pasaporte", "ESP", "España", "ESP", "España"},
        {"I<", "<<<", "<<<", "I", "Documento de identidad", "<<<", "Desconocido", "", "Desconocido"},
        {"<<", "D<<", "D<<", "", "Documento de viaje", "D", "Alemania", "D", "Alemania"},
        {"R<", "FRA", "ZZZ", "R", "Permiso de residencia", "FRA", "Francia", "ZZZ", "ZZZ"},
        {"AC", "E5P", "0EU", "AC", "Documento de identidad", "ESP", "España", "OEU",
         "OEU"}, // digits read as letters
        {"X<", "GBR", "XXA", "X", "Documento de viaje", "GBR", "Reino Unido", "XXA", "Apátrida"},
    };
    for (const auto& c : cases) {
        samples::MrzData data;
        data.code = c.code;
        data.issuer = c.issuer;
        data.nationality = c.nat;
        const auto r = parse_mrz(samples::make_td3(data));
        ASSERT_TRUE(r) << c.code << c.issuer;
        EXPECT_EQ(r->document_code, c.document_code);
        EXPECT_EQ(r->document_type, u8(c.document_type));
        EXPECT_EQ(r->issuing_country, c.issuing_country);
        EXPECT_EQ(r->issuing_country_name, u8(c.issuing_country_name));
        EXPECT_EQ(r->nationality, c.nationality);
        EXPECT_EQ(r->nationality_name, u8(c.nationality_name));
    }

    // The format follows the layout, the type the code: a three-line visa is a TD1 "Visado".
    samples::MrzData visa;
    visa.code = "V<";
    const auto r = parse_mrz(samples::make_td1(visa));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->format, "TD1");
    EXPECT_EQ(r->document_type, "Visado");
    EXPECT_TRUE(r->valid());
}

TEST(MrzParse, OptionalDataAndPersonalNumbers) {
    // MRV-A: the lower line's tail is optional data without check digits, whatever it holds.
    QStringList visa = samples::mrv_a_specimen();
    visa[1][43] = QChar(u'7');
    const auto a = parse_mrz(visa);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->checks.size(), 3u);
    EXPECT_TRUE(a->valid());
    EXPECT_EQ(a->optional_data, "6ZE184226B     7"); // interior blanks stay
    EXPECT_EQ(a->personal_number, "");

    // TD3 without a personal number: its check digit may be "<" or "0".
    const QStringList plain = samples::make_td3({});
    for (QChar digit : {QChar(u'0'), QChar(u'<')}) {
        QStringList lines = plain;
        lines[1][42] = digit;
        const auto r = parse_mrz(lines);
        ASSERT_TRUE(r);
        EXPECT_TRUE(*r->checks.find(u"personal_number")) << int(digit.unicode());
        EXPECT_TRUE(r->valid());
        EXPECT_EQ(r->personal_number, "");
    }

    // TD1: the personal number is the first token of the upper optional data.
    samples::MrzData card;
    card.optional = "<<12345678<<<<<";
    const auto td1 = parse_mrz(samples::make_td1(card));
    ASSERT_TRUE(td1);
    EXPECT_TRUE(td1->valid());
    EXPECT_EQ(td1->personal_number, "12345678");
    EXPECT_EQ(td1->optional_data, "12345678");
}

TEST(MrzParse, LongDocumentNumbers) {
    const QString td2_upper = samples::td2_specimen()[0];
    struct Case {
        QStringList lines;
        const char* number;
        bool number_ok;
        const char* optional;
    } cases[] = {
        // TD2: a filler in the digit's place; the number goes on in the optional data, digit last.
        {{td2_upper, "D23145890<UTO7408122F1204159ABC2<<<6"}, "D23145890ABC", true, "ABC2"},
        {{td2_upper, "D23145890<UTO7408122F1204159ABC0<<<2"}, "D23145890ABC", false, "ABC0"},
        // No continuation: the nine characters, checked against the filler, fail.
        {{td2_upper, "D23145890<UTO7408122F1204159<<<<<<<7"}, "D23145890", false, ""},
        // TD1: the same at upper 15-30; the composite covers the line as printed.
        {{"I<UTOD23145890<7349<<<<<<<<<<<", samples::td1_specimen()[1], samples::td1_specimen()[2]},
         "D23145890734",
         true,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.join(" / ").toStdString());
        const auto r = parse_mrz(c.lines);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->document_number, c.number);
        EXPECT_EQ(*r->checks.find(u"document_number"), c.number_ok);
        EXPECT_TRUE(*r->checks.find(u"composite"));
        EXPECT_EQ(r->optional_data, c.optional);
        EXPECT_EQ(r->personal_number, "");
        EXPECT_EQ(r->raw_lines[0], c.lines[0]);
    }
}

TEST(MrzParse, Td1UpperLineCarriesTheRepairedNumber) {
    QStringList lines = samples::td1_specimen();
    lines[0] = "I<UTOD2314589OT<<<<<<<<<<<<<<<"; // 0 read as O, the digit 7 as T
    const auto r = parse_mrz(lines);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->valid());
    EXPECT_EQ(r->document_number, "D23145890");
    EXPECT_EQ(r->raw_lines[0], samples::td1_specimen()[0]);
}

TEST(MrzParse, NamesAndSex) {
    struct NameCase {
        const char* field;
        const char* surname;
        const char* given;
    } names[] = {
        {"SMITH<<JOHN<PAUL<<<", "SMITH", "JOHN PAUL"},
        {"<<JOHN", "", "JOHN"},
        {"SMITH", "SMITH", ""},
        {"J0HN<<SM1TH", "JOHN", "SMITH"},
        {"VAN<DER<BERG<<ANNA", "VAN DER BERG", "ANNA"},
        {"A<<B<<C", "A", "B C"},
        {"", "", ""},
    };
    for (const auto& c : names)
        EXPECT_EQ(_names(u8(c.field)), std::make_pair(QString(c.surname), QString(c.given))) << c.field;

    struct SexCase {
        const char* in;
        const char* out;
    } sexes[] = {{"M", "M"}, {"F", "F"}, {"H", "M"}, {"N", "M"},
                 {"X", "X"}, {"<", "X"}, {"", "X"},  {"1", "X"}};
    for (const auto& c : sexes)
        EXPECT_EQ(_sex(u8(c.in)), c.out) << c.in;
}

TEST(MrzResult, DictFormAndDerivedValues) {
    samples::MrzData data;
    data.expiry = "121315"; // month 13: the expiry becomes unknown
    const auto r = parse_mrz(samples::make_td3(data));
    ASSERT_TRUE(r);
    const FieldMap d = r->to_dict();
    EXPECT_EQ(d.keys(),
              QStringList({"format", "document_type", "document_code", "issuing_country",
                           "issuing_country_name", "surname", "given_names", "document_number", "nationality",
                           "nationality_name", "birth_date", "sex", "expiry_date", "optional_data",
                           "personal_number", "expired", "checks", "raw_lines", "valid"}));
    EXPECT_TRUE(d.find(u"expired")->is_null());
    EXPECT_EQ(d.find(u"expiry_date")->text(), "121315");
    EXPECT_EQ(d.find(u"valid")->as_bool(), r->valid());
    EXPECT_EQ(d.find(u"checks")->checks(), r->checks);
    EXPECT_EQ(d.find(u"raw_lines")->list(), r->raw_lines);

    const MRZResult empty{};
    EXPECT_FALSE(empty.valid());
    EXPECT_EQ(empty.score(), 0);
}

// ---- the search among OCR lines ----

TEST(MrzSearch, LineTests) {
    struct Case {
        const char* line;
        bool looks;
        bool line2;
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQR<<", true, false},
        {"abcdefghijklmnopqr<<", true, false},
        {"ABCDEFGHIJKLMNOPQ<<", false, false},  // 19 characters
        {"ABCDEFGHIJKLMNOPQRST«", true, false}, // "«" counts as two fillers
        {"ABCDEFGHIJKLMNOPQR‹‹", false, false}, // "‹" is counted only once normalised
        {"ABCDEFGHIJKLMNOPQRS<K<", true, false},
        {"ABC.DEF,GHI;JKL:MNO<<", false, false},       // 4 other characters in 21
        {"ABCDEFGHIJKLMNOPQRSTUVW<XYZ", false, false}, // a single filler
        {"ABCDEFGHIJKLMNOPQRSTUVW<X.Y", false, false}, // punctuation turned into a filler is not enough
        {"1234567890ABCDEFGHIJ12XYZ123", false, true}, // 28 characters, 15 digits, no filler
        {"1234567890ABCDEFGHIJ12XYZ12", false, false}, // 27 characters
        {"123456789012ABCDEFGHIJKLMNOP", false, true},
        {"1234567890ABCDEFGHIJKLMNOPQ1", false, false}, // 11 digits
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(looks_like_mrz(u8(c.line)), c.looks) << c.line;
        EXPECT_EQ(_is_mrz_line2(u8(c.line)), c.line2) << c.line;
    }
}

TEST(MrzSearch, WindowsOfCandidateLines) {
    const QStringList td3 = samples::td3_specimen();
    EXPECT_FALSE(find_mrz({}));
    EXPECT_FALSE(find_mrz({"REPUBLIC OF UTOPIA", "Surname / Nom"}));
    EXPECT_FALSE(find_mrz({"REPUBLIC OF UTOPIA", td3[0]}));

    // Text between the two lines does not break the window.
    const auto split = find_mrz({td3[0], "Holder's signature", td3[1]});
    ASSERT_TRUE(split);
    EXPECT_TRUE(split->valid());

    // A valid pair wins over an earlier invalid run of three with the same score.
    QStringList broken_td1 = samples::td1_specimen();
    broken_td1[1][29] = QChar(u'5');
    const auto visa = find_mrz(broken_td1 + samples::mrv_b_specimen());
    ASSERT_TRUE(visa);
    EXPECT_EQ(visa->format, "MRV-B");
    EXPECT_TRUE(visa->valid());

    // Runs of three are tried before pairs: on equal scores the three-line reading stays.
    QStringList broken_td2 = samples::td2_specimen();
    broken_td2[1][35] = QChar(u'5');
    const auto triple = find_mrz(broken_td1 + broken_td2);
    ASSERT_TRUE(triple);
    EXPECT_EQ(triple->format, "TD1");
    EXPECT_EQ(triple->score(), 3);

    // Without a valid reading the best one comes back: the earlier one on equal scores, the
    // higher score wherever it stands.
    QStringList first = td3, second = samples::make_td3({}), weak = samples::make_td3({});
    first[1][43] = QChar(u'9');  // composite fails
    second[1][43] = QChar(u'<'); // composite fails
    weak[1][9] = QChar(u'<');    // number and composite fail
    weak[1][43] = QChar(u'<');
    for (const auto& [lines, want] : {std::pair{first + second, first}, std::pair{second + first, second},
                                      std::pair{weak + second, second}}) {
        const auto best = find_mrz(lines);
        ASSERT_TRUE(best);
        EXPECT_EQ(best->score(), 4);
        EXPECT_EQ(best->raw_lines, want);
    }
}

// ---- robustness ----

TEST(MrzRobustness, MalformedInputNeverThrows) {
    const QString inputs[] = {
        "",
        " ",
        "\t\r\n",
        "<",
        QString(10000, QChar(u'<')),
        QString(10000, QChar(u'A')),
        QString(5000, QChar(u'O')) + "<<",
        QString(300, QChar(0xAB)),
        u8("ПАСПОРТ<<ИВАНОВ<<ИВАН<<<<<<<<<<<<<<<<<<<<<"),
        u8("护照<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<"),
        u8("\xd9\xa1\xd9\xa2\xd9\xa3<<"
           "\xd9\xa4\xd9\xa5\xd9\xa6\xd9\xa7\xd9\xa8\xd9\xa9\xd9\xa0\xd9\xa1\xd9\xa2"),
        u8("\xf0\x9f\x98\x80<<\xf0\x9f\x98\x80\xf0\x9f\x98\x80<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<"),
        QString(QChar(0xD800)) + "<<" + QChar(0xDC00) + QString(40, QChar(u'<')), // unpaired surrogates
        QString::fromUtf16(u"\u0000\u0001\u001e\u007f<<\u200b\u202e\ufeff", 9),
        u8("ß<<ß<<ß<<ß<<ß<<ß<<ß<<ß<<ß<<ß<<ß<<ß<<ß<<ß<<"),
    };
    for (const QString& in : inputs) {
        SCOPED_TRACE(in.left(40).toStdString());
        auto exercise = [&] {
            const QString n = normalize_line(in);
            EXPECT_TRUE(n.isEmpty() || MRZ_CHARS().match(n).hasMatch());
            looks_like_mrz(in);
            _is_mrz_line2(in);
            check_digit(in);
            is_valid(in, in);
            fit_length(in, 44);
            _fix_field(in, in.left(1), true);
            _parse_date(in, DateKind::birth);
            _names(in);
            _sex(in);
            for (qsizetype n_lines : {1, 2, 3, 4})
                parse_mrz(QStringList(n_lines, in));
            find_mrz(QStringList(5, in));
            // The parsers themselves, on text that never went through cleaning.
            _parse_td3_td2(in, in, 44);
            _parse_td3_td2(in, in, 36);
            _parse_td1(in, in, in);
            // One damaged line beside a good one.
            parse_mrz({samples::td3_specimen()[0], in});
            parse_mrz({samples::td1_specimen()[0], in, samples::td1_specimen()[2]});
        };
        EXPECT_NO_THROW(exercise());
    }
}

} // namespace
} // namespace docuvio::mrz
