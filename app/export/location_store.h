#pragma once
// The locations of one export, read from the Locations file in one go (data/ordered_read.h) and
// kept in the order of the export's key as compact entries: the texts without their trailing
// blanks side by side in blocks of a megabyte, and per location where they lie, their lengths and
// the rating. At 100 000 locations of the usual kind that is about 13 MB (24 bytes an
// entry and some 100 bytes of text), against the 40 MB of their records; the file itself is read
// in one snapshot, so the export writes one state of it.
//
// With a selected category only the locations of that category are kept (letter case and
// trailing blanks ignored); the others keep an empty place, so that a run still counts them.
//
// Callers: the export job (app/export/export_job.h).

#include <cstddef>
#include <cstdint>
#include <memory>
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
        const char* text = nullptr;  // its texts, one after the other; null: not kept
        const char* info = nullptr;  // its site information
        uint32_t infoLength = 0;
        uint8_t category = 0, location = 0, description = 0;  // lengths, in this order from `text`
        int8_t rating = 0;  // URL:RATING holds two digits
    };
    Entry& at(size_t rank);
    // Room for n more bytes of text, which stays where it is (the entries point into it).
    char* room(size_t n);

    const bool m_selectedOnly;
    const std::string m_selected;
    std::vector<Entry> m_entries;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_free = nullptr;  // the unused end of the last block
    size_t m_left = 0;
};

}  // namespace sitedex::app::exporting
