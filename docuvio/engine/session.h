#pragma once
// DocumentSession: the merged reading of one document across successive scans (both faces of a card,
// many live frames), with the events each reading caused. Belongs to one thread.
#include "docuvio/engine/scan_result.h"
#include "docuvio/readers/fieldmap.h"

#include <QSet>
#include <QString>

#include <opencv2/core/mat.hpp>

#include <initializer_list>
#include <optional>

namespace docuvio::session {

// What merging one reading did (DocumentSession::add).
enum class Event {
    NEW,       // restarted on another document
    VALID,     // first valid main reading
    UPDATED,   // the merged fields changed
    UNCHANGED, // the merged fields did not change
    IGNORED,   // nothing usable; not merged
};

// The events of one reading: a set, which callers ask for members.
class Events {
public:
    constexpr Events() = default;
    constexpr Events(std::initializer_list<Event> events) {
        for (const Event e : events)
            insert(e);
    }

    constexpr void insert(Event e) { bits_ |= bit(e); }
    constexpr bool contains(Event e) const { return (bits_ & bit(e)) != 0; }
    friend constexpr bool operator==(Events, Events) = default;

private:
    static constexpr unsigned bit(Event e) { return 1u << static_cast<unsigned>(e); }
    unsigned bits_ = 0;
};

// Value text -> number of readings that gave it, in first-seen order.
using VoteCounts = OrderedMap<int>;

class DocumentSession {
public:
    DocumentSession();

    // Forgets everything: no main or last reading, no identity, no votes, no heuristics, no face.
    void reset();

    // Merges one reading and reports what it changed. The reading is never modified.
    Events add(const scanner::ScanResultPtr& reading);

    // The merged fields, built anew on every call.
    FieldMap fields() const;

    // No main reading and no printed value voted yet.
    bool empty() const;
    // The main reading is valid (a valid MRZ or a parsed barcode).
    bool valid() const;
    // Names of the failed checks of the main reading's MRZ; they double as field keys.
    QSet<QString> bad_fields() const;

    // The reading whose fields form the base of the merged map.
    const scanner::ScanResultPtr& main() const { return main_; }
    // The last reading that was merged.
    const scanner::ScanResultPtr& last() const { return last_; }
    // The identity of the current document, once a reading gave one.
    const std::optional<QString>& doc_id() const { return doc_id_; }
    // Field key -> votes for each printed value, in first-seen order.
    const OrderedMap<VoteCounts>& votes() const { return votes_; }
    // Heuristic fields of the latest reading merged while there was no main reading.
    const FieldMap& extra() const { return extra_; }
    // The holder's photograph: the very image object of the reading it came from, so a caller can
    // tell a new photograph by its data pointer.
    const std::optional<cv::Mat>& face() const { return face_; }

private:
    scanner::ScanResultPtr main_;
    scanner::ScanResultPtr last_;
    std::optional<QString> doc_id_;
    OrderedMap<VoteCounts> votes_;
    FieldMap extra_;
    std::optional<cv::Mat> face_;
};

} // namespace docuvio::session
