/*
 * Checks the string helpers that strip, slice, fold and read digits, then the field keys and the
 * map that holds typed values under them. The text tests use characters outside ASCII because the
 * helpers work in code points and Unicode classes, not in bytes. The map tests separate two rules
 * that are easy to confuse: keys keep the order in which they were added, yet two maps compare
 * equal whatever that order is. Each test builds its own input, so none depends on another having
 * run.
 */
#include "docuvio/readers/fieldmap.h"
#include "docuvio/readers/text.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace docuvio {
namespace {

// Some literals are split after a hex escape because \x takes all the hex digits that follow:
// unsplit, \x1dDAQ123 would read \x1dDA as one character, too large for a char.
TEST(Text, StripRemovesUnicodeSpaceAndRecordSeparators) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  abc \t\n", "abc"},
        {"\x1e\x1d"
         "DAQ123\x1c\x1f",
         "DAQ123"},
        {"\xc2\xa0x\xe2\x80\x83", "x"}, // no-break space, em space
        {"\xc2\x85y\x0b\x0c", "y"},
        {"\xe1\xa0\x8ez", "\xe1\xa0\x8ez"}, // U+180E is no longer white space
        {"", ""},
        {" \t ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::strip(u8(c.in)), u8(c.out)) << c.in;
}

// A given set replaces the default white space, so a tab stays when the set holds only a blank.
// Characters of the set inside the text are kept.
TEST(Text, StripWithCharacterSet) {
    EXPECT_EQ(text::strip(u": /Juan-. ", u" :/.-"), "Juan");
    EXPECT_EQ(text::strip(u"<<AB<C<<", u"<"), "AB<C");
    EXPECT_EQ(text::rstrip(u"SMITH<<JOHN<<<", u"<"), "SMITH<<JOHN");
    EXPECT_EQ(text::strip(u"\tA\t", u" "), "\tA\t");
}

TEST(Text, CodePointsCountAndSlice) {
    const QString s = u8("a\xf0\x9d\x90\x80"
                         "bc"); // "a" MATHEMATICAL BOLD A "bc"
    // The bold A takes two UTF-16 units, so the QString holds 5 units for 4 code points; slicing
    // by units would cut the pair.
    EXPECT_EQ(text::length(s), 4);
    EXPECT_EQ(text::slice(s, 1, 2), u8("\xf0\x9d\x90\x80"));
    EXPECT_EQ(text::slice(s, 2), "bc");
    EXPECT_EQ(text::slice(u"ab", 3), "");
    // The third argument is an end position, not a count: from 4 to 2 is empty, where a count of 2
    // would give "ef".
    EXPECT_EQ(text::slice(u"abcdef", 4, 2), "");
    EXPECT_EQ(text::slice(u"abcdef", -2), "ef");
    EXPECT_EQ(text::slice(u"abcdef", 0, 40), "abcdef");

    // U+FEFF (zero-width no-break space) is a character of the text, also at its start: never taken
    // for a byte-order mark and dropped.
    const QString zw(2, QChar(0xFEFF));
    EXPECT_EQ(text::slice(zw + "ab", 0, 3), zw + "a");
    EXPECT_EQ(text::from_u32(text::to_u32(zw + "ab")), zw + "ab");
    EXPECT_EQ(text::fold_marks(zw + u8("á")), zw + "a");
}

TEST(Text, FullUpperCase) {
    EXPECT_EQ(text::upper(u8("straße")), "STRASSE");
    EXPECT_EQ(text::upper(u8("\xef\xac\x81n")), "FIN"); // U+FB01 ligature fi
    EXPECT_EQ(text::upper(u8("ñá")), u8("ÑÁ"));
}

TEST(Text, DecimalDigitsOfAnyScript) {
    EXPECT_TRUE(text::is_all_digits(u"0123"));
    EXPECT_TRUE(text::is_all_digits(u8("٠١٣١١٩٨٥")));
    EXPECT_FALSE(text::is_all_digits(u""));
    EXPECT_FALSE(text::is_all_digits(u8("12²"))); // superscript two is a number, not a decimal digit
    EXPECT_FALSE(text::is_all_digits(u"12 3"));
    // The leading zero is lost, so a caller that needs all eight digits of a date must keep the
    // text.
    EXPECT_EQ(text::to_int(u8("٠١٣١١٩٨٥")), 1311985);
    EXPECT_EQ(text::to_int(u"x1"), std::nullopt);
}

TEST(Text, FoldMarksDecomposesAndDropsCombiningMarks) {
    EXPECT_EQ(text::fold_marks(u8("Łódź")), u8("Łodz"));
    EXPECT_EQ(text::fold_marks(u8("Nº")), "No");
    EXPECT_EQ(text::fold_marks(u8("ÑANDÚ")), "NANDU");
}

TEST(FieldKeys, EachNameNamesItsOwnFieldAndOtherKeysPassByName) {
    for (const FieldInfo& info : FIELDS) {
        // Two fields sharing a name would fail here, as one key can lead back to only one of them.
        EXPECT_EQ(find_field(field_key(info.field)), info.field) << info.name;
        EXPECT_EQ(field_key(info.field), QString::fromLatin1(info.name.data(), info.name.size()));
    }
    EXPECT_EQ(find_field(u"height"), std::nullopt);
    EXPECT_EQ(where_shown(u"height"), Shown::everywhere);
    EXPECT_EQ(label_of(u"height"), nullptr);

    FieldMap m;
    m.set(Field::surname, "GARCIA");
    m.set("height", "180");
    // The text key and Field::surname reach the same entry, so this overwrites "GARCIA" in place.
    m.set("surname", "LOPEZ");
    EXPECT_EQ(m.keys(), (QStringList{"surname", "height"}));
    EXPECT_EQ(text_of(m, Field::surname), "LOPEZ");
}

TEST(FieldMap, KeepsInsertionOrderAndPlaceOnRewrite) {
    FieldMap m;
    m.set("surname", "GARCIA");
    m.set("valid", true);
    m.set("expired", std::nullopt);
    m.set("surname", "LOPEZ");
    EXPECT_EQ(m.keys(), (QStringList{"surname", "valid", "expired"}));
    EXPECT_EQ(m.find(u"surname")->text(), "LOPEZ");
    // An erased place is not filled again: "city" goes to the end.
    m.erase(u"valid");
    m["city"] = "MADRID";
    EXPECT_EQ(m.keys(), (QStringList{"surname", "expired", "city"}));
}

TEST(FieldMap, EqualityIgnoresOrderButNotTypes) {
    FieldMap a{{"a", "1"}, {"b", true}};
    FieldMap b{{"b", true}, {"a", "1"}};
    EXPECT_EQ(a, b);
    b.set("b", "true");
    EXPECT_NE(a, b);
    EXPECT_NE((FieldMap{{"x", false}}), (FieldMap{{"x", ""}}));
    EXPECT_NE((FieldMap{{"x", ""}}), (FieldMap{{"x", std::nullopt}}));
}

TEST(FieldMap, EmptyValues) {
    struct Case {
        FieldValue v;
        bool empty;
    } cases[] = {
        {FieldValue(), true},
        {FieldValue(false), true},
        {FieldValue(""), true},
        {FieldValue(QStringList{}), true},
        {FieldValue(Checks{}), true},
        {FieldValue(true), false},
        {FieldValue(" "), false},
        {FieldValue(QStringList{""}), false},
        {FieldValue(Checks{{"composite", false}}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.v.is_empty(), c.empty);
}

} // namespace
} // namespace docuvio
