#include "app/export/location_store.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "data/dictionary.h"
#include "data/fields.h"

namespace sitedex::app::exporting {

namespace {

// Without its trailing blanks. Fields are mostly padding (a location of 60 bytes in 255), so the
// blanks are passed over sixteen (or eight) at a time.
std::string_view clipped(std::string_view text) {
    constexpr uint64_t kBlanks = 0x2020202020202020ull;
    const char* p = text.data();
    size_t n = text.size();
#if defined(__SSE2__)
    const __m128i blanks = _mm_set1_epi8(' ');
    for (; n >= 16; n -= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
        if (const unsigned marks = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blanks))) ^ 0xFFFFu)
            return {p, n - 16 + size_t(32 - __builtin_clz(marks))};  // up to the last byte that is not a blank
    }
#endif
    for (uint64_t word; n >= 8; n -= 8) {
        std::memcpy(&word, p + n - 8, 8);
        if (word != kBlanks)
            break;
    }
    while (n > 0 && p[n - 1] == ' ')
        --n;
    return {p, n};
}

struct LocationFields {
    const data::FieldDecl* location = data::SITEDX.findField("URL:LOCATION");
    const data::FieldDecl* description = data::SITEDX.findField("URL:DESCRIPTION");
    const data::FieldDecl* category = data::SITEDX.findField("URL:CATEGORY");
    const data::FieldDecl* rating = data::SITEDX.findField("URL:RATING");
};
const LocationFields& locationFields() {
    static const LocationFields f;
    // An entry holds the lengths of these texts in a byte each.
    assert(f.category->size <= 255 && f.location->size <= 255 && f.description->size <= 255);
    return f;
}

std::string_view stored(const char* record, const data::FieldDecl* f) {
    return {record + f->offset, f->size};
}

}  // namespace

LocationStore::LocationStore(bool selectedOnly, std::string selected)
    : m_selectedOnly(selectedOnly), m_selected(std::move(selected)) {}

int32_t LocationStore::read(data::KeyDecl& key, bool withSiteInfo) {
    m_entries.clear();
    m_blocks.clear();
    m_free = nullptr;
    m_left = 0;
    return data::readInKeyOrder(data::SITEDX, key, withSiteInfo, *this);
}

void LocationStore::expect(size_t count) {
    m_entries.reserve(count);
    m_entries.resize(count);
}

LocationStore::Entry& LocationStore::at(size_t rank) {
    if (rank >= m_entries.size())
        m_entries.resize(rank + 1);
    return m_entries[rank];
}

char* LocationStore::room(size_t n) {
    constexpr size_t kBlock = size_t(1) << 20;
    if (n > m_left || !m_free) {  // (a location of empty texts is kept too: its pointer is not null)
        const size_t size = std::max(n, kBlock);
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        m_free = m_blocks.back().get();
        m_left = size;
    }
    char* at = m_free;
    m_free += n;
    m_left -= n;
    return at;
}

void LocationStore::record(size_t rank, const char* record) {
    const LocationFields& f = locationFields();
    Entry& e = at(rank);
    const std::string_view category = clipped(stored(record, f.category));
    if (m_selectedOnly && !data::sameName(category, m_selected)) {
        e = Entry{};
        return;
    }
    const std::string_view location = clipped(stored(record, f.location));
    const std::string_view description = clipped(stored(record, f.description));
    char* text = room(category.size() + location.size() + description.size());
    e.text = text;
    e.category = uint8_t(category.size());
    e.location = uint8_t(location.size());
    e.description = uint8_t(description.size());
    e.rating = int8_t(data::getDecimalUnscaled(*f.rating, record));
    std::memcpy(text, category.data(), category.size());
    std::memcpy(text + category.size(), location.data(), location.size());
    std::memcpy(text + category.size() + location.size(), description.data(), description.size());
}

void LocationStore::memo(size_t rank, size_t memo, std::string_view text) {
    if (memo != 0 || rank >= m_entries.size() || !m_entries[rank].text)
        return;
    text = clipped(text);
    Entry& e = m_entries[rank];
    char* info = room(text.size());
    std::memcpy(info, text.data(), text.size());
    e.info = info;
    e.infoLength = uint32_t(text.size());
}

bool LocationStore::row(size_t i, LocationRow& out) const {
    // The texts lie in the order the file gave them, not in this order: ask for those of a location
    // a little ahead, so that they are at hand when its turn comes.
    if (constexpr size_t kAhead = 12; i + kAhead < m_entries.size()) {
        const Entry& ahead = m_entries[i + kAhead];
        if (ahead.text) {
            __builtin_prefetch(ahead.text);
            __builtin_prefetch(ahead.text + 64);
            if (ahead.infoLength)
                __builtin_prefetch(ahead.info);
        }
    }
    const Entry& e = m_entries[i];
    if (!e.text)
        return false;
    out.category = {e.text, e.category};
    out.location = {e.text + e.category, e.location};
    out.description = {e.text + e.category + e.location, e.description};
    out.siteInfo = {e.info, e.infoLength};
    out.rating = e.rating;
    return true;
}

}  // namespace sitedex::app::exporting
