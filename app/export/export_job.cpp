#include "app/export/export_job.h"

#include <chrono>

#include "app/export/writer.h"
#include "data/access.h"
#include "data/dictionary.h"
#include "data/error_state.h"
#include "data/fields.h"
#include "data/warnings.h"

namespace sitedex::app::exporting {

namespace {

std::string clipped(std::string_view text) {
    const size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

}  // namespace

ExportJob::ExportJob(ExportOptions options)
    : m_options(std::move(options)),
      m_exportFile(m_files),
      m_pageFile(m_files),
      m_locations(m_options.selectedOnly, clipped(m_options.category)) {}

ExportJob::~ExportJob() {
    m_exportFile.close();
    m_pageFile.close();
}

bool ExportJob::start() {
    if (!m_exportFile.create(m_options.fileName))
        return fail();
    m_context = std::make_unique<WriterContext>(m_options, m_files, m_exportFile, m_pageFile);
    if (isHtmlPage(m_options.type))
        m_writer = makeHtmlWriter(*m_context);
    else if (m_options.type == ExportType::kBookmarkFile)
        m_writer = makeBookmarkWriter(*m_context);
    else
        m_writer = makeTextWriter(*m_context);
    m_stage = Stage::kHeader;
    return true;
}

bool ExportJob::fail() {
    m_exportFile.close();
    m_pageFile.close();
    m_files.discard();
    if (m_error.empty())
        m_error = m_files.error() + "\nThe export was stopped and no earlier file was replaced.";
    m_stage = Stage::kDone;
    return false;
}

void ExportJob::finish() {
    m_exportFile.close();
    m_pageFile.close();
    if (m_readFailed) {
        m_files.discard();
        m_error = "The export was stopped by an error reading the Locations file; no earlier file was replaced.";
    } else if (!m_files.commit()) {
        fail();
        return;
    } else {
        m_succeeded = true;
    }
    m_stage = Stage::kDone;
}

// All the locations in the export's order, in one read snapshot of the file. False when the read
// failed (standard warning 35 has been shown).
bool ExportJob::readLocations() {
    m_read = true;
    data::KeyDecl* key = data::SITEDX.findKey(m_options.byDescription ? "URL:K_CATEGORY" : "URL:K_CATEGORYLOCATION");
    if (m_locations.read(*key, m_options.siteInfo) == 0)
        return true;
    data::saveCurrentError();
    m_readFailed = true;
    data::ShowWarning(35, data::SITEDX.label());
    return false;
}

void ExportJob::exportNext() {
    if (m_cancelled || m_next >= m_locations.size()) {
        m_stage = Stage::kClosing;
        return;
    }
    LocationRow row;
    const bool kept = m_locations.row(m_next++, row);
    m_percent = int(m_next * 100 / m_locations.size());
    if (!kept)
        return;
    m_writer->record(row);
    if (m_files.failed()) {
        m_stage = Stage::kClosing;
        return;
    }
    ++m_exported;
}

bool ExportJob::step() {
    switch (m_stage) {
        case Stage::kNotStarted:
        case Stage::kDone:
            return false;

        case Stage::kHeader: {
            data::send(data::SITEDX, "QUICKSCAN=on");
            m_writer->header();
            if (m_files.failed())
                return fail();
            m_stage = Stage::kRecords;
            return true;
        }

        case Stage::kRecords: {
            if (m_cancelled) {
                m_stage = Stage::kClosing;
                return true;
            }
            if (!m_read && !readLocations()) {
                m_stage = Stage::kClosing;
                return true;
            }
            // Locations for a stretch of time; the clock is read once in a while only, as a location
            // takes far less time than reading it.
            const auto until = std::chrono::steady_clock::now() + m_stretch;
            for (unsigned n = 1;; ++n) {
                exportNext();
                if (m_stage != Stage::kRecords || m_stretch.count() == 0)
                    break;
                if (n % 32 == 0 && std::chrono::steady_clock::now() >= until)
                    break;
            }
            if (m_files.failed())
                return fail();
            return true;
        }

        case Stage::kClosing: {
            data::send(data::SITEDX, "QUICKSCAN=off");
            if (m_readFailed) {
                finish();
                return false;
            }
            m_writer->closing();
            if (m_files.failed())
                return fail();
            finish();
            return false;
        }
    }
    return false;
}

}  // namespace sitedex::app::exporting
