// The walk through a key range that reads each leaf as it lies, without laying it out or caching it
// (Tree::walkRange), and the whole-table read in key order built on it. The walk must hand over
// exactly what the tree holds: for ranges anywhere (bounds on keys, between keys, beginnings of
// keys, open ends), with leaves cached or not, with entries changed in an open transaction (the
// changed leaves held in memory, laid out, kept packed or written out early), after another
// program's commit between two walks; and it must report a damaged leaf with the leaf's offset.
// What it hands over is checked against an ordered map of the entries and against the walk over
// laid-out pages (Tree::check and Tree::seekForward).

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "drivers/record/btree.h"
#include "drivers/record/key_order_read.h"
#include "tests/drivers/record_fixture.h"

namespace sitedex::record {
namespace {

using namespace testing;
using Model = std::map<std::string, std::string>;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Three groups of keys (the first byte), each with a long shared beginning and numbers of varying
// length, some padded with blanks as key values are.
std::string entryKey(uint32_t i) {
    std::string k(1, char(1 + i % 3));
    k += "HTTP://WWW.SITE-" + std::to_string(i % 7) + ".EXAMPLE/" + std::to_string(i * 7919 % 100003);
    if (i % 4 == 0) k.resize(k.size() + 40, ' ');
    return k;
}

// Short data, data with long blank runs (pages coded), and now and then an entry of several
// thousand bytes (pages of few entries).
std::string entryData(std::mt19937& rng) {
    switch (rng() % 8) {
        case 0:
            return std::string(1 + rng() % 3000, char('a' + rng() % 3)) + std::to_string(rng());
        case 1:
        case 2:
            return "text " + std::to_string(rng()) + std::string(rng() % 300, ' ');
        default:
            return std::to_string(rng());
    }
}

Entries inRange(const Model& m, const std::string& low, const std::string& high) {
    Entries out;
    for (auto it = m.lower_bound(low); it != m.end() && (high.empty() || it->first < high); ++it) out.push_back(*it);
    return out;
}

Status walk(Pager& p, const std::string& low, const std::string& high, Entries& out) {
    out.clear();
    Tree t(p);
    return t.walkRange(low, high, [&](std::string_view k, std::string_view d) -> Status {
        out.emplace_back(k, d);
        return {};
    });
}

// Bounds anywhere: keys held, keys just after them, their beginnings, a group's whole range, and
// open ends.
std::string randomBound(std::mt19937& rng, const Model& m) {
    if (m.empty() || rng() % 8 == 0) return std::string(1, char(1 + rng() % 4));
    auto it = m.begin();
    std::advance(it, long(rng() % m.size()));
    switch (rng() % 4) {
        case 0:
            return it->first;
        case 1:
            return it->first + '\0';
        case 2:
            return it->first.substr(0, 1 + rng() % it->first.size());
        default:
            return prefixEnd(it->first.substr(0, 1 + rng() % 20));
    }
}

class RangeWalk : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("WALK.VLX");
        ASSERT_TRUE(Pager::open(path, options(), pager).ok());
        std::mt19937 rng(11);
        ASSERT_TRUE(pager->enterWrite().ok());
        Tree t(*pager);
        for (uint32_t i = 0; i < 6000; ++i) {
            std::string d = entryData(rng);
            ASSERT_TRUE(t.put(entryKey(i), d).ok());
            model[entryKey(i)] = d;
            if (i % 1000 == 999) {
                ASSERT_TRUE(pager->commit().ok());
                pager->leave();
                ASSERT_TRUE(pager->enterWrite().ok());
            }
        }
        ASSERT_TRUE(pager->commit().ok());
        pager->leave();
    }

    // A cache far smaller than the file: most leaves are not cached when a walk comes to them,
    // and a long transaction soon writes changed leaves out early or keeps them packed.
    static PagerOptions options() {
        PagerOptions o = fastOptions();
        o.create = true;
        o.cacheBytes = 256u << 10;
        return o;
    }

    // Random ranges walked and compared with the model; some lookups in between leave leaves of
    // their own in the cache.
    void expectRangesAgree(std::mt19937& rng, const Model& m, int rounds) {
        Tree t(*pager);
        for (int round = 0; round < rounds; ++round) {
            std::string low = randomBound(rng, m), high = rng() % 5 == 0 ? std::string() : randomBound(rng, m);
            if (!high.empty() && high < low) std::swap(low, high);
            Entries got;
            Status s = walk(*pager, low, high, got);
            ASSERT_TRUE(s.ok()) << s.toString();
            Entries want = inRange(m, low, high);
            ASSERT_EQ(got.size(), want.size()) << "round " << round;
            ASSERT_TRUE(got == want) << "round " << round;
            for (int i = 0; i < 3; ++i) {
                std::string d;
                bool found;
                ASSERT_TRUE(t.find(randomBound(rng, m), &d, found).ok());
            }
        }
    }

