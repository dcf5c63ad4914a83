// The multi-result record: growth, core and plugin answers, checked sizes, a model run.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstdint>
#include <functional>
#include <malloc.h>
#include <random>
#include <vector>

#include "container_support.hpp"
#include "quon_test.hpp"

using quon_test::clear_err;
using quon_test::recorded;

// Exercises the QLIBCMResult calls on a growable record: a 24-byte head, then one four-byte core
// error per item, with a single plugin error flag beside them. A record is allocated, set up for a
// number of items, written and read by index, then freed. Set-up and expansion hand back the
// pointer to go on with, so a test that keeps its record puts the result in place of the old
// pointer.
TEST(MResultInit, SixteenItemsFitSeventeenGrowTheRecord) {
  MResult *r = QLIBCMResultAlloc();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->cbAlloc, 88u);
  EXPECT_EQ(r->nItems, 0u);
  EXPECT_EQ(r->fPluginErr, 0);
  EXPECT_GE(malloc_usable_size(r), 88u);
  // Sixteen items need 24 + 4 x 16 = 88 bytes, exactly what a fresh record has, so the record must
  // come back without moving.
  MResult *same = QLIBCMResultInit(r, 16, 5);
  EXPECT_EQ(same, r);
  EXPECT_EQ(r->cbAlloc, 88u);
  r = QLIBCMResultInit(r, 17, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->cbAlloc, 96u);  // 4 x 17 + 24 = 92, rounded down to 88, plus 8
  EXPECT_GE(malloc_usable_size(r), 96u);
  for (uint64_t i = 0; i < 17; ++i) EXPECT_EQ(r->aCoreErr[i], 0) << i;
  QLIBCMResultFree(r);
  QLIBCMResultFree(nullptr);
}

TEST(MResultInit, GrowthAcrossManySizesKeepsEveryItemInside) {
  MResult *r = QLIBCMResultAlloc();
  // The dip to 5 after 1000 covers a set-up smaller than the room already held.
  for (uint64_t n : {0u, 1u, 16u, 17u, 100u, 1000u, 5u, 20000u}) {
    r = QLIBCMResultInit(r, n, 3);
    ASSERT_NE(r, nullptr) << n;
    ASSERT_GE(r->cbAlloc, 24 + 4 * n);
    ASSERT_GE(malloc_usable_size(r), r->cbAlloc);
    // A round must also overwrite the -9 left by the round before: 16 items put it at index 15,
    // which the set-up for 17 has to turn back into 3.
    for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(r->aCoreErr[i], 3);
    if (n > 0) {
      ASSERT_EQ(QLIBCMResultSetCoreError(r, n - 1, -9), 0);
      int32_t got = 0;
      ASSERT_EQ(QLIBCMResultGetCoreErrorByIndex(r, n - 1, &got), 0);
      EXPECT_EQ(got, -9);
    }
  }
  QLIBCMResultFree(r);
}

TEST(MResultSuccess, CoreAndPluginAnswers) {
  MResult *r = QLIBCMResultInit(QLIBCMResultAlloc(), 4, 0);
  EXPECT_EQ(QLIBCMResultCoreSuccess(r), 1);
  EXPECT_EQ(QLIBCMResultPluginSuccess(r), 1);
  ASSERT_EQ(QLIBCMResultSetCoreError(r, 2, 0x0D00), 0);
  EXPECT_EQ(QLIBCMResultCoreSuccess(r), 0);
  EXPECT_EQ(QLIBCMResultCoreErrorsGet(r), r->aCoreErr);
  EXPECT_EQ(QLIBCMResultCoreErrorsGet(r)[2], 0x0D00);
  ASSERT_EQ(QLIBCMResultSetPluginError(r), 0);
  EXPECT_EQ(QLIBCMResultPluginSuccess(r), 0);
  r = QLIBCMResultInit(r, 0, 0);  // a new set-up clears the flag
  EXPECT_EQ(QLIBCMResultPluginSuccess(r), 1);
  // With no items there is no array to hand out, and core success is 0 although no error is
  // stored: an empty record does not count as succeeded.
  EXPECT_EQ(QLIBCMResultCoreErrorsGet(r), nullptr);
  EXPECT_EQ(QLIBCMResultCoreSuccess(r), 0);
  QLIBCMResultFree(r);
}

TEST(MResultBadInput, ChecksAreLoggedWithTheirCondition) {
  MResult *r = QLIBCMResultInit(QLIBCMResultAlloc(), 3, 0);
  int32_t got;
  struct {
    std::function<long()> call;
    long want;
    const char *unit, *condition;
  } cases[] = {
      {[&] { return (long)(QLIBCMResultInit(nullptr, 1, 0) != nullptr); }, 0, "mresult_init", "((void *)0) != pMResult"},
      {[&] { return (long)(QLIBCMResultExpand(nullptr, 64) != nullptr); }, 0, "mresult_expand", "((void *)0) != pMResult"},
      {[&] { return (long)QLIBCMResultSetPluginError(nullptr); }, -1, "mresult_set_plugin_error", "((void *)0) != pMResult"},
      {[&] { return (long)QLIBCMResultSetCoreError(nullptr, 0, 1); }, -1, "mresult_set_core_error", "((void *)0) != pMResult"},
      {[&] { return (long)QLIBCMResultSetCoreError(r, 3, 1); }, -1, "mresult_set_core_error", "idx < pMResult->nItems"},
      {[&] { return (long)(QLIBCMResultCoreErrorsGet(nullptr) != nullptr); }, 0, "mresult_get_core_error", "((void *)0) != pMResult"},
      {[&] { return (long)QLIBCMResultCoreSuccess(nullptr); }, 0, "mresult_core_success", "((void *)0) != pMResult"},
      {[&] { return (long)QLIBCMResultPluginSuccess(nullptr); }, 0, "mresult_plugin_success", "((void *)0) != pMResult"},
      {[&] { return (long)QLIBCMResultGetCoreErrorByIndex(nullptr, 0, &got); }, -1, "mresult_get_core_error_by_index", "((void *)0) != pMResult"},
      {[&] { return (long)QLIBCMResultGetCoreErrorByIndex(r, 3, nullptr); }, -1, "mresult_get_core_error_by_index", "idx < pMResult->nItems"},
      {[&] { return (long)QLIBCMResultGetCoreErrorByIndex(r, 0, nullptr); }, -1, "mresult_get_core_error_by_index", "NULL != pRet"},
  };
  // Error state and log are cleared before each call, so no case passes on what an earlier one
  // left. Index 3 with a null output expects the index condition, which pins that check ahead of
  // the output check.
  for (const auto &c : cases) {
    clear_err();
    quon_test::clear_log();
    EXPECT_EQ(c.call(), c.want) << c.unit << " " << c.condition;
    EXPECT_EQ(recorded(), std::string("0x0D00 ") + c.unit);
    std::string line = std::string("Invaild Argument (") + c.condition + ")=[0]";
    EXPECT_TRUE(quon_test::log_contains(line)) << line;
  }
  QLIBCMResultFree(r);
}

