// Points series: the series and standings files, ranking rounds, lineups, scoring from a
// race and the standings table.
#include "race/series.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/vfs.h"
#include "race_fixture.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"
#include "track/track_list.h"

namespace ks {
namespace {

using Events = std::vector<std::tuple<int, int, int>>;

// Index 0 is rabbithill and index 1 is sandridge; event track words are matched against dirs, so a
// different letter case fails to match (see EveryDropRule).
TrackList two_tracks() {
  TrackList t;
  t.dirs = {"rabbithill", "sandridge"};
  t.long_names = {"Rabbit Hill MX", "Sand Ridge MX"};
  return t;
}

// 40 values: the given ones, then zeros.
std::string forty(const std::vector<int>& head) {
  // Each value is followed by a space, so forty({}) is forty "0 " words; values in head past the
  // fortieth are never written.
  std::string s;
  for (int i = 0; i < 40; ++i)
    s += std::to_string(i < int(head.size()) ? head[size_t(i)] : 0) + " ";
  return s;
}

// Event layout is title, track, "minutes laps", then forty moto points and forty round points; an
// empty round list gives all-zero round points, which ReadsEveryField shows makes the event not
// end a round.
std::string event_text(const std::string& title, const std::string& track,
                       const std::vector<int>& moto, const std::vector<int>& round, int minutes = 0,
                       int laps = 2) {
  return title + "\n" + track + "\n" + std::to_string(minutes) + " " + std::to_string(laps) + "\n" +
         forty(moto) + "\n" + forty(round) + "\n";
}

// The in-memory file is named test.series, which is why the parsed standings name is
// "@test.series_standings"; why and verbose go straight to parse_series.
bool parse(const std::string& text, PointsSeries& s, std::string* why = nullptr, int verbose = 0) {
  VfsFile* f = vfs_open_memory(text.data(), text.size());
  const bool ok = parse_series(f, "test.series", two_tracks(), verbose, s, why);
  vfs_close(f);
  return ok;
}

// Standings are read into an already parsed series, because the number of values per event depends
// on the series' field size.
void read_standings_text(const std::string& text, PointsSeries& s) {
  VfsFile* f = vfs_open_memory(text.data(), text.size());
  read_standings(f, s);
  vfs_close(f);
}

// Points for the first four places only; forty() pads the other places with zeros, so a fifth
// place or worse scores nothing.
const std::vector<int> kMoto = {25, 22, 20, 18};
const std::vector<int> kRound = {50, 40, 30, 20};

// Three robots (7, 12, 33) and the local rider; a round of two motos, then a round of one.
std::string three_event_series() {
  // Header is quoted title, robot count 3, skill word, the three robot numbers, then event count
  // 3. Only the second and third events carry round points, so round 1 is events 0 and 1 and round
  // 2 is event 2 alone. The third track word is quoted to show quotes are accepted there too.
  return "\"Spring Cup\" 3 Amateur 7 12 33\n3\n" +
         event_text("\"Round 1, Moto 1\"", "rabbithill", kMoto, {}) +
         event_text("\"Round 1, Moto 2\"", "rabbithill", kMoto, kRound) +
         event_text("\"Round 2\"", "\"sandridge\"", kMoto, kRound, 10, 3);
}

// ---- the series file --------------------------------------------------------------------

TEST(SeriesFile, ReadsEveryField) {
  PointsSeries s;
  ASSERT_TRUE(parse(three_event_series(), s));
  EXPECT_EQ(s.title, "Spring Cup");
  EXPECT_EQ(s.skill, 1);
  EXPECT_EQ(s.robot_numbers, (std::vector<int>{7, 12, 33}));
  ASSERT_EQ(s.event_count(), 3);
  EXPECT_EQ(s.completed, 0);
  // The scoring tests find this file as test.series_standings under the home root.
  EXPECT_EQ(s.standings_name, "@test.series_standings");
  EXPECT_EQ(s.events[0].title, "Round 1, Moto 1");
  EXPECT_EQ(s.events[2].title, "Round 2");
  EXPECT_EQ(s.events[2].track, 1);
  EXPECT_EQ(s.events[2].minutes, 10);
  EXPECT_EQ(s.events[2].laps, 3);
  // Moto points hold at least 160 places: the forty read from the file, then zeros up to place
  // 159.
  EXPECT_EQ(s.events[1].moto_points[1], 22);
  EXPECT_EQ(s.events[1].moto_points[39], 0);
  EXPECT_EQ(s.events[1].moto_points[159], 0);
  EXPECT_FALSE(s.events[0].round_ending());
  EXPECT_TRUE(s.events[1].round_ending());
  EXPECT_EQ(s.events[1].round_points[3], 20);
}

// Only the exact words Novice and Amateur give 0 and 1; every other word, lower-case novice
// included, gives 2. Each header has zero robots and zero events.
TEST(SeriesFile, SkillWords) {
  const struct {
    const char* word;
    int skill;
  } cases[] = {{"Novice", 0}, {"Amateur", 1}, {"Expert", 2},
               {"expert", 2}, {"novice", 2},  {"Pro", 2}};
  for (const auto& c : cases) {
    PointsSeries s;
    ASSERT_TRUE(parse(std::string("T 0 ") + c.word + " 0", s)) << c.word;
    EXPECT_EQ(s.skill, c.skill) << c.word;
  }
}

// A case with kept set to false must both make the parse fail and leave a reason in why.
TEST(SeriesFile, EveryDropRule) {
  const std::string ev = event_text("E", "rabbithill", kMoto, kRound);
  // Title T with 159 robots numbered 0 to 158; the " 0" appended below is the event count. This is
  // the largest field accepted, while 160 robots is refused.
  std::string big_field = "T 159 Expert";
  for (int i = 0; i < 159; ++i) big_field += " " + std::to_string(i);
  std::string too_big = "T 160 Expert";
  for (int i = 0; i < 160; ++i) too_big += " " + std::to_string(i);
  const struct {
    const char* name;
    std::string text;
    bool kept;
  } cases[] = {
      {"valid", "T 1 Novice 5 1 " + ev, true},
      {"no events", "T 0 Novice 0", true},
      {"trailing words are ignored", "T 1 Novice 5 1 " + ev + " more words", true},
      {"159 robots", big_field + " 0", true},
      {"empty file", "", false},
      {"unclosed quoted title", "\"T 1 Novice 5 1 " + ev, false},
      {"no robot count", "T", false},
      {"robot count not a number", "T many Novice 5 1 " + ev, false},
      {"no skill word", "T 1", false},
      {"robot number missing", "T 2 Novice 5", false},
      {"robot number not a number", "T 2 Novice 5 x 1 " + ev, false},
      {"160 robots", too_big + " 0", false},
      {"negative robot count", "T -1 Novice 0", false},
      {"negative robot number", "T 1 Novice -5 1 " + ev, false},
      {"robot number past the plate", "T 1 Novice 10000000 1 " + ev, false},
      {"no event count", "T 1 Novice 5", false},
      {"negative event count", "T 1 Novice 5 -1", false},
      {"fewer events than counted", "T 1 Novice 5 2 " + ev, false},
      {"event without title", "T 1 Novice 5 1", false},
      {"event without track", "T 1 Novice 5 1 E", false},
      {"unknown track", "T 1 Novice 5 1 E nowhere 0 2 " + forty(kMoto) + forty(kRound), false},
      {"track in other letter case",
       "T 1 Novice 5 1 E RabbitHill 0 2 " + forty(kMoto) + forty(kRound), false},
      {"no minutes and laps", "T 1 Novice 5 1 E rabbithill 0", false},
      {"39 moto points",
       "T 1 Novice 5 1 E rabbithill 0 2 " + forty(kMoto).substr(0, forty(kMoto).size() - 2), false},
      {"39 round points", "T 1 Novice 5 1 E rabbithill 0 2 " + forty(kMoto) + "1 2 3", false},
      {"points not numbers", "T 1 Novice 5 1 E rabbithill 0 2 x " + forty(kMoto) + forty(kRound),
       false},
  };
  // Only the reason for a dropped file is checked; kept files may leave why untouched.
  for (const auto& c : cases) {
    PointsSeries s;
    std::string why;
    EXPECT_EQ(parse(c.text, s, &why), c.kept) << c.name;
    if (!c.kept) {
      EXPECT_FALSE(why.empty()) << c.name;
    }
  }
}

// Verbose level 1 logs the series line once and each event line twice, and the quoted track word
// is logged without its quotes.
TEST(SeriesFile, VerboseLogNamesTheSeriesAndEachEventTwice) {
  test::LogCapture log;
  PointsSeries s;
  ASSERT_TRUE(parse(three_event_series(), s, nullptr, 1));
  EXPECT_EQ(log.count("series test.series (Spring Cup)\n"), 1);
  EXPECT_EQ(log.count("  event rabbithill (Round 1, Moto 1)\n"), 2);
  EXPECT_EQ(log.count("  event sandridge (Round 2)\n"), 2);
}

// ---- the standings file -----------------------------------------------------------------

TEST(StandingsFile, ReadsWholeEventsOnly) {
  // Standings hold one place per rider (3 robots plus the local rider, so 4) for each completed
  // event, with line breaks treated as plain spacing. Reading stops at the first group that is
  // short, holds a word, or holds a place outside 1 to 4. Only whole events before that group
  // count, and never more events than the series has.
  const struct {
    const char* name;
    const char* text;
    int completed;
  } cases[] = {
      {"missing", "", 0},
      {"one event", "3 4 1 2 \n", 1},
      {"line breaks mean nothing", "3 4\n1 2 3 2 4 1", 2},
      {"too few values", "3 4 1 2 \n3 2 4\n", 1},
      {"a word", "3 4 1 2 \n3 x 4 1\n", 1},
      {"a place past the field", "3 4 1 2 \n3 5 4 1\n", 1},
      {"a place of 0", "0 4 1 2 \n", 0},
      {"more events than the series", "1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4\n", 3},
  };
  for (const auto& c : cases) {
    PointsSeries s;
    ASSERT_TRUE(parse(three_event_series(), s));
    read_standings_text(c.text, s);
    EXPECT_EQ(s.completed, c.completed) << c.name;
  }
  // The partial second group is dropped, and writing the standings back gives only the one whole
  // event.
  PointsSeries s;
  ASSERT_TRUE(parse(three_event_series(), s));
  read_standings_text("3 4 1 2 \n3 2 4\n", s);
  // Places are stored 0-based: robot 0's place 3 becomes 2, and the local rider at index 3 with
  // place 2 becomes 1.
  EXPECT_EQ(s.events[0].positions[0], 2);
  EXPECT_EQ(s.events[0].positions[3], 1);
  EXPECT_EQ(standings_text(s), "3 4 1 2 \n");
}

// ---- lineups ----------------------------------------------------------------------------

TEST(SeriesLineup, FirstEventInFileOrderWithTheLocalRiderLast) {
  // With no completed event, robots take slots in file order with code 1000 plus their number, the
  // local rider follows them, and every other slot stays 0.
  PointsSeries s;
  ASSERT_TRUE(parse(three_event_series(), s));
  Lineup l{};
  ASSERT_TRUE(next_event_lineup(s, l));
  EXPECT_EQ(l[0], 1007);
  EXPECT_EQ(l[1], 1012);
  EXPECT_EQ(l[2], 1033);
  EXPECT_EQ(l[3], kLineupHuman);
  for (int i = 4; i < kMaxBikes; ++i) EXPECT_EQ(l[size_t(i)], 0) << i;
}

// Four riders take slots 6, 8, 10 and 12, worst first. Robot 1 was fourth, so it takes 6; robot 0
// takes 8; the local rider (code 1) takes 10; the winner, robot 2, takes 12.
TEST(SeriesLineup, SmallFieldFromWorstToBestEverySecondSlotFromSix) {
  PointsSeries s;
  ASSERT_TRUE(parse(three_event_series(), s));
  // Robot 2 won, then the human, robot 0, robot 1.
  read_standings_text("3 4 1 2 \n", s);
  Lineup l{};
  ASSERT_TRUE(next_event_lineup(s, l));
  std::vector<std::pair<int, int>> taken;
  for (int i = 0; i < kMaxBikes; ++i)
    if (l[size_t(i)] != 0) taken.emplace_back(i, l[size_t(i)]);
  EXPECT_EQ(taken, (std::vector<std::pair<int, int>>{{6, 1012}, {8, 1007}, {10, 1}, {12, 1033}}));
}

// Robots 0 and 2 and the local rider are tied on place 4, so they keep file order with the local
// rider last, and robot 1 starts at the back in slot 12.
TEST(SeriesLineup, SmallFieldTiesGoInFileOrderWithTheLocalRiderLast) {
  PointsSeries s;
  ASSERT_TRUE(parse(three_event_series(), s));
  // Nobody scored but robot 1: the others share the last place.
  read_standings_text("4 1 4 4\n", s);
  Lineup l{};
  ASSERT_TRUE(next_event_lineup(s, l));
  EXPECT_EQ(l[6], 1007);
  EXPECT_EQ(l[8], 1033);
  EXPECT_EQ(l[10], kLineupHuman);
  EXPECT_EQ(l[12], 1012);
}

// With 25 riders, the worst one starts in slot 10 and the next ones alternate below and above it.
// After slot 0 is filled by rider 19, the rest go upward in order from slot 20.
TEST(SeriesLineup, LargeFieldOutwardFromSlotTenThenInOrder) {
  // 24 robots numbered 100.. and the local rider; the previous event finished in reverse
  // rider order (the local rider won, robot 0 was last).
  std::string text = "Big 24 Expert";
  for (int i = 0; i < 24; ++i) text += " " + std::to_string(100 + i);
  text += " 2 " + event_text("A", "rabbithill", kMoto, kRound) +
          event_text("B", "sandridge", kMoto, kRound);
  PointsSeries s;
  ASSERT_TRUE(parse(text, s));
  std::string line;
  // Builds places 25 down to 1, so rider i finishes in place 25 - i and the local rider, last in
  // the field, is the winner.
  for (int i = 0; i <= 24; ++i) line += std::to_string(25 - i) + " ";
  read_standings_text(line, s);
  ASSERT_EQ(s.completed, 1);
  Lineup l{};
  ASSERT_TRUE(next_event_lineup(s, l));
  // Worst first: robot 0 (#100) in slot 10, robot 1 in 9, robot 2 in 11, ...
  const int expected_slots[25] = {10, 9,  11, 8,  12, 7,  13, 6,  14, 5,  15, 4, 16,
                                  3,  17, 2,  18, 1,  19, 0,  20, 21, 22, 23, 24};
  for (int j = 0; j < 25; ++j) {
    // Robots here are numbered from 100, so their codes run from 1100.
    const int code = j < 24 ? 1100 + j : kLineupHuman;
    EXPECT_EQ(l[size_t(expected_slots[j])], code) << "rider " << j;
  }
  for (int i = 25; i < kMaxBikes; ++i) EXPECT_EQ(l[size_t(i)], 0) << i;
}

// Twelve values make all three four-rider events complete, so no lineup is produced.
TEST(SeriesLineup, CompleteSeriesHasNoNextEvent) {
  PointsSeries s;
  ASSERT_TRUE(parse(three_event_series(), s));
  read_standings_text("1 2 3 4 1 2 3 4 1 2 3 4", s);
  Lineup l{};
  EXPECT_FALSE(next_event_lineup(s, l));
}

// ---- scoring ----------------------------------------------------------------------------

class SeriesScoring : public test::RaceFixture {
 protected:
  // Home and data roots point inside this test's temporary directory, so standings files are
  // written to tmp/home.
  void SetUp() override {
    RaceFixture::SetUp();
    test::use_roots(tmp / "home", tmp / "data");
    std::filesystem::create_directories(tmp / "data");
  }
  void TearDown() override {
    // Series state is shared between tests, so it is freed before the roots are reset.
    free_points_series();
    RaceFixture::TearDown();
    test::use_roots("", "");
  }
  // Robots 7, 12, 33 in slots 0..2 and the local rider (plate "5") in slot 3.
  void field() {
    // Slots 0 to 2 carry the series robots' numbers in series order, so slot and rider index match
    // here.
    add_bike(0, "7", "cr125", SlotKind::robot);
    add_bike(1, "12", "cr125", SlotKind::robot);
    add_bike(2, "33", "cr125", SlotKind::robot);
    add_bike(3, "5", "cr125", SlotKind::local);
  }
  // Only the slot is set; the other two fields of each entry are zero.
  void order(std::vector<RunningEntry>& table, const std::vector<int>& slots) {
    table.clear();
    for (int slot : slots) table.push_back({slot, 0, 0});
  }
  void final_order(const std::vector<int>& slots) {
    order(race().final_results, slots);
    race().results_final = true;
  }
  // score_entered_event scores this pair and resets both values to -1, so each event has to be
  // entered again before it is scored.
  void enter(int event) {
    series_state().entered_series = 0;
    series_state().entered_event = event;
  }
  std::string standings() { return test::read_file(tmp / "home/test.series_standings"); }
  std::vector<std::string> row_texts(const StandingsBlock& b, size_t row) {
    std::vector<std::string> out;
    for (const StandingsCell& c : b.rows[row].cells) out.push_back(c.text);
    return out;
  }
  test::TempDir tmp;
};

TEST_F(SeriesScoring, ThreeEventsWithTiesAndALocalRiderWhoLeaves) {
  PointsSeries s;
  ASSERT_TRUE(parse(three_event_series(), s));
  // The list holds a copy of s; every later check reads series_state().list[0], not s.
  series_state().list = {s};
  field();

  // Event 1: robot 2, the human, robot 0, robot 1.
  enter(0);
  // Slot order 2, 3, 0, 1 gives rider places 3, 4, 1, 2, which is the line written to the
  // standings file.
  final_order({2, 3, 0, 1});
  score_entered_event(race());
  EXPECT_EQ(series_state().entered_series, -1);
  EXPECT_EQ(series_state().entered_event, -1);
  EXPECT_EQ(standings(), "3 4 1 2 \n");
  {
    // Rows and cells below are looked up by rider, because the order of rows within the table is
    // not fixed by this check.
    const StandingsTable t = series_standings(series_state().list[0], "5");
    EXPECT_EQ(t.title, "Next Event: Round 1, Moto 2");
    ASSERT_EQ(t.blocks.size(), 1u);
    const StandingsBlock& b = t.blocks[0];
    EXPECT_EQ(b.header, (std::vector<std::string>{"No.", "Total", "Rd 1", "Rd 2"}));
    ASSERT_EQ(b.rows.size(), 4u);
    // No round is complete: every total is 0, the first moto's place shows.
    for (size_t r = 0; r < 4; ++r) {
      EXPECT_EQ(b.rows[r].cells[1].text, "0");
      const int rider = b.rows[r].rider;
      // A round still in progress shows "-" for its points, then the moto places so far, each
      // followed by "-".
      const char* first[] = {"- (3-)", "- (4-)", "- (1-)", "- (2-)"};
      EXPECT_EQ(b.rows[r].cells[2].text, first[rider]) << rider;
      EXPECT_EQ(b.rows[r].cells[3].text, "-");
    }
  }

  // Event 2: the human, robot 1, robot 0, robot 2. Totals over the round: human 22+25,
  // robot 2 25+18, robots 0 and 1 both 20+20 and 18+22, robot 1 ahead on this moto.
  enter(1);
  final_order({3, 1, 0, 2});
  score_entered_event(race());
  EXPECT_EQ(standings(), "3 4 1 2 \n3 2 4 1 \n");
  const PointsSeries& now = series_state().list[0];
  // Round ranks are 0-based. The local rider has 47 and robot 2 has 43. Robots 0 and 1 both have
  // 40, and robot 1 ranks ahead because it placed better in the round's last moto.
  EXPECT_EQ(now.events[1].round_ranks[3], 0);
  EXPECT_EQ(now.events[1].round_ranks[2], 1);
  EXPECT_EQ(now.events[1].round_ranks[1], 2);
  EXPECT_EQ(now.events[1].round_ranks[0], 3);

  // Event 3: the human leaves before finishing; robots score in running order.
  enter(2);
  // Without final results, scoring falls back to the running order.
  race().results_final = false;
  race().final_results.clear();
  order(race().running_order, {0, 3, 2, 1});
  score_entered_event(race());
  // From running order 0, 3, 2, 1, the robots keep their order (robot 0 first, robot 2 second,
  // robot 1 third) and the local rider who left is put last.
  EXPECT_EQ(standings(), "3 4 1 2 \n3 2 4 1 \n1 3 2 4 \n");
  EXPECT_EQ(now.completed, 3);

  // Totals: robot 2 40+40, robot 0 20+50, the human 50+20, robot 1 30+30. Robot 0 and the
  // human tie on 70; robot 0 won the last round.
  const StandingsTable t = series_standings(now, "5");
  EXPECT_EQ(t.title, "Spring Cup Final Standings");
  ASSERT_EQ(t.blocks.size(), 1u);
  const StandingsBlock& b = t.blocks[0];
  ASSERT_EQ(b.rows.size(), 4u);
  // Each round cell shows round points, then moto places joined by "-"; rows are sorted by total.
  EXPECT_EQ(row_texts(b, 0), (std::vector<std::string>{"33", "80", "40 (1-4)", "40 (2)"}));
  EXPECT_EQ(row_texts(b, 1), (std::vector<std::string>{"7", "70", "20 (3-3)", "50 (1)"}));
  EXPECT_EQ(row_texts(b, 2), (std::vector<std::string>{"5", "70", "50 (2-1)", "20 (4)"}));
  EXPECT_EQ(row_texts(b, 3), (std::vector<std::string>{"12", "60", "30 (4-2)", "30 (3)"}));
  EXPECT_EQ(b.rows[2].rider, 3);
  // Only the row whose plate matches the given "5" has the blue-tinted plate cell; other plate
  // cells keep red at 1.0.
  EXPECT_EQ(b.rows[2].cells[0].colour.b, 1.0f);
  EXPECT_EQ(b.rows[2].cells[0].colour.r, 0.75f);
  EXPECT_EQ(b.rows[0].cells[0].colour.r, 1.0f);
  // Shading alternates from the second row.
  EXPECT_FALSE(b.rows[0].shaded);
  EXPECT_TRUE(b.rows[1].shaded);
  EXPECT_FALSE(b.rows[2].shaded);
  EXPECT_TRUE(b.rows[3].shaded);

  // Nothing is entered: further calls score nothing.
  score_entered_event(race());
  EXPECT_EQ(now.completed, 3);

  // A restart reads the same standings back.
  free_points_series();
  test::write_file(tmp / "data/test.series", three_event_series());
  free_roots_and_index();
  test::use_roots(tmp / "home", tmp / "data");
  read_points_series(build_index(), two_tracks(), 0);
  ASSERT_EQ(series_state().list.size(), 1u);
  EXPECT_EQ(series_state().list[0].completed, 3);
  EXPECT_EQ(row_texts(series_standings(series_state().list[0], "5").blocks[0], 1),
            (std::vector<std::string>{"7", "70", "20 (3-3)", "50 (1)"}));
}

// The standings here are only in memory, so reset_series_points is what clears completed. After a
// reset, the entered event is forgotten without being scored, and no standings file is created.
TEST_F(SeriesScoring, PointsResetAfterEnteringScoreNothing) {
  PointsSeries s;
  ASSERT_TRUE(parse(three_event_series(), s));
  read_standings_text("3 4 1 2 \n", s);
  series_state().list = {s};
  field();
  enter(1);
  reset_series_points();
  EXPECT_EQ(series_state().list[0].completed, 0);
  final_order({0, 1, 2, 3});
  score_entered_event(race());
  EXPECT_EQ(series_state().list[0].completed, 0);
  EXPECT_EQ(series_state().entered_series, -1);
  EXPECT_FALSE(test::file_exists(tmp / "home/test.series_standings"));
}

// The series has robots 7 and 12 and a one-lap race, with times counted in 128ths of a second.
// Each tuple is a time, a bike slot and a gate.
TEST_F(SeriesScoring, LocalRiderWithACuttingPenaltyIsLastUntilTheResultsAreFinal) {
  PointsSeries s;
  ASSERT_TRUE(parse("T 2 Novice 7 12 1 " + event_text("E", "rabbithill", kMoto, kRound), s));
  add_bike(0, "7", "cr125", SlotKind::robot);
  add_bike(1, "12", "cr125", SlotKind::robot);
  add_bike(2, "5", "cr125", SlotKind::local);
  lap_race(1);
  const int sec = 128;
  Events ev;
  // Robots take 20 s from gate 1 to gate 3; robot 1 is slow at the end.
  for (int b = 0; b < 2; ++b) {
    ev.emplace_back(2000 + b, b, 0);
    ev.emplace_back(3000 + b, b, 1);
    ev.emplace_back(3000 + 10 * sec + b, b, 2);
    ev.emplace_back(3000 + 20 * sec + b, b, 3);
    ev.emplace_back(3000 + 30 * sec + b, b, 4);
  }
  // Only robot 0 makes the last pass here; robot 1 is still out, so the results are not final.
  ev.emplace_back(3000 + 40 * sec, 0, 5);
  // The local rider skips gate 2 (12 s instead of 20: 9 s penalty) and is home first.
  ev.emplace_back(2002, 2, 0);
  ev.emplace_back(3002, 2, 1);
  ev.emplace_back(3002 + 12 * sec, 2, 3);
  ev.emplace_back(3002 + 22 * sec, 2, 4);
  ev.emplace_back(3002 + 32 * sec, 2, 5);
  script(ev);
  ASSERT_FALSE(race().results_final);
  ASSERT_TRUE(finished_now(race(), 2));
  EXPECT_EQ(current_cutting_penalty(race(), 2), 9 * sec);
  EXPECT_EQ(current_cutting_penalty(race(), 0), 0);
  // Before the results are final, the local rider is placed last even though it is home first, and
  // the robots keep their finishing order.
  score_series_event(s, 0, race());
  EXPECT_EQ(s.events[0].positions[0], 0);
  EXPECT_EQ(s.events[0].positions[1], 1);
  EXPECT_EQ(s.events[0].positions[2], 2);

  // Robot 1's last pass at 50 s makes the results final, and the local rider's 32 s plus the 9 s
  // penalty now places it second.
  pass(1, 5, 3001 + 50 * sec);
  ASSERT_TRUE(race().results_final);
  score_series_event(s, 0, race());
  EXPECT_EQ(s.events[0].positions[0], 0);
  EXPECT_EQ(s.events[0].positions[2], 1);  // 41 s with the penalty, robot 1 took 50
  EXPECT_EQ(s.events[0].positions[1], 2);
}

// Series robots are 7, 7 and 9. The local bike also has plate 7, and the bike numbered 44 belongs
// to no series robot.
TEST_F(SeriesScoring, RobotsOfOneNumberEachScoreOnceAndThePlateOfTheLocalRiderScoresNoRobot) {
  PointsSeries s;
  ASSERT_TRUE(parse("T 3 Novice 7 7 9 1 " + event_text("E", "rabbithill", kMoto, kRound), s));
  add_bike(0, "7", "cr125", SlotKind::robot);
  add_bike(1, "7", "cr125", SlotKind::local);
  add_bike(2, "7", "cr125", SlotKind::robot);
  add_bike(3, "44", "cr125", SlotKind::robot);  // not a series robot
  // Robot 9 has no bike in the race: it keeps the last place.
  final_order({0, 3, 1, 2});
  // The first series 7 takes slot 0 and the second takes slot 2; slot 1 is the local rider despite
  // its plate. Robot 44 is passed over, so the places close up behind it.
  score_series_event(s, 0, race());
  EXPECT_EQ(s.events[0].positions[0], 0);
  EXPECT_EQ(s.events[0].positions[3], 1);  // the local rider
  EXPECT_EQ(s.events[0].positions[1], 2);
  EXPECT_EQ(s.events[0].positions[2], 3);
}

using test::FileSizeLimit;

// The old file is 9 bytes and the new one is 18, so a 12-byte limit lets the write start but not
// finish.
TEST_F(SeriesScoring, AWriteKilledMidwayKeepsTheOldFileAndTheScoresInMemory) {
  PointsSeries s;
  ASSERT_TRUE(parse(three_event_series(), s));
  read_standings_text("3 4 1 2 \n", s);
  series_state().list = {s};
  test::write_file(tmp / "home/test.series_standings", "3 4 1 2 \n");
  field();
  enter(1);
  final_order({3, 1, 0, 2});
  bool written = true;
  {
    // The temporary file opens, but its 18 bytes don't fit.
    const FileSizeLimit limit(12);
    ASSERT_TRUE(limit.set());
    score_entered_event(race());
    written = test::read_file(tmp / "home/test.series_standings") == "3 4 1 2 \n3 2 4 1 \n";
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(standings(), "3 4 1 2 \n");
  // Apart from lastlog.txt, nothing may be left in home beside the standings file, so a failed
  // write leaves no temporary file behind.
  int others = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp / "home"))
    if (e.path().filename() != "test.series_standings" && e.path().filename() != "lastlog.txt")
      ++others;
  EXPECT_EQ(others, 0);
  // Scoring still advances in memory, and the next successful write carries both new events.
  EXPECT_EQ(series_state().list[0].completed, 2);
  EXPECT_EQ(standings_text(series_state().list[0]), "3 4 1 2 \n3 2 4 1 \n");