    TempDir dir;
    std::string path;
    std::unique_ptr<Pager> pager;
    Model model;
};

TEST_F(RangeWalk, HandsOverTheEntriesOfAnyRangeAndCachesNoLeaf) {
    std::mt19937 rng(3);
    pager.reset();  // a program that opens the file now: nothing cached
    ASSERT_TRUE(Pager::open(path, options(), pager).ok());
    ASSERT_TRUE(pager->enterRead().ok());
    // The whole tree, as the walk over laid-out pages reads it.
    Entries got;
    ASSERT_TRUE(walk(*pager, "", "", got).ok());
    // Only the inner pages are kept, and kept once.
    size_t inner = 0;
    for (std::vector<uint64_t> todo{pager->root()}; !todo.empty();) {
        Node* n;
        ASSERT_TRUE(pager->node(todo.back(), n).ok());
        todo.pop_back();
        ++inner;
        if (n->level > 1) todo.insert(todo.end(), n->children.begin(), n->children.end());
    }
    EXPECT_EQ(pager->cachedPages(), inner);
    Entries again;
    ASSERT_TRUE(walk(*pager, "", "", again).ok());
    EXPECT_EQ(pager->cachedPages(), inner);
    Entries decoded;
    Tree::CheckResult shape;
    ASSERT_TRUE(Tree(*pager)
                    .check(shape,
                           [&](std::string_view k, std::string_view d) -> Status {
                               decoded.emplace_back(k, d);
                               return {};
                           })
                    .ok());
    EXPECT_TRUE(got == decoded);
    EXPECT_TRUE(again == decoded);
    EXPECT_TRUE(got == inRange(model, "", ""));
    EXPECT_LT(inner * 5, shape.pages);
    // Ranges with the tree's pages laid out (cached by check) and then mostly not.
    expectRangesAgree(rng, model, 100);
    pager->leave();
    ASSERT_TRUE(pager->enterRead().ok());
    expectRangesAgree(rng, model, 300);
    pager->leave();
    ASSERT_TRUE(pager->checkInvariants().ok());
}

// Changed leaves are read from memory, whichever way the pager holds them, never from the disk
// where the committed page still lies; a rollback brings the committed entries back.
TEST_F(RangeWalk, SeesTheChangesOfAnOpenTransaction) {
    std::mt19937 rng(5);
    const Model committed = model;
    ASSERT_TRUE(pager->enterWrite().ok());
    Tree t(*pager);
    for (int batch = 0; batch < 8; ++batch) {
        for (int i = 0; i < 600; ++i) {
            uint32_t n = rng() % 9000;
            if (rng() % 4 == 0) {
                bool found;
                ASSERT_TRUE(t.erase(entryKey(n), found).ok());
                ASSERT_EQ(found, model.erase(entryKey(n)) == 1);
            } else {
                std::string d = entryData(rng);
                ASSERT_TRUE(t.put(entryKey(n), d).ok());
                model[entryKey(n)] = d;
            }
            // As a long transaction ends each operation: changed leaves beyond memory's share go out.
            ASSERT_TRUE(pager->trimCache().ok());
        }
        expectRangesAgree(rng, model, 20);
        Entries all;
        ASSERT_TRUE(walk(*pager, "", "", all).ok());
        ASSERT_TRUE(all == inRange(model, "", "")) << "batch " << batch;
    }
    pager->rollback();
    pager->leave();
    ASSERT_TRUE(pager->enterRead().ok());
    Entries all;
    ASSERT_TRUE(walk(*pager, "", "", all).ok());
    EXPECT_TRUE(all == inRange(committed, "", ""));
    pager->leave();
}

