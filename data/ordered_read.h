#pragma once
// Reading a whole file in the order of one of its keys in one go, for the long jobs that read every
// record (the export). A driver that can (the record driver) reads the key's order once and then
// the records and memos as they lie in its file, all in one read snapshot, handing each record
// over with its place in the order: far cheaper than stepping along the key and fetching every
// record by itself. For any other driver (or key) the records are read through a view in the
// key's order and handed over in that order; the outcome is the same.
//
// The receiver gets every record the key holds exactly once (records in whatever order the
// driver finds cheapest, each with its rank, 0 = first in the key's order), then the memos that
// are not empty, each with the rank of its record. It keeps what it needs: nothing it is handed
// outlives the call.
//
// Like a statement, readInKeyOrder clears the error state on success and leaves the error posted
// (with the file as the file in error) on failure. The file's record buffer and reading position
// are left undefined. REQUIRES: the file is open (else 37).
//
// Callers: procedures and jobs, on the thread that owns the file.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/declarations.h"

namespace sitedex::data {

class KeyOrderSink {
public:
    virtual ~KeyOrderSink() = default;
    // How many records are coming (a hint: a reader through a view cannot tell beforehand and
    // says 0); called once, first.
    virtual void expect(size_t count) = 0;
    // The record at `rank`: recordSize() bytes laid out as the file's record buffer.
    virtual void record(size_t rank, const char* record) = 0;
    // Memo `memo` of the record at `rank`.
    virtual void memo(size_t rank, size_t memo, std::string_view text) = 0;
};

// withMemos: hand the memos over too.
int32_t readInKeyOrder(FileDecl& file, KeyDecl& key, bool withMemos, KeyOrderSink& sink);

}  // namespace sitedex::data
