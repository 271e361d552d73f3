/*
 * Checks RetryBrakeJournal::drain against a table of cursors and journals. Each case compares the
 * sequences taken and the new cursor. A final check makes sure a taken transition comes out with
 * every field it was stored with.
 */
#include "ui/connection/retry_brake_journal.h"

#include <gtest/gtest.h>
#include <vector>

namespace ostrel::ui {
namespace {

// Builds an engaged state for journal `id` with one "step" transition per sequence, in the order
// given, so unsorted input exercises the sort.
RetryBrakeState journal(QString id, std::vector<qint64> sequences) {
  RetryBrakeState state{.journalId = std::move(id), .engaged = true, .level = 2, .transitions = {}};
  for (qint64 sequence : sequences) state.transitions.append({.sequence = sequence, .stage = "step"});
  return state;
}

TEST(RetryBrakeJournalTest, DrainTakesWhatFollowsTheCursor) {
  struct Case {
    const char* name;
    RetryBrakeState state;
    QString cursor;
    std::vector<qint64> taken;
    QString newCursor;
  };
  // With "a:b:4" the last colon splits off id "a:b" and start 4, so only 6 is taken; with an empty
  // journalId the cursor comes back unchanged and nothing is taken, even though sequence 5 exists.
  const Case cases[] = {
      {"the same journal", journal("J", {5, 9, 8}), "J:7", {8, 9}, "J:9"},
      {"another journal starts from the beginning", journal("J", {5, 9, 8}), "K:7", {5, 8, 9}, "J:9"},
      {"nothing new keeps the number", journal("J", {5, 7}), "J:7", {}, "J:7"},
      {"no cursor yet", journal("J", {2, 1}), "", {1, 2}, "J:2"},
      {"a number that does not parse", journal("J", {3}), "J:x", {3}, "J:3"},
      {"no colon", journal("J", {3}), "J", {3}, "J:3"},
      {"the colon first", journal("J", {3}), ":7", {3}, "J:3"},
      {"an identity with colons", journal("a:b", {4, 6}), "a:b:4", {6}, "a:b:6"},
      {"an empty journal of another identity", journal("J", {}), "K:7", {}, "J:0"},
      {"no journal leaves the cursor", journal("", {5}), "J:7", {}, "J:7"},
  };
  for (const Case& c : cases) {
    const RetryBrakeDrain drained = RetryBrakeJournal::drain(c.state, c.cursor);
    std::vector<qint64> taken;
    for (const RetryBrakeTransition& transition : drained.transitions) taken.push_back(transition.sequence);
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(drained.cursor, c.newCursor) << c.name;
  }

  // The transitions come out whole, with the values their events carry.
  RetryBrakeState state = journal("J", {});
  // Only sequence 3 lies above the cursor's 2, so exactly this transition is taken.
  state.transitions.append({.sequence = 3, .stage = "off", .level = 4, .reason = "network_changed", .engagedMs = 9000});
  const RetryBrakeDrain drained = RetryBrakeJournal::drain(state, "J:2");
  ASSERT_EQ(drained.transitions.size(), 1);
  // The whole transition is compared, not only its sequence, so a copy that dropped level, reason
  // or engagedMs would fail here.
  EXPECT_EQ(drained.transitions[0], state.transitions[0]);
}

}  // namespace
}  // namespace ostrel::ui
