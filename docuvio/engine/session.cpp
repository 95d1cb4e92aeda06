#include "docuvio/engine/session.h"

#include "docuvio/readers/text.h"
#include "docuvio/readers/visual.h"

namespace docuvio::session {

namespace {

// The comparison form of a name: its normal form without blanks and "/", so that writings that
// differ only in accents, case, punctuation or spacing compare equal.
QString _plain(QStringView text) {
    QString s = visual::norm(text);
    s.remove(u' ');
    s.remove(u'/');
    return s;
}

// Whether a reading holds anything worth merging.
bool _relevant(const scanner::ScanResult& reading) {
    // A located document with one printed field counts; a loose text needs two to be taken for one.
    return reading.found() || (reading.quad && !reading.visual.empty()) || reading.visual.size() >= 2;
}

// The winning printed value of a key's votes: most votes, then the longest, then the first seen.
QString _voted(const VoteCounts& counts) {
    QString best;
    int best_count = 0;
    qsizetype best_length = -1;
    // A longer reading of the same count wins: OCR more often drops characters than invents them.
    for (const auto& [value, count] : counts) {
        const qsizetype length = text::length(value);
        if (count > best_count || (count == best_count && length > best_length)) {
            best = value;
            best_count = count;
            best_length = length;
        }
    }
    return best;
}

} // namespace

DocumentSession::DocumentSession() { reset(); }

void DocumentSession::reset() {
    main_.reset();
    last_.reset();
    doc_id_.reset();
    votes_.clear();
    extra_.clear();
    face_.reset();
}

bool DocumentSession::empty() const { return !main_ && votes_.empty(); }

bool DocumentSession::valid() const { return main_ && main_->valid(); }

QSet<QString> DocumentSession::bad_fields() const {
    QSet<QString> out;
    if (main_ && main_->mrz)
        for (const auto& [name, passed] : main_->mrz->checks)
            if (!passed)
                out.insert(name);
    return out;
}

Events DocumentSession::add(const scanner::ScanResultPtr& reading) {
    Events events;
    if (!reading) {
        events.insert(Event::IGNORED);
        return events;
    }
    const scanner::ScanResult& r = *reading;
    const std::optional<QString> id = r.document_id();
    const bool has_id = id && !id->isEmpty();

    if (has_id && doc_id_ && !doc_id_->isEmpty() && *id != *doc_id_) {
        reset();
        events.insert(Event::NEW);
    }
    if (!_relevant(r)) {
        events.insert(Event::IGNORED);
        return events;
    }

    const FieldMap before = fields();
    if (has_id)
        doc_id_ = id;

    // The first valid reading becomes the main one and stays until reset; before that, the reading
    // with the best MRZ so far (the newer one on a tie).
    if (r.valid() && !valid()) {
        main_ = reading;
        events.insert(Event::VALID);
    } else if (r.found() && !valid()) {
        if (!main_ || (r.mrz && (!main_->mrz || r.mrz->score() >= main_->mrz->score())))
            main_ = reading;
    }

    if (!main_ && !r.extra.empty())
        extra_ = r.extra;

    for (const auto& [key, value] : r.visual) {
        VoteCounts& counts = votes_[key];
        counts[value.text()] += 1;
    }

    if (r.face && (!face_ || main_ == reading))
        face_ = r.face; // shares the pixels: the same image object as the reading's

    last_ = reading;
    events.insert(fields() == before ? Event::UNCHANGED : Event::UPDATED);
    return events;
}

FieldMap DocumentSession::fields() const {
    FieldMap out;
    if (main_) {
        out = main_->base_fields();
    } else {
        if (!votes_.empty() || !extra_.empty())
            out.set(Field::source, scanner::SOURCE_OCR);
        for (const auto& [key, value] : extra_)
            out.set(key, value);
    }

    for (const auto& [key, counts] : votes_) {
        const QString voted = _voted(counts);
        const FieldValue* have = out.find(key);
        if (!have || have->is_empty()) {
            out.set(key, voted);
        } else if ((key == field_key(Field::surname) || key == field_key(Field::given_names)) &&
                   _plain(voted) == _plain(have->text()) &&
                   visual::norm(voted).count(u' ') >= visual::norm(have->text()).count(u' ')) {
            // The printed form keeps the accents and punctuation that the MRZ alphabet lacks, unless
            // the OCR lost the blanks between its words ("ANNAMARIA" for "ANNA MARIA").
            out.set(key, voted);
        }
    }

    const FieldValue* birth = out.find(Field::birth_date);
    const FieldValue* expiry = out.find(Field::expiry_date);
    if ((birth && !birth->is_empty()) || (expiry && !expiry->is_empty()))
        out.erase(Field::dates_found);
    return out;
}

} // namespace docuvio::session
