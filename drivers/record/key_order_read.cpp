#include "drivers/record/key_order_read.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace sitedex::record {

namespace {

// Calls fn(key, data) for every entry whose key begins with `prefix`, in key order: each leaf is
// read once as it lies, neither laid out nor cached (Tree::walkRange), so a walk through the whole
// file costs its pages' bytes and leaves the cache as it was. REQUIRES: the pager is in a mode.
template <class F>
Status walk(Pager& pager, const std::string& prefix, F&& fn) {
    Tree tree(pager);
    return tree.walkRange(prefix, prefixEnd(prefix), fn);
}

// Record number -> place in the key's order. Records are asked for in ascending number (the file's
// order), so numbers far apart are looked up by walking a sorted list along with them.
class Ranks {
public:
    static constexpr size_t kNone = std::numeric_limits<size_t>::max();

    explicit Ranks(const std::vector<uint32_t>& order) {
        uint32_t highest = 0;
        for (uint32_t r : order) highest = std::max(highest, r);
        if (uint64_t(highest) <= uint64_t(order.size()) * 4 + 4096) {
            m_dense.assign(size_t(highest) + 1, kNoRank);
            for (size_t i = 0; i < order.size(); ++i) m_dense[order[i]] = uint32_t(i);
        } else {
            m_sparse.reserve(order.size());
            for (size_t i = 0; i < order.size(); ++i) m_sparse.emplace_back(order[i], uint32_t(i));
            std::sort(m_sparse.begin(), m_sparse.end());
        }
    }
    // Starts again from the lowest number (a second pass in file order).
    void rewind() { m_at = 0; }
    // REQUIRES: recno not lower than the one asked for last since rewind().
    size_t find(uint32_t recno) {
        if (!m_sparse.empty()) {
            while (m_at < m_sparse.size() && m_sparse[m_at].first < recno) ++m_at;
            return m_at < m_sparse.size() && m_sparse[m_at].first == recno ? m_sparse[m_at].second : kNone;
        }
        if (recno >= m_dense.size() || m_dense[recno] == kNoRank) return kNone;
        return m_dense[recno];
    }

private:
    static constexpr uint32_t kNoRank = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> m_dense;
    std::vector<std::pair<uint32_t, uint32_t>> m_sparse;
    size_t m_at = 0;
};

}  // namespace

Status readInKeyOrder(RecordFile& file, size_t key, bool memos, KeyOrderReceiver& to) {
    const Schema& schema = file.schema();
    if (key >= schema.keys.size()) return Status::error(kBadDeclaration, "no such key");
    bool outOfStep = false;
    Status s = file.reading([&]() -> Status {
        Pager& pager = file.pager();
        std::vector<uint32_t> order;
        VLX_TRY(walk(pager, file.rangePrefix(int(key)), [&](std::string_view, std::string_view d) -> Status {
            if (d.size() != 4) return Status::damaged(__LINE__, 0, "key entry data");
            order.push_back(get32(bytes(d)));
            return {};
        }));
        to.expect(order.size());
        Ranks ranks(order);
        const size_t wanted = order.size();
        order = {};

        const std::string records = file.rangePrefix(-1);
        size_t delivered = 0;
        VLX_TRY(walk(pager, records, [&](std::string_view k, std::string_view d) -> Status {
            if (k.size() != records.size() + 4 || d.size() != schema.recordSize)
                return Status::damaged(__LINE__, 0, "record entry of the wrong size");
            const size_t rank = ranks.find(get32be(bytes(k) + records.size()));
            if (rank != Ranks::kNone) {
                to.record(rank, d);
                ++delivered;
            }
            return {};
        }));
        if (delivered != wanted) {
            outOfStep = true;
            return Status::error(kRebuildKeys, "a key entry names a missing record");
        }
        if (!memos || schema.memos.empty()) return {};

        // Memo pieces: table, selector, record number, memo number, piece number (I5).
        std::string prefix;
        append32be(prefix, file.tableNumber());
        prefix.push_back(char(kSelMemo));
        ranks.rewind();
        std::string text;
        uint32_t recno = 0;
        size_t memo = 0, rank = Ranks::kNone, nextPiece = 0;
        bool open = false;
        auto handOver = [&]() -> Status {
            if (!open || rank == Ranks::kNone) return {};
            std::string_view t = text;
            if (schema.memos[memo].binary()) {
                if (t.size() < 4) return Status::damaged(__LINE__, 0, "memo length missing");
                if (get32(bytes(t)) != t.size() - 4) return Status::damaged(__LINE__, 0, "memo shorter than its length");
                t.remove_prefix(4);
            }
            if (!t.empty()) to.memo(rank, memo, t);
            return {};
        };
        VLX_TRY(walk(pager, prefix, [&](std::string_view k, std::string_view d) -> Status {
            if (k.size() != prefix.size() + 7) return Status::damaged(__LINE__, 0, "memo entry of the wrong length");
            const uint8_t* p = bytes(k) + prefix.size();
            const uint32_t r = get32be(p);
            const size_t m = p[4];
            const size_t piece = size_t(p[5]) << 8 | p[6];
            if (m >= schema.memos.size()) return Status::damaged(__LINE__, 0, "memo number out of range");
            if (piece == 0) {
                VLX_TRY(handOver());
                open = true;
                recno = r;
                memo = m;
                nextPiece = 1;
                rank = ranks.find(r);
                if (rank != Ranks::kNone) text.assign(d);
                return {};
            }
            if (!open || r != recno || m != memo || piece != nextPiece)
                return Status::damaged(__LINE__, 0, "memo pieces out of sequence");
            ++nextPiece;
            if (rank != Ranks::kNone) text.append(d);
            return {};
        }));
        return handOver();
    });
    if (outOfStep) file.keysMetOutOfStep();
    return s;
}

}  // namespace sitedex::record