TEST(MResultSizes, CountsThatWouldWrapFailAndReleaseTheRecord) {
  // 4 x n + 24 wraps to a small number for these counts; the record must not
  // be taken as big enough.
  for (uint64_t n : {UINT64_MAX, UINT64_MAX / 4, (UINT64_MAX - 23) / 4 + 1, uint64_t{1} << 62}) {
    // Modulo 2^64 the four counts come to 20, 20, 4 and 24 bytes, all below the 88 a fresh record
    // has. The test keeps no pointer to the record it passes in, so it relies on the failing
    // set-up to release it.
    clear_err();
    EXPECT_EQ(QLIBCMResultInit(QLIBCMResultAlloc(), n, 0), nullptr) << n;
    EXPECT_EQ(recorded(), "0x0200 mresult_init") << n;
  }
  clear_err();
  // 2^64 - 4 rounded down to a multiple of 8 is 2^64 - 8, and the 8 that growth adds brings it to
  // 0, so expansion has a wrap of its own to catch.
  EXPECT_EQ(QLIBCMResultExpand(QLIBCMResultAlloc(), UINT64_MAX - 3), nullptr);
  EXPECT_EQ(recorded(), "0x0200 mresult_expand");
  // A count that does not wrap but cannot be had fails in the allocator.
  clear_err();
  // 2^60 items need 2^62 + 24 bytes, which fits in 64 bits, so the failure is recorded under the
  // expansion and not the set-up.
  EXPECT_EQ(QLIBCMResultInit(QLIBCMResultAlloc(), uint64_t{1} << 60, 0), nullptr);
  EXPECT_EQ(recorded(), "0x0200 mresult_expand");
}

TEST(MResultSizes, ShrinkingNeverCutsOffHeldItems) {
  MResult *r = QLIBCMResultInit(QLIBCMResultAlloc(), 40, 1);
  r = QLIBCMResultExpand(r, 8);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->cbAlloc, 192u);  // 4 x 40 + 24 = 184, rounded down and plus 8 as growth sizes it
  EXPECT_GE(malloc_usable_size(r), 192u);
  for (uint64_t i = 0; i < 40; ++i) EXPECT_EQ(r->aCoreErr[i], 1);
  r = QLIBCMResultExpand(r, 1001);
  EXPECT_EQ(r->cbAlloc, 1008u);
  QLIBCMResultFree(r);
}

TEST(MResultModel, RandomOperationsMatchAVector) {
  std::mt19937 rng(7);
  MResult *r = QLIBCMResultAlloc();
  std::vector<int32_t> model;
  bool plugin = false;
  for (int step = 0; step < 4000; ++step) {
    switch (rng() % 8) {
      case 0: {
        uint64_t n = rng() % 300;
        int32_t v = static_cast<int32_t>(rng() % 3);
        r = QLIBCMResultInit(r, n, v);
        ASSERT_NE(r, nullptr);
        model.assign(n, v);
        plugin = false;
        break;
      }
      case 1:
        ASSERT_EQ(QLIBCMResultSetPluginError(r), 0);
        plugin = true;
        break;
      default: {
        // Two indices past the end can come up, size and size + 1, so refused writes are mixed in;
        // the + 2 also keeps the divisor above zero while the model is empty.
        uint64_t idx = rng() % (model.size() + 2);
        int32_t v = static_cast<int32_t>(rng() % 2);
        int got = QLIBCMResultSetCoreError(r, idx, v);
        if (idx < model.size()) {
          ASSERT_EQ(got, 0);
          model[idx] = v;
        } else {
          ASSERT_EQ(got, -1);
        }
      }
    }
    ASSERT_EQ(r->nItems, model.size());
    // Starts false for an empty model, matching the record's answer of 0 when it has no items.
    bool allZero = !model.empty();
    for (int32_t v : model) allZero = allZero && v == 0;
    ASSERT_EQ(QLIBCMResultCoreSuccess(r), allZero ? 1 : 0) << step;
    ASSERT_EQ(QLIBCMResultPluginSuccess(r), plugin ? 0 : 1);
  }
  for (size_t i = 0; i < model.size(); ++i) {
    int32_t got;
    ASSERT_EQ(QLIBCMResultGetCoreErrorByIndex(r, i, &got), 0);
    EXPECT_EQ(got, model[i]);
  }
  QLIBCMResultFree(r);
}
