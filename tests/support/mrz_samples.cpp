/*
 * Returns fixed specimen lines, and lays out new ones from an MrzData by padding each field to its
 * width and joining the fields in order. Check digits are computed over fields already padded, and
 * the composite digit comes last because it covers fields that carry their own digits.
 */
#include "support/mrz_samples.h"

#include "docuvio/readers/mrz.h"

namespace docuvio::samples {

namespace {

// The last argument cuts a longer text down to `n`, so a line keeps its length whatever the data:
// "ESPANA" in a field of 3 becomes "ESP".
QString pad(const QString& s, qsizetype n) { return s.leftJustified(n, QChar(u'<'), true); }

QString with_digit(const QString& field) { return field + mrz::check_digit(field); }

QString names(const MrzData& d, qsizetype n) { return pad(d.surname + "<<" + d.given_names, n); }

} // namespace

QStringList td3_specimen() {
    return {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};
}
QStringList td2_specimen() {
    return {"I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "D231458907UTO7408122F1204159<<<<<<<6"};
}
QStringList td1_specimen() {
    return {"I<UTOD231458907<<<<<<<<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<6",
            "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
}
QStringList mrv_a_specimen() {
    return {"V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "L8988901C4XXX4009078F96121096ZE184226B<<<<<<"};
}
QStringList mrv_b_specimen() {
    return {"V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "L8988901C4XXX4009078F9612109<<<<<<<<"};
}
QStringList spanish_id_card() {
    return {"IDESPBAA000589599999999R<<<<<<", "8001014F3106017ESP<<<<<<<<<<<5",
            "ESPANOLA<ESPANOLA<<CARMEN<<<<<"};
}

// TD3 (44 characters, a personal number with its own digit) or TD2 (36, optional data without one).
static QStringList make_two_line(const MrzData& d, qsizetype length) {
    const QString number = with_digit(pad(d.number, 9));
    // Dates and sex are not padded: a date must have 6 characters and the sex 1, or the fields
    // after them shift.
    const QString birth = with_digit(d.birth);
    const QString expiry = with_digit(d.expiry);
    // The fields before this one take 10 + 3 + 7 + 1 + 7 = 28 characters; 15 or 7 more and the
    // composite digit give 44 or 36.
    const QString optional = length == 44 ? with_digit(pad(d.optional, 14)) : pad(d.optional, 7);
    const QString lower = number + pad(d.nationality, 3) + birth + d.sex + expiry + optional;
    // The composite digit skips nationality and sex, so it is computed from the separate parts and
    // not from `lower`.
    return {pad(d.code, 2) + pad(d.issuer, 3) + names(d, length - 5),
            lower + mrz::check_digit(number + birth + expiry + optional)};
}

QStringList make_td3(const MrzData& d) { return make_two_line(d, 44); }
QStringList make_td2(const MrzData& d) { return make_two_line(d, 36); }

static QStringList make_visa(const MrzData& d, qsizetype length) {
    const QString lower = with_digit(pad(d.number, 9)) + pad(d.nationality, 3) + with_digit(d.birth) + d.sex +
                          with_digit(d.expiry) + pad(d.optional, length - 28);
    return {pad(d.code, 2) + pad(d.issuer, 3) + names(d, length - 5), lower};
}

QStringList make_mrv_a(const MrzData& d) { return make_visa(d, 44); }
QStringList make_mrv_b(const MrzData& d) { return make_visa(d, 36); }

QStringList make_td1(const MrzData& d) {
    const QString upper =
        pad(d.code, 2) + pad(d.issuer, 3) + with_digit(pad(d.number, 9)) + pad(d.optional, 15);
    const QString birth = with_digit(d.birth);
    const QString expiry = with_digit(d.expiry);
    const QString middle = birth + d.sex + expiry + pad(d.nationality, 3) + QString(11, QChar(u'<'));
    // `upper.mid(5)` drops the code and issuer; `middle.mid(18)` keeps the 11 fillers after birth,
    // sex, expiry and nationality (7 + 1 + 7 + 3).
    return {upper, middle + mrz::check_digit(upper.mid(5) + birth + expiry + middle.mid(18)), names(d, 30)};
}

} // namespace docuvio::samples
