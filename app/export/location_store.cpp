#include "app/export/location_store.h"

#include "data/dictionary.h"
#include "data/fields.h"

namespace sitedex::app::exporting {

namespace {

std::string_view clipped(std::string_view text) {
    const size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

struct LocationFields {
    const data::FieldDecl* location = data::SITEDX.findField("URL:LOCATION");
    const data::FieldDecl* description = data::SITEDX.findField("URL:DESCRIPTION");
    const data::FieldDecl* category = data::SITEDX.findField("URL:CATEGORY");
    const data::FieldDecl* rating = data::SITEDX.findField("URL:RATING");
};
const LocationFields& locationFields() {
    static const LocationFields f;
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
    m_text.clear();
    return data::readInKeyOrder(data::SITEDX, key, withSiteInfo, *this);
}

void LocationStore::expect(size_t count) {
    m_entries.reserve(count);
    m_entries.resize(count);
    m_text.reserve(count * 96);
}

LocationStore::Entry& LocationStore::at(size_t rank) {
    if (rank >= m_entries.size())
        m_entries.resize(rank + 1);
    return m_entries[rank];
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
    e.text = m_text.size();
    e.category = uint8_t(category.size());
    e.location = uint8_t(location.size());
    e.description = uint8_t(description.size());
    e.rating = int8_t(data::getDecimalUnscaled(*f.rating, record));
    m_text.append(category).append(location).append(description);
}

void LocationStore::memo(size_t rank, size_t memo, std::string_view text) {
    if (memo != 0 || rank >= m_entries.size() || m_entries[rank].text == kNotKept)
        return;
    text = clipped(text);
    Entry& e = m_entries[rank];
    e.info = m_text.size();
    e.infoLength = uint32_t(text.size());
    m_text.append(text);
}

bool LocationStore::row(size_t i, LocationRow& out) const {
    const Entry& e = m_entries[i];
    if (e.text == kNotKept)
        return false;
    const char* t = m_text.data() + e.text;
    out.category = {t, e.category};
    out.location = {t + e.category, e.location};
    out.description = {t + e.category + e.location, e.description};
    out.siteInfo = {m_text.data() + e.info, e.infoLength};
    out.rating = e.rating;
    return true;
}

}  // namespace sitedex::app::exporting
