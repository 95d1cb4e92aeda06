#pragma once
// FieldMap: the named fields of one reading. Keys keep the order in which they were first written
// (writing to a present key keeps its place); equality ignores that order.
#include "docuvio/readers/field_keys.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace docuvio {

// A small string-keyed map that keeps insertion order. Lookups are linear: field maps hold a few
// dozen entries at most.
template <class V> class OrderedMap {
public:
    using Entry = std::pair<QString, V>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries) {
        for (const auto& [k, v] : entries)
            set(k, v);
    }

    const V* find(QStringView key) const {
        auto it =
            std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
        return it == entries_.end() ? nullptr : &it->second;
    }
    V* find(QStringView key) { return const_cast<V*>(std::as_const(*this).find(key)); }
    bool contains(QStringView key) const { return find(key) != nullptr; }

    // Writes `value` under `key`: in place when the key is present, else appended.
    void set(const QString& key, V value) {
        if (V* v = find(key))
            *v = std::move(value);
        else
            entries_.emplace_back(key, std::move(value));
    }
    // The value under `key`, appending a default one when the key is missing.
    V& operator[](const QString& key) {
        if (V* v = find(key))
            return *v;
        return entries_.emplace_back(key, V{}).second;
    }
    bool erase(QStringView key) {
        auto it =
            std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
        if (it == entries_.end())
            return false;
        entries_.erase(it);
        return true;
    }
    void clear() { entries_.clear(); }

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    QStringList keys() const {
        QStringList out;
        for (const auto& e : entries_)
            out << e.first;
        return out;
    }

    // Same keys with equal values, in any order.
    friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
        if (a.size() != b.size())
            return false;
        for (const auto& [k, v] : a.entries_) {
            const V* other = b.find(k);
            if (!other || !(*other == v))
                return false;
        }
        return true;
    }

private:
    std::vector<Entry> entries_;
};

// Check name -> passed, in the order the checks were made.
using Checks = OrderedMap<bool>;

// One value of a field map: absent (prints as null), yes/no, text, a list of texts (the MRZ lines)
// or a check map. Types are distinct: false, "" and absent are three different values.
class FieldValue {
public:
    using Storage = std::variant<std::monostate, bool, QString, QStringList, Checks>;

    FieldValue() = default;
    FieldValue(std::nullopt_t) {}
    FieldValue(bool b) : v_(b) {}
    FieldValue(QString s) : v_(std::move(s)) {}
    FieldValue(const char* utf8) : v_(QString::fromUtf8(utf8)) {}
    FieldValue(QStringList l) : v_(std::move(l)) {}
    FieldValue(Checks c) : v_(std::move(c)) {}

    bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
    bool is_bool() const { return std::holds_alternative<bool>(v_); }
    bool is_text() const { return std::holds_alternative<QString>(v_); }
    bool is_list() const { return std::holds_alternative<QStringList>(v_); }
    bool is_checks() const { return std::holds_alternative<Checks>(v_); }

    // Typed access; a value of another type gives the type's empty value.
    bool as_bool() const { return is_bool() && std::get<bool>(v_); }
    QString text() const { return is_text() ? std::get<QString>(v_) : QString(); }
    QStringList list() const { return is_list() ? std::get<QStringList>(v_) : QStringList(); }
    Checks checks() const { return is_checks() ? std::get<Checks>(v_) : Checks(); }

    // Absent, "", false, an empty list or an empty map: the values that filling rules overwrite.
    bool is_empty() const;

    const Storage& storage() const { return v_; }
    friend bool operator==(const FieldValue& a, const FieldValue& b) { return a.v_ == b.v_; }

private:
    Storage v_;
};

// The fields of one reading, under the keys of the field table (Field) or, for keys the table lacks,
// under their own names.
class FieldMap : public OrderedMap<FieldValue> {
public:
    using OrderedMap::contains;
    using OrderedMap::erase;
    using OrderedMap::find;
    using OrderedMap::OrderedMap;
    using OrderedMap::set;

    const FieldValue* find(Field f) const { return find(QStringView(field_key(f))); }
    FieldValue* find(Field f) { return find(QStringView(field_key(f))); }
    bool contains(Field f) const { return find(f) != nullptr; }
    void set(Field f, FieldValue value) { set(field_key(f), std::move(value)); }
    bool erase(Field f) { return erase(QStringView(field_key(f))); }
};

// The text under `key`; "" when the key is missing or holds another type.
inline QString text_of(const FieldMap& m, QStringView key) {
    const FieldValue* v = m.find(key);
    return v ? v->text() : QString();
}
inline QString text_of(const FieldMap& m, Field f) { return text_of(m, QStringView(field_key(f))); }

} // namespace docuvio
