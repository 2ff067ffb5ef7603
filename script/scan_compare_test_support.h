// For the tests that compare two ways of scanning: every field of the state
// each script engine leaves behind, compared one by one.
#ifndef VARNOX_SCRIPT_SCAN_COMPARE_TEST_SUPPORT_H_
#define VARNOX_SCRIPT_SCAN_COMPARE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include "script/irc_rules.h"
#include "script/script_engine.h"

namespace varnox::testing_support {

// Compares the search key that ScriptSearchKey builds from each scan, then the trails, score,
// flag, function name and both byte counts; EXPECT_EQ goes on after a mismatch, so one call
// reports every one of these fields that differs.
inline void ExpectSameScan(const ScriptScan& got, const ScriptScan& expected) {
  EXPECT_EQ(ScriptSearchKey(got).view(), ScriptSearchKey(expected).view());
  EXPECT_EQ(got.keyword_trail.view(), expected.keyword_trail.view());
  EXPECT_EQ(got.hash_trail.view(), expected.hash_trail.view());
  EXPECT_EQ(got.tag_trail.view(), expected.tag_trail.view());
  EXPECT_EQ(got.tag_hash_trail.view(), expected.tag_hash_trail.view());
  EXPECT_EQ(got.score, expected.score);
  EXPECT_EQ(got.script_flag, expected.script_flag);
  EXPECT_EQ(got.function_name.view(), expected.function_name.view());
  EXPECT_EQ(got.byte_count, expected.byte_count);
  EXPECT_EQ(got.file_size, expected.file_size);
}

// The same for the IRC rules' state: the line, name, suffix, key and batch tag as text, then the
// batch marks and score, the byte count and the line number, each reported on its own when it
// differs.
inline void ExpectSameIrcState(const IrcScanState& got, const IrcScanState& expected) {
  EXPECT_EQ(got.line.view(), expected.line.view());
  EXPECT_EQ(got.name.view(), expected.name.view());
  EXPECT_EQ(got.suffix.view(), expected.suffix.view());
  EXPECT_EQ(got.key.view(), expected.key.view());
  EXPECT_EQ(got.batch_tag.view(), expected.batch_tag.view());
  EXPECT_EQ(got.batch_marks, expected.batch_marks);
  EXPECT_EQ(got.batch_score, expected.batch_score);
  EXPECT_EQ(got.bytes, expected.bytes);
  EXPECT_EQ(got.line_number, expected.line_number);
}

}  // namespace varnox::testing_support

#endif  // VARNOX_SCRIPT_SCAN_COMPARE_TEST_SUPPORT_H_