// A second walk after another program's commit reads that program's entries, also where the page
// kept its place and was the last one the first walk read.
TEST_F(RangeWalk, SeesAnotherProgramsCommitBetweenTwoWalks) {
    std::mt19937 rng(7);
    std::unique_ptr<Pager> other;
    ASSERT_TRUE(Pager::open(path, options(), other).ok());
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(pager->enterRead().ok());
        Entries before;
        ASSERT_TRUE(walk(*pager, "", "", before).ok());
        ASSERT_TRUE(before == inRange(model, "", ""));
        pager->leave();

        ASSERT_TRUE(other->enterWrite().ok());
        Tree t(*other);
        // Data of the same length keeps every page where it was; new and longer entries move some.
        std::vector<std::string> keys = {model.begin()->first, model.rbegin()->first};
        for (int i = 0; i < 40; ++i) keys.push_back(entryKey(rng() % 7000));
        for (const std::string& k : keys) {
            auto it = model.find(k);
            std::string d = it != model.end() && round % 2 == 0 ? std::string(it->second.size(), char('A' + round))
                                                                : entryData(rng);
            ASSERT_TRUE(t.put(k, d).ok());
            model[k] = d;
        }
        ASSERT_TRUE(other->commit().ok());
        other->leave();

        ASSERT_TRUE(pager->enterRead().ok());
        Entries after;
        ASSERT_TRUE(walk(*pager, "", "", after).ok());
        EXPECT_TRUE(after == inRange(model, "", "")) << "round " << round;
        expectRangesAgree(rng, model, 10);
        pager->leave();
    }
}

// A damaged leaf gives kDamaged with its own offset, whatever it is that is wrong with it; a range
// that ends before it is walked as usual.
TEST_F(RangeWalk, ADamagedLeafIsReportedWithItsOffset) {
    struct Case {
        const char* what;
        void (*damage)(uint8_t* page);
    } cases[] = {
        {"more entries than the page holds", [](uint8_t* h) { put16(h + 10, uint16_t(get16(h + 10) + 1)); }},
        {"fewer entries than the page holds", [](uint8_t* h) { put16(h + 10, uint16_t(get16(h + 10) - 1)); }},
        {"no entries", [](uint8_t* h) { put16(h + 10, 0); }},
        {"an inner page's level", [](uint8_t* h) { h[12] = 1; }},
        {"another page's offset", [](uint8_t* h) { put32(h, get32(h) + kUnit); }},
        {"a first entry without its lengths", [](uint8_t* h) { h[kTreeHeader] = 0; }},
        {"a length past the largest page", [](uint8_t* h) { put16(h + 4, uint16_t(kMaxPage + 1)); }},
    };
    // A leaf in the middle of the tree, and the first key of the leaf before it.
    const std::string sought = std::next(model.begin(), long(model.size() / 2))->first;
    uint64_t home = 0;
    std::string before;
    {
        ASSERT_TRUE(pager->enterRead().ok());
        Tree t(*pager);
        std::string k;
        bool found;
        Tree::Spot spot;
        ASSERT_TRUE(t.seekForward(sought, false, k, nullptr, found, &spot).ok());
        ASSERT_TRUE(found);
        home = spot.leaf;
        Node* leaf;
        ASSERT_TRUE(pager->node(home, leaf).ok());
        std::string first(leaf->key(0));
        ASSERT_TRUE(t.seekBackward(first, true, k, nullptr, found, &spot).ok());
        ASSERT_TRUE(found);
        ASSERT_TRUE(pager->node(spot.leaf, leaf).ok());
        before.assign(leaf->key(0));
        pager->leave();
    }
    pager.reset();
    std::string original(kMaxPage, '\0');
    {
        std::ifstream in(path, std::ios::binary);
        in.seekg(std::streamoff(home));
        in.read(original.data(), std::streamsize(original.size()));
        original.resize(size_t(in.gcount()));
    }
    for (const Case& c : cases) {
        std::string bad = original;
        c.damage(reinterpret_cast<uint8_t*>(bad.data()));
        {
            std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(std::streamoff(home));
            f.write(bad.data(), std::streamsize(bad.size()));
        }
        ASSERT_TRUE(Pager::open(path, options(), pager).ok());
        ASSERT_TRUE(pager->enterRead().ok());
        Entries got;
        Status s = walk(*pager, "", "", got);
        EXPECT_EQ(s.code, kDamaged) << c.what;
        EXPECT_EQ(s.offset, home) << c.what << ": " << s.toString();
        // The range that ends where the leaf before the damaged one starts does not reach it.
        ASSERT_TRUE(walk(*pager, "", before, got).ok()) << c.what;
        EXPECT_TRUE(got == inRange(model, "", before)) << c.what;
        pager->leave();
        pager.reset();
    }
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(home));
    f.write(original.data(), std::streamsize(original.size()));
}

// ---- the whole table in key order ---------------------------------------------------------------

struct Collected final : KeyOrderReceiver {
    std::vector<std::string> records, memos;
    void expect(size_t count) override {
        records.assign(count, {});
        memos.assign(count, {});
    }
    void record(size_t rank, std::string_view r) override { records.at(rank).assign(r); }
    void memo(size_t rank, size_t m, std::string_view text) override {
        ASSERT_EQ(m, 0u);
        memos.at(rank).assign(text);
    }
};