  // The next scoring writes everything.
  enter(2);
  final_order({0, 1, 2, 3});
  score_entered_event(race());
  EXPECT_EQ(standings(), "3 4 1 2 \n3 2 4 1 \n1 2 3 4 \n");
}

// c.series is refused for its unknown track, and d.series.txt is not listed as a series. The
// partial standings of b.series keep its one whole event.
TEST_F(SeriesScoring, ReadingTheListDropsBadFilesAndKeepsFileListOrder) {
  test::write_file(tmp / "data/b.series", three_event_series());
  test::write_file(tmp / "data/a.series",
                   "\"First\" 0 Novice 1 " + event_text("E", "sandridge", kMoto, kRound));
  test::write_file(tmp / "data/c.series", "Broken 1 Novice 5 1 E nowhere 0 2");
  test::write_file(tmp / "data/d.series.txt", "Not a series 0 Novice 0");
  test::write_file(tmp / "home/b.series_standings", "3 4 1 2 \n3 2");
  free_roots_and_index();
  test::use_roots(tmp / "home", tmp / "data");
  test::LogCapture log;
  read_points_series(build_index(), two_tracks(), 1);
  const SeriesState& st = series_state();
  ASSERT_EQ(st.list.size(), 2u);
  // a.series comes before b.series in the list.
  EXPECT_EQ(st.list[0].title, "First");
  EXPECT_EQ(st.list[1].title, "Spring Cup");
  EXPECT_EQ(st.list[1].completed, 1);
  EXPECT_EQ(st.selected, 0);
  EXPECT_EQ(st.entered_series, -1);
  EXPECT_TRUE(log.has("series c.series dropped: event 1 names no track of the list: nowhere\n"));
  select_series(1);
  EXPECT_EQ(selected_series()->title, "Spring Cup");
  // An index past the list leaves the selection unchanged.
  select_series(5);
  EXPECT_EQ(st.selected, 1);
}

// ---- the standings table ----------------------------------------------------------------

TEST(StandingsTable, ThreeMotoRoundsManyRoundsAndNoRounds) {
  // One robot (#8) and the local rider. Round 1: three motos; rounds 2..9: one moto each.
  std::string text = "Long 1 Expert 8 11 " + event_text("M1", "rabbithill", {10, 5}, {}) +
                     event_text("M2", "rabbithill", {10, 5}, {}) +
                     event_text("M3", "rabbithill", {10, 5}, {30, 20});
  for (int r = 2; r <= 9; ++r)
    text += event_text("R" + std::to_string(r), "sandridge", {10, 5}, {30, 20});
  PointsSeries s;
  ASSERT_TRUE(parse(text, s));
  // The robot wins the first two motos and round 2; the human the third moto and the rest.
  read_standings_text("1 2 1 2 2 1 1 2 2 1 2 1", s);
  ASSERT_EQ(s.completed, 6);
  // Reading standings does not rank the rounds; this table needs the ranks.
  rank_rounds(s);
  const StandingsTable t = series_standings(s, "77");
  EXPECT_EQ(t.title, "Next Event: R5");
  // Nine rounds are split into one block of eight rounds and one block with the last round.
  ASSERT_EQ(t.blocks.size(), 2u);
  EXPECT_EQ(t.blocks[0].header.size(), 10u);
  EXPECT_EQ(t.blocks[0].header.back(), "Rd 8");
  EXPECT_EQ(t.blocks[1].header, (std::vector<std::string>{"No.", "Total", "Rd 9"}));
  // Round 1: robot 25 moto points to 20; round 2 the robot, rounds 3 and 4 the human. Both
  // total 100; the human won the latest round.
  const StandingsBlock& b0 = t.blocks[0];
  ASSERT_EQ(b0.rows.size(), 2u);
  EXPECT_EQ(b0.rows[0].rider, 1);
  EXPECT_EQ(b0.rows[0].total, 100);
  // The plate passed to series_standings is what the local rider's row shows.
  EXPECT_EQ(b0.rows[0].cells[0].text, "77");
  // The robot's moto points in round 1 are 10+10+5=25 against the local rider's 20, so the local
  // rider ranks second and gets 20 round points.
  EXPECT_EQ(b0.rows[0].cells[2].text, "20 (2-2-1)");
  EXPECT_EQ(b0.rows[0].cells[3].text, "20 (2)");
  EXPECT_EQ(b0.rows[0].cells[4].text, "30 (1)");
  EXPECT_EQ(b0.rows[0].cells[5].text, "30 (1)");
  EXPECT_EQ(b0.rows[0].cells[6].text, "-");
  EXPECT_EQ(b0.rows[1].cells[0].text, "8");
  EXPECT_EQ(b0.rows[1].total, 100);
  EXPECT_EQ(b0.rows[1].cells[2].text, "30 (1-1-2)");
  EXPECT_EQ(b0.rows[1].cells[3].text, "30 (1)");
  EXPECT_EQ(b0.rows[1].cells[4].text, "20 (2)");
  ASSERT_EQ(t.blocks[1].rows.size(), 2u);
  EXPECT_EQ(t.blocks[1].rows[0].cells[2].text, "-");

  // No event carries round points, so there are no round columns and moto points alone add nothing
  // to the totals.
  PointsSeries none;
  ASSERT_TRUE(parse("Flat 1 Novice 3 2 " + event_text("A", "rabbithill", kMoto, {}) +
                        event_text("B", "rabbithill", kMoto, {}),
                    none));
  read_standings_text("1 2 2 1", none);
  const StandingsTable flat = series_standings(none, "5");
  EXPECT_EQ(flat.title, "Flat Final Standings");
  ASSERT_EQ(flat.blocks.size(), 1u);
  EXPECT_EQ(flat.blocks[0].header, (std::vector<std::string>{"No.", "Total"}));
  for (const StandingsRow& r : flat.blocks[0].rows) {
    ASSERT_EQ(r.cells.size(), 2u);
    EXPECT_EQ(r.cells[1].text, "0");
  }
}

// Both the next event's title and the series title are cut to 900 characters.
TEST(StandingsTable, LongTitlesAreCutAt900Characters) {
  const std::string long_title(1000, 'x');
  PointsSeries s;
  ASSERT_TRUE(parse("\"" + long_title + "\" 0 Novice 1 \"" + long_title + "\" rabbithill 0 1 " +
                        forty(kMoto) + forty(kRound),
                    s));
  EXPECT_EQ(series_standings(s, "1").title, "Next Event: " + std::string(900, 'x'));
  // Setting completed to 1 makes the one-event series complete, so the title switches to final
  // standings.
  s.completed = 1;
  EXPECT_EQ(series_standings(s, "1").title, std::string(900, 'x') + " Final Standings");
}

}  // namespace
}  // namespace ks
