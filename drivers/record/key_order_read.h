#pragma once
// Reading a whole table in the order of one of its keys, in one read snapshot, for the long jobs
// that read everything (the export): the key's entries first, to learn the order, then the records
// and their memos as they lie in the file (each part of the tree walked leaf by leaf, once), every
// record handed over with its place in the key's order. A reader that looks every record up by its
// number as it steps along the key pays a search of the tree per record; this pays a walk.
//
// Only the records the key holds are handed over (a key that leaves blank values out leaves those
// records out too), each once, memos after all the records. A key entry whose record is missing
// means the keys are out of step with the records (I19): the read reports kRebuildKeys and marks
// the file as a read that met it does (RecordFile::keysMetOutOfStep).
//
// Memory: the order costs 4 bytes per record of the key (8 when record numbers are far apart), and
// the walk reads each leaf once and caches only the inner pages; the receiver keeps what it
// wants of each record.
//
// Callers: the record driver (velox_ordered_read.cpp), on the thread that owns the file.

#include <cstddef>
#include <string_view>

#include "drivers/record/table.h"

namespace sitedex::record {

class KeyOrderReceiver {
public:
    virtual ~KeyOrderReceiver() = default;
    // How many records the key holds; called once, before the first record.
    virtual void expect(size_t count) = 0;
    // The record at `rank` (0 = first in the key's order), in file order. The bytes last the call.
    virtual void record(size_t rank, std::string_view record) = 0;
    // Memo `memo` of the record at `rank`, when it is not empty; after every record.
    virtual void memo(size_t rank, size_t memo, std::string_view text) = 0;
};

// key: index of the key in the schema. memos: read the memos too.
Status readInKeyOrder(RecordFile& file, size_t key, bool memos, KeyOrderReceiver& to);

}  // namespace sitedex::record
