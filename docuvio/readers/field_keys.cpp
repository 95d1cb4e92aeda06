/*
 * Translates both ways between fields and their text keys over the FIELDS table. A field indexes
 * its row directly, while a text key is found by linear search. where_shown and label_of run that
 * search first and fall back to a default when it finds nothing.
 */
#include "docuvio/readers/field_keys.h"

#include "docuvio/readers/text.h"

#include <algorithm>
#include <iterator>

namespace docuvio {

namespace {

// Swapping two rows makes their index and enum value differ, which fails the build.
constexpr bool rows_in_enum_order() {
    for (std::size_t i = 0; i < std::size(FIELDS); ++i)
        if (static_cast<std::size_t>(FIELDS[i].field) != i)
            return false;
    return true;
}
static_assert(rows_in_enum_order(), "field_info finds a field's row by its place in the enum");

} // namespace

const QString& field_key(Field f) {
    // Built on the first call, so other files may call this during static initialisation.
    static const auto keys = [] {
        std::array<QString, std::size(FIELDS)> out;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = text::latin1(FIELDS[i].name);
        return out;
    }();
    return keys[static_cast<std::size_t>(f)];
}

std::optional<Field> find_field(QStringView key) {
    const auto it = std::find_if(std::begin(FIELDS), std::end(FIELDS),
                                 [&](const FieldInfo& info) { return key == text::latin1(info.name); });
    return it == std::end(FIELDS) ? std::nullopt : std::optional<Field>(it->field);
}

Shown where_shown(QStringView key) {
    const auto field = find_field(key);
    return field ? field_info(*field).shown : Shown::everywhere;
}

const char* label_of(QStringView key) {
    const auto field = find_field(key);
    return field ? field_info(*field).label : nullptr;
}

} // namespace docuvio