// What a read in key order must hand over, worked out the slow way: the key's entries stepped
// through one seek at a time over laid-out pages, each record and its memo looked up by number.
void expectReadInKeyOrderAgrees(RecordFile& file, size_t key, const char* what) {
    std::vector<uint32_t> order;
    ASSERT_TRUE(file.reading([&]() -> Status {
                        Tree t(file.pager());
                        const std::string prefix = file.rangePrefix(int(key));
                        std::string from = prefix, k, d;
                        bool found, after = false;
                        for (;;) {
                            VLX_TRY(t.seekForward(from, after, k, &d, found));
                            if (!found || k.compare(0, prefix.size(), prefix) != 0) return {};
                            order.push_back(get32(bytes(d)));
                            from = k;
                            after = true;
                        }
                    })
                    .ok());
    Collected got;
    Status s = readInKeyOrder(file, key, true, got);
    ASSERT_TRUE(s.ok()) << what << ": " << s.toString();
    ASSERT_EQ(got.records.size(), order.size()) << what;
    for (size_t i = 0; i < order.size(); ++i) {
        std::string rec;
        std::vector<std::string> memos;
        ASSERT_TRUE(file.get(order[i], rec, &memos).ok());
        ASSERT_EQ(got.records[i], rec) << what << ", place " << i;
        ASSERT_EQ(got.memos[i], memos.at(0)) << what << ", place " << i;
    }
}

// Records with memos of up to four pieces, read in key order after a commit, inside a transaction
// that changed, removed and added records and memos, and after another program's commit.
TEST(ReadInKeyOrder, AgreesWithLookupsInsideATransactionAndAfterAnotherProgramsCommit) {
    TempDir dir;
    const std::string path = dir.file("URL_L.VLX");
    std::unique_ptr<RecordFile> file, other;
    createLocationsFile(path, file);
    ASSERT_TRUE(file);
    std::mt19937 rng(13);
    auto locationOf = [&](uint32_t i) {
        return location("http://site" + std::to_string(i * 7919 % 5003) + ".example/page" + std::to_string(i),
                        "Description " + std::to_string(rng() % 100), "Cat " + std::to_string(rng() % 12),
                        int(rng() % 100));
    };
    auto memoOf = [&]() {
        return rng() % 3 ? std::string(rng() % 1000, char('a' + rng() % 26)) + "." : std::string();
    };
    std::vector<uint32_t> recnos;
    ASSERT_TRUE(file->begin().ok());
    for (uint32_t i = 0; i < 3000; ++i) {
        std::vector<std::string> memos{memoOf()};
        uint32_t r;
        ASSERT_TRUE(file->add(locationOf(i), &memos, r).ok());
        recnos.push_back(r);
    }
    ASSERT_TRUE(file->commit().ok());
    for (size_t key : {size_t(0), size_t(3)}) expectReadInKeyOrderAgrees(*file, key, "committed");

    ASSERT_TRUE(file->begin().ok());
    for (int i = 0; i < 600; ++i) {
        std::vector<std::string> memos{memoOf()};
        const uint32_t r = recnos[rng() % recnos.size()];
        std::string rec;
        if (!file->get(r, rec, nullptr).ok()) continue;
        switch (rng() % 3) {
            case 0:
                ASSERT_TRUE(file->remove(r).ok());
                break;
            case 1:
                ASSERT_TRUE(file->put(r, rec, &memos).ok());
                break;
            default: {
                uint32_t added;
                ASSERT_TRUE(file->add(locationOf(uint32_t(5000 + i)), &memos, added).ok());
                recnos.push_back(added);
            }
        }
    }
    for (size_t key : {size_t(0), size_t(3)}) expectReadInKeyOrderAgrees(*file, key, "in the transaction");
    ASSERT_TRUE(file->commit().ok());

    ASSERT_TRUE(RecordFile::open(path, "UNNAMED", nullptr, fastOptions(), other).ok());
    ASSERT_TRUE(other->begin().ok());
    for (int i = 0; i < 200; ++i) {
        std::vector<std::string> memos{memoOf()};
        uint32_t added;
        ASSERT_TRUE(other->add(locationOf(uint32_t(9000 + i)), &memos, added).ok());
        const uint32_t r = recnos[rng() % recnos.size()];
        std::string rec;
        if (other->get(r, rec, nullptr).ok()) {
            ASSERT_TRUE(other->put(r, rec, &memos).ok());
        }
    }
    ASSERT_TRUE(other->commit().ok());
    for (size_t key : {size_t(0), size_t(3)}) expectReadInKeyOrderAgrees(*file, key, "after another program's commit");
}

}  // namespace
}  // namespace sitedex::record
