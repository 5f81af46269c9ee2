// The record driver's whole-file read in key order (data/ordered_read.h): the engine's walk
// (key_order_read.h) with its records and memos passed on to the access layer's receiver.
#include "data/error_state.h"
#include "data/ordered_read.h"
#include "drivers/record/key_order_read.h"
#include "drivers/record/velox_instance.h"

namespace sitedex::record::velox {

namespace {

class Passer final : public KeyOrderReceiver {
public:
    explicit Passer(data::KeyOrderSink& sink) : m_sink(sink) {}
    void expect(size_t count) override { m_sink.expect(count); }
    void record(size_t rank, std::string_view record) override { m_sink.record(rank, record.data()); }
    void memo(size_t rank, size_t memo, std::string_view text) override { m_sink.memo(rank, memo, text); }

private:
    data::KeyOrderSink& m_sink;
};

}  // namespace

int32_t readInKeyOrder(data::FileDecl& f, data::DriverInstance& instance, data::KeyDecl& key, bool withMemos,
                       data::KeyOrderSink& sink) {
    VeloxInstance& v = static_cast<VeloxInstance&>(instance);
    if (!v.file) return data::kErrNotOpen;
    g_operationPath = &v.path;
    // A declared index lives with the open file only; it is read through a view.
    if (key.attributes & data::kKeyIndex) return data::kErrUnsupported;
    int tableKey = 0;
    for (int i = 0; i < key.number - 1; ++i)
        if (!(f.keys()[size_t(i)].attributes & data::kKeyIndex)) ++tableKey;
    if (size_t(tableKey) >= v.file->schema().keys.size() || v.file->schema().recordSize != f.recordSize())
        return data::kErrUnsupported;
    Passer passer(sink);
    const Status s = record::readInKeyOrder(*v.file, size_t(tableKey), withMemos && !f.memos().empty(), passer);
    return s.ok() ? 0 : code(s);
}

}  // namespace sitedex::record::velox
