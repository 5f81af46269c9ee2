// The whole Locations file in a key's order in one read (data/ordered_read.h) hands over exactly
// what stepping along the key through a view reads: the same records in the same order, each once,
// with their memos — for keys with and without duplicates, a key that leaves blank values out,
// record numbers close together and far apart (many records deleted), and memos of several pieces.

#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "data/access.h"
#include "data/dictionary.h"
#include "data/error_state.h"
#include "data/fields.h"
#include "data/ordered_read.h"
#include "data/views.h"
#include "drivers/record/velox_driver.h"
#include "runtime/thread_state.h"
#include "tests/support/data_fixtures.h"

namespace sitedex::record {
namespace {

// One record as read: its bytes and its site information.
struct Read {
    std::string record, siteInfo;
    bool operator==(const Read&) const = default;
};

class Collector final : public data::KeyOrderSink {
public:
    void expect(size_t count) override {
        ++expectCalls;
        expected = count;
    }
    void record(size_t rank, const char* record) override {
        if (rank >= reads.size()) {
            reads.resize(rank + 1);
            handed.resize(rank + 1);
        }
        reads[rank].record.assign(record, data::SITEDX.recordSize());
        ++handed[rank];
    }
    void memo(size_t rank, size_t memo, std::string_view text) override {
        ASSERT_LT(rank, reads.size());
        ASSERT_EQ(memo, 0u);
        EXPECT_FALSE(text.empty());
        reads[rank].siteInfo.assign(text);
    }
    int expectCalls = 0;
    size_t expected = 0;
    std::vector<Read> reads;
    std::vector<int> handed;  // how often each place was handed over
};

class VeloxOrderedRead : public ::testing::Test {
protected:
    void SetUp() override {
        setVeloxDurability(Durability::kProcessCrash);
        ASSERT_EQ(::getcwd(m_old, sizeof m_old), m_old);
        ASSERT_EQ(::chdir(m_dir.path().c_str()), 0);
        runtime::setCurrentThread(1);
        ASSERT_EQ(data::create(data::SITEDX), 0);
        ASSERT_EQ(data::share(data::SITEDX), 0);
    }
    void TearDown() override {
        data::closeAllFiles();
        ASSERT_EQ(::chdir(m_old), 0);
    }

    // `count` locations of a few categories (one blank, one in two spellings), a few with neither a
    // category nor an address (left out of the key that leaves blank values out), ratings, and site
    // information on some, up to several pieces long; then all but every `keepEvery`th deleted.
    void fill(int count, int keepEvery) {
        std::mt19937 rng(7);
        const char* categories[] = {"Art", "art", "Music", "", "News  ", "Zoo"};
        ASSERT_EQ(data::logout(10, {&data::SITEDX}), 0);
        for (int i = 0; i < count; ++i) {
            data::SITEDX.clear();
            const bool blank = i % 37 == 5;
            if (!blank) {
                data::setString(data::findField("URL:LOCATION"),
                                "http://h" + std::to_string(rng() % 1000) + ".example/" + std::to_string(i));
                data::setString(data::findField("URL:CATEGORY"), categories[rng() % 6]);
            }
            data::setString(data::findField("URL:DESCRIPTION"), "site " + std::to_string(rng() % 50));
            data::setNumber(data::findField("URL:RATING"), double(rng() % 100));
            if (i % 3 == 0)
                data::setMemo(data::SITEDX, 0, std::string(size_t(1 + rng() % 900), char('a' + i % 26)) + "!");
            ASSERT_EQ(data::add(data::SITEDX), 0);
        }
        data::commit();
        if (keepEvery > 1) {
            ASSERT_EQ(data::logout(10, {&data::SITEDX}), 0);
            for (int64_t r = 1; r <= count; ++r)
                if (r % keepEvery != 0) {
                    ASSERT_EQ(data::getByPointer(data::SITEDX, r), 0);
                    ASSERT_EQ(data::deleteRecord(data::SITEDX), 0);
                }
            data::commit();
        }
    }

    // What a view along the key reads.
    static std::vector<Read> throughView(data::KeyDecl& key) {
        std::vector<Read> reads;
        data::View view(data::SITEDX);
        view.setOrder(&key);
        EXPECT_EQ(view.seekToStart(), 0);
        while (view.next() == 0)
            reads.push_back({std::string(data::SITEDX.record(), data::SITEDX.recordSize()), data::SITEDX.memo(0)});
        return reads;
    }

    sitedex::testing::TempDir m_dir;
    char m_old[4096];
};

TEST_F(VeloxOrderedRead, HandsOverWhatAViewAlongTheKeyReads) {
    struct Case {
        const char* what;
        int count, keepEvery;
    } fills[] = {
        {"record numbers close together", 600, 1},
        {"record numbers far apart", 9000, 300},  // 30 left, numbered up to 9000
    };
    const char* keys[] = {"URL:K_CATEGORYLOCATION", "URL:K_CATEGORY", "URL:K_LOCATION", "URL:K_RATING"};
    for (const Case& c : fills) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(data::close(data::SITEDX), 0);
        ASSERT_EQ(data::create(data::SITEDX), 0);
        ASSERT_EQ(data::share(data::SITEDX), 0);
        fill(c.count, c.keepEvery);
        for (const char* name : keys) {
            SCOPED_TRACE(name);
            data::KeyDecl& key = *data::SITEDX.findKey(name);
            const std::vector<Read> expected = throughView(key);
            ASSERT_FALSE(expected.empty());
            for (bool withMemos : {true, false}) {
                Collector got;
                data::postError(data::kErrRecordNotAvailable);  // cleared by a read that succeeds
                ASSERT_EQ(data::readInKeyOrder(data::SITEDX, key, withMemos, got), 0);
                EXPECT_EQ(data::errorCode(), 0);
                EXPECT_EQ(got.expectCalls, 1);
                EXPECT_EQ(got.expected, expected.size());
                ASSERT_EQ(got.reads.size(), expected.size());
                for (size_t i = 0; i < expected.size(); ++i) {
                    EXPECT_EQ(got.handed[i], 1) << "place " << i;
                    EXPECT_EQ(got.reads[i].record, expected[i].record) << "place " << i;
                    EXPECT_EQ(got.reads[i].siteInfo, withMemos ? expected[i].siteInfo : "") << "place " << i;
                }
            }
        }
    }
    // The key that leaves blank values out left the blank locations out.
    EXPECT_LT(throughView(*data::SITEDX.findKey("URL:K_CATEGORYLOCATION")).size(),
              throughView(*data::SITEDX.findKey("URL:K_CATEGORY")).size());
}

TEST_F(VeloxOrderedRead, AFileNotOpenAnswers37) {
    ASSERT_EQ(data::close(data::SITEDX), 0);
    Collector got;
    EXPECT_EQ(data::readInKeyOrder(data::SITEDX, *data::SITEDX.findKey("URL:K_CATEGORY"), true, got), 37);
    EXPECT_EQ(data::errorCode(), 37);
    EXPECT_EQ(data::errorFile(), &data::SITEDX);
    EXPECT_TRUE(got.reads.empty());
}

}  // namespace
}  // namespace sitedex::record
