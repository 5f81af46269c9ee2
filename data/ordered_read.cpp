#include "data/ordered_read.h"

#include "data/access.h"
#include "data/driver.h"
#include "data/error_state.h"
#include "data/views.h"

namespace sitedex::data {

namespace {

int32_t posted(FileDecl& file, int32_t code) {
    const bool system = code > kErrSystemBase && code < kErrSystemBase + 100;
    postError(code, system ? code - kErrSystemBase : -1);
    setFileInError(&file);
    return code;
}

// Any driver: step along the key through a view, handing the records over in their order.
int32_t readThroughView(FileDecl& file, KeyDecl& key, bool withMemos, KeyOrderSink& sink) {
    sink.expect(0);
    View view(file);
    view.setOrder(&key);
    if (int32_t e = view.seekToStart()) return e;
    size_t rank = 0;
    int32_t e;
    while ((e = view.next()) == 0) {
        sink.record(rank, file.record());
        if (withMemos)
            for (size_t m = 0; m < file.memos().size(); ++m)
                if (!file.memo(m).empty()) sink.memo(rank, m, file.memo(m));
        ++rank;
    }
    if (e != kErrRecordNotAvailable) return e;
    clearErrorState();
    return 0;
}

}  // namespace

int32_t readInKeyOrder(FileDecl& file, KeyDecl& key, bool withMemos, KeyOrderSink& sink) {
    const DriverDescriptor* d = file.driver();
    DriverInstance* in = file.instance();
    if (!in || !(in->state & kStateOpen)) {
        clearErrorState();
        return posted(file, kErrNotOpen);
    }
    if (d && d->readInKeyOrder && key.file == &file) {
        const int32_t e = d->readInKeyOrder(file, *in, key, withMemos, sink);
        if (e == 0) {
            clearErrorState();
            return 0;
        }
        if (e != kErrUnsupported) {
            clearErrorState();
            return posted(file, e);
        }
    }
    return readThroughView(file, key, withMemos, sink);
}

}  // namespace sitedex::data
