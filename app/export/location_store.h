#pragma once
// The locations of one export, read from the Locations file in one go (data/ordered_read.h) and
// kept in the order of the export's key as compact entries: the texts without their trailing
// blanks side by side in one buffer, and per location their lengths, the rating and where its
// site information lies. At 100 000 locations of the usual kind that is about 12 MB (24 bytes an
// entry and some 100 bytes of text), against the 40 MB of their records; the file itself is read
// in one snapshot, so the export writes one state of it.
//
// With a selected category only the locations of that category are kept (letter case and
// trailing blanks ignored); the others keep an empty place, so that a run still counts them.
//
// Callers: the export job (app/export/export_job.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/export/writer.h"
#include "data/ordered_read.h"

namespace sitedex::app::exporting {

class LocationStore final : public data::KeyOrderSink {
public:
    // selected: keep only the locations of this category (empty: keep all).
    LocationStore(bool selectedOnly, std::string selected);

    // Reads every location of SITEDX in the order of `key`, with the site information when
    // withSiteInfo. 0 or the error code (posted as by a statement).
    int32_t read(data::KeyDecl& key, bool withSiteInfo);

    // Places in the order, kept or not.
    size_t size() const { return m_entries.size(); }
    // The location at place i; false when it is not kept.
    bool row(size_t i, LocationRow& out) const;

    void expect(size_t count) override;
    void record(size_t rank, const char* record) override;
    void memo(size_t rank, size_t memo, std::string_view text) override;

private:
    struct Entry {
        uint64_t text = kNotKept;  // where its texts begin in m_text
        uint64_t info = 0;         // where its site information begins in m_text
        uint32_t infoLength = 0;
        uint8_t category = 0, location = 0, description = 0;  // lengths, in this order from `text`
        int8_t rating = 0;  // URL:RATING holds two digits
    };
    static constexpr uint64_t kNotKept = ~uint64_t(0);
    Entry& at(size_t rank);

    const bool m_selectedOnly;
    const std::string m_selected;
    std::vector<Entry> m_entries;
    std::string m_text;
};

}  // namespace sitedex::app::exporting
