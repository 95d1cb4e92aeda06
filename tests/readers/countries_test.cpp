/*
 * Checks the lookup that turns a document's country code into a Spanish name, from three sides.
 * One table feeds it untidy, unknown and empty codes, a second pins the exact wording of the
 * special codes, and a full code list is compared with the size of the table behind the lookup.
 * The tests share no state and can run in any order. A row added to or removed from that table
 * needs the same change in the full list, or the size comparison fails.
 */
#include "docuvio/readers/countries.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace docuvio::countries {
namespace {

// Cleaning comes before the lookup: outer spaces and fillers go and letters are raised, so "D<<"
// is looked up as "D". "<<<" and "  " clean down to nothing and therefore get the same answer as
// an empty code.
TEST(Countries, CountryName) {
    struct Case {
        // A QString, not a C string, so that the table can hold a null string beside the empty
        // one.
        QString code;
        const char* name;
    } cases[] = {
        {"ESP", "España"},
        {"esp", "España"},
        {" esp ", "España"},
        {"D<<", "Alemania"},
        {"DEU", "Alemania"},
        {"XXA", "Apátrida"},
        {"COD", "República Democrática del Congo"},
        {"GBN", "Reino Unido (nacional de ultramar)"},
        {"XXB", "Refugiado (Conv. 1951)"},
        {"zzz", "ZZZ"},   // unknown: the cleaned code itself
        {"E SP", "E SP"}, // inner spaces stay, so no match
        {"", "Desconocido"},
        {QString(), "Desconocido"},
        {"<<<", "Desconocido"},
        {"  ", "Desconocido"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(country_name(c.code), u8(c.name)) << c.code.toStdString();
}

TEST(Countries, SpecialCodesByTheirExactName) {
    // The rows that are not the plain short name of a state: organisations, British nationality
    // classes, stateless persons and refugees, and the codes that share or qualify a state's name.
    struct Case {
        const char* code;
        const char* name;
    } cases[] = {
        {"D", "Alemania"},
        {"RKS", "Kosovo"},
        {"UNK", "Kosovo (UNMIK)"},
        {"BES", "Caribe Neerlandés"},
        {"GBR", "Reino Unido"},
        {"GBD", "Reino Unido (territorio dependiente)"},
        {"GBN", "Reino Unido (nacional de ultramar)"},
        {"GBO", "Reino Unido (ciudadano de ultramar)"},
        {"GBP", "Reino Unido (persona protegida)"},
        {"GBS", "Reino Unido (súbdito)"},
        {"EUE", "Unión Europea"},
        {"UNO", "Naciones Unidas"},
        {"UNA", "Agencia de la ONU"},
        {"XOM", "Orden de Malta"},
        {"XPO", "Interpol"},
        {"XXA", "Apátrida"},
        {"XXB", "Refugiado (Conv. 1951)"},
        {"XXC", "Refugiado (otro)"},
        {"XXX", "Nacionalidad no especificada"},
        {"XCC", "Comunidad del Caribe"},
        {"XES", "Org. Estados del Caribe Oriental"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(country_name(QString::fromLatin1(c.code)), u8(c.name)) << c.code;
}

TEST(Countries, EveryMrzCodeHasASpanishName) {
    // Each piece but the last ends in a space because the compiler joins them: without it "BRB"
    // and "BLR" would become the unknown code "BRBBLR". Each code must stand here once, since a
    // repeated one would raise the count and could hide an extra row in the table.
    const QStringList codes = QStringLiteral("AFG ALB DZA AND AGO ATG ARG ARM AUS AUT AZE BHS BHR BGD BRB "
                                             "BLR BEL BLZ BEN BTN BOL BIH BWA BRA BRN "
                                             "BGR BFA BDI CPV KHM CMR CAN CAF TCD CHL CHN COL COM COG COD "
                                             "CRI CIV HRV CUB CYP CZE DNK DJI DMA DOM "
                                             "ECU EGY SLV GNQ ERI EST SWZ ETH FJI FIN FRA GAB GMB GEO DEU D "
                                             "GHA GRC GRD GTM GIN GNB GUY HTI HND HKG "
                                             "HUN ISL IND IDN IRN IRQ IRL ISR ITA JAM JPN JOR KAZ KEN KIR "
                                             "PRK KOR RKS KWT KGZ LAO LVA LBN LSO LBR "
                                             "LBY LIE LTU LUX MAC MDG MWI MYS MDV MLI MLT MHL MRT MUS MEX "
                                             "FSM MDA MCO MNG MNE MAR MOZ MMR NAM NRU "
                                             "NPL NLD NZL NIC NER NGA MKD NOR OMN PAK PLW PSE PAN PNG PRY "
                                             "PER PHL POL PRT PRI QAT ROU RUS RWA KNA "
                                             "LCA VCT WSM SMR STP SAU SEN SRB SYC SLE SGP SVK SVN SLB SOM "
                                             "ZAF SSD ESP LKA SDN SUR SWE CHE SYR TWN "
                                             "TJK TZA THA TLS TGO TON TTO TUN TUR TKM TUV UGA UKR ARE GBR "
                                             "USA URY UZB VUT VAT VEN VNM YEM ZMB ZWE "
                                             "ABW AIA BMU CUW CYM GIB GRL FRO MSR NCL PYF SXM TCA VGB BES "
                                             "GBD GBN GBO GBP GBS EUE UNO UNA UNK XOM "
                                             "XPO XXA XXB XXC XXX XCC XES")
                                  .split(u' ');
    for (const QString& code : codes) {
        const QString name = country_name(code);
        // An unknown code comes back as itself, so equality means a missing row. This holds only
        // while the list is written clean: "zzz" would return "ZZZ" and pass unnoticed.
        EXPECT_NE(name, code) << "no name for " << code.toStdString();
        EXPECT_FALSE(name.isEmpty());
    }
    // And nothing beyond them.
    EXPECT_EQ(COUNTRIES().size(), codes.size());
}

} // namespace
} // namespace docuvio::countries
