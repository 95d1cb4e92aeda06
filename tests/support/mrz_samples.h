#pragma once
// Machine-readable zones for tests: the specimens that ICAO Doc 9303 prints for each format, and
// builders that lay out any data with correct check digits.
#include <QString>
#include <QStringList>

namespace docuvio::samples {

// The ICAO specimens (holder ERIKSSON, ANNA MARIA of Utopia, born 1974-08-12, expiry 2012-04-15;
// the visas: born 1940-09-07, expiry 1996-12-10). Every check digit passes.
QStringList td3_specimen();   // passport, 2 x 44
QStringList td2_specimen();   // identity document, 2 x 36
QStringList td1_specimen();   // identity card, 3 x 30
QStringList mrv_a_specimen(); // visa, 2 x 44
QStringList mrv_b_specimen(); // visa, 2 x 36
// A Spanish identity card in the TD1 layout (ESPANOLA ESPANOLA, CARMEN; expiry 2031-06-01).
QStringList spanish_id_card();

// The data of a zone; dates are YYMMDD, texts may hold fillers.
struct MrzData {
    QString code = QStringLiteral("P<");
    QString issuer = QStringLiteral("ESP");
    QString surname = QStringLiteral("GARCIA<LOPEZ");
    QString given_names = QStringLiteral("MARIA<JOSE");
    QString number = QStringLiteral("PAA123456");
    QString nationality = QStringLiteral("ESP");
    QString birth = QStringLiteral("850315");
    QString sex = QStringLiteral("F");
    QString expiry = QStringLiteral("300101");
    QString optional; // TD3: personal number (14); TD2: 7; TD1: upper optional data (15); MRV-A: 16; MRV-B: 8
};

// `data` laid out with every check digit computed: a valid zone of that format.
QStringList make_td3(const MrzData& data);
QStringList make_td2(const MrzData& data);
QStringList make_td1(const MrzData& data);
// Visas: the lower line ends in optional data (16 or 8 characters) with no digit of its own and no
// composite digit.
QStringList make_mrv_a(const MrzData& data);
QStringList make_mrv_b(const MrzData& data);

} // namespace docuvio::samples
