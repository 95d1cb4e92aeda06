/*
 * Decides whether a FieldValue counts as empty by dispatching on the type its variant currently
 * holds.
 */
#include "docuvio/readers/fieldmap.h"

namespace docuvio {

bool FieldValue::is_empty() const {
    struct Visitor {
        bool operator()(std::monostate) const { return true; }
        // Here false is empty, so true is the one non-empty bool.
        bool operator()(bool b) const { return !b; }
        bool operator()(const QString& s) const { return s.isEmpty(); }
        bool operator()(const QStringList& l) const { return l.isEmpty(); }
        bool operator()(const Checks& c) const { return c.empty(); }
    };
    return std::visit(Visitor{}, v_);
}

} // namespace docuvio
