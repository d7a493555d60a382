// lantern --what-if: the calculator's answers as text and as JSON, and the command lines it
// refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/what_if_command.h"

namespace {

// Runs the what-if command inside the test process and checks its exit status, what it prints and
// what it complains about. A test hands its arguments to WhatIf, which calls app::WhatIfCommand
// with temporary files as its two output streams and returns their contents in an Outcome. Text
// answers are compared literally, while JSON answers are parsed so that key order and spacing do
// not matter. The statuses expected are 0 for an answer, 2 for a refused command line and 74 when
// the answer cannot be written.
struct Outcome {
  int status;
  std::string out, err;
};

// The file must be open for both writing and reading, as tmpfile opens it. The rewind also makes
// the switch from writing to reading valid, so no separate flush is needed.
std::string Slurp(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

// Takes the arguments by value because it puts the program's name in front of them, where argv[0]
// belongs. The array has no null pointer after its last element, so the count passed is its only
// limit.
Outcome WhatIf(std::vector<const char*> args) {
  args.insert(args.begin(), "lantern");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = app::WhatIfCommand(static_cast<int>(args.size()), args.data(), out, err);
  Outcome outcome{status, Slurp(out), Slurp(err)};
  std::fclose(out);
  std::fclose(err);
  return outcome;
}

// Each level is the one before times its average: 6, 6 * 2 = 12, up to 192, which add up to 378.
// The amounts are 378 * 10 = 3780, 378 * 1 and 378 * 12 = 4536. Comparing the whole text also
// fixes the column widths.
TEST(WhatIfCommand, WorkedExampleAsText) {
  const Outcome o = WhatIf({"--what-if", "6", "2", "2", "2", "2", "2"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            "Level 1:        6\n"
            "Level 2:       12\n"
            "Level 3:       24\n"
            "Level 4:       48\n"
            "Level 5:       96\n"
            "Level 6:      192\n"
            "Downline:     378\n"
            "Paid levels:    6\n"
            "Upfront:     3780\n"
            "Monthly:      378\n"
            "Annual:      4536\n");
}

TEST(WhatIfCommand, RangeCaseAsText) {
  // 6 and averages of 28 would pay 1070867340, beyond the nine-digit fields.
  const Outcome o = WhatIf({"--what-if", "6", "28", "28", "28", "28", "28"});
  // Amounts too large to show are still an answer, not a refused command line, so the status stays
  // 0.
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("Level 6:        103262208\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Downline:       107086734\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Commissions: out of range\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("Upfront"), std::string::npos) << o.out;
}

// Nobody on the first level: the screen says "No commissions paid." and tells no level in place
// of the narrative, so the text lists none; JSON keeps the figures, none of them paid.
TEST(WhatIfCommand, NoFirstLevelPaysNothingAndListsNoPeople) {
  for (const char* first : {"0", "-5", "-99"}) {
    SCOPED_TRACE(first);
    const Outcome o = WhatIf({"--what-if", first, "2", "2", "2", "2", "2"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "No commissions paid.\n"
              "Upfront: 0\n"
              "Monthly: 0\n"
              "Annual:  0\n");
  }
  const Outcome o = WhatIf({"--what-if", "-5", "2", "2", "2", "2", "2", "--json"});
  ASSERT_EQ(o.status, 0);
  const nlohmann::json j = nlohmann::json::parse(o.out);
  // The negative sizes are carried through unclamped: -5 doubles to -160, and the sum is -5 * 63 =
  // -315. With no level paid the amounts are 0, and a negative downline alone does not count as
  // out of range.
  EXPECT_EQ(j.at("levels").get<std::vector<int64_t>>(), (std::vector<int64_t>{-5, -10, -20, -40, -80, -160}));
  EXPECT_EQ(j.at("downline").get<int64_t>(), -315);
  EXPECT_EQ(j.at("paid_levels").get<int>(), 0);
  EXPECT_FALSE(j.at("out_of_range").get<bool>());
  EXPECT_EQ(j.at("upfront").get<double>(), 0);
}

TEST(WhatIfCommand, AnswersAsJson) {
  // The three amounts are compared only when outOfRange is false; the zeros in the other rows are
  // fillers.
  struct Case {
    std::vector<const char*> args;
    std::vector<int64_t> levels;
    int64_t downline;
    int paid;
    bool outOfRange;
    double upfront, monthly, annual;
  };
  // Amounts come from the paid levels alone. A first level of 1 pays one level, so 1 person gives
  // 10, 1 and 12 although the downline is 111111. A first level of 2 pays two, and 2 - 198 = -196
  // makes the monthly amount negative. The 999 row exceeds 2^53, so a level size that passed
  // through a double would lose its last digits.
  const std::vector<Case> cases = {
      {{"6", "2", "2", "2", "2", "2"}, {6, 12, 24, 48, 96, 192}, 378, 6, false, 3780, 378, 4536},
      {{"6", "28", "28", "28", "28", "28"}, {6, 168, 4704, 131712, 3687936, 103262208}, 107086734, 6, true, 0, 0, 0},
      // Only the first level is paid.
      {{"1", "10", "10", "10", "10", "10"}, {1, 10, 100, 1000, 10000, 100000}, 111111, 1, false, 10, 1, 12},
      // A negative monthly amount is out of range too, as on the screen.
      {{"2", "-99", "5", "5", "5", "5"}, {2, -198, -990, -4950, -24750, -123750}, -154636, 2, true, 0, 0, 0},
      // The top of every field: exact 64-bit level sizes.
      {{"999", "999", "999", "999", "999", "999"},
       {999, 998001, 997002999, 996005996001, 995009990004999, 994014980014994001},
       995010987008997000,
       6,
       true,
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    std::vector<const char*> args = {"--what-if"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--json");
    const Outcome o = WhatIf(args);
    SCOPED_TRACE(o.out);
    // This must stop the test on failure, since parse throws on text that is not JSON.
    ASSERT_EQ(o.status, 0);
    const nlohmann::json j = nlohmann::json::parse(o.out);
    EXPECT_EQ(j.at("levels").get<std::vector<int64_t>>(), c.levels);
    EXPECT_EQ(j.at("downline").get<int64_t>(), c.downline);
    EXPECT_EQ(j.at("paid_levels").get<int>(), c.paid);
    EXPECT_EQ(j.at("out_of_range").get<bool>(), c.outOfRange);
    if (c.outOfRange) {
      // The keys must be present and null, because at() throws on a missing key.
      for (const char* key : {"upfront", "monthly", "annual"}) EXPECT_TRUE(j.at(key).is_null()) << key;
    } else {
      EXPECT_EQ(j.at("upfront").get<double>(), c.upfront);
      EXPECT_EQ(j.at("monthly").get<double>(), c.monthly);
      EXPECT_EQ(j.at("annual").get<double>(), c.annual);
    }
  }
}

TEST(WhatIfCommand, ZeroCascadeShowsInTheAveragesUsed) {
  // The 0 given for the third level replaces the 5s after it, so nobody follows the first two
  // levels and upfront is (6 + 12) * 10 = 180. Here --json comes before --what-if, while the other
  // tests put it last.
  const Outcome o = WhatIf({"--json", "--what-if", "6", "2", "0", "5", "5", "5"});
  ASSERT_EQ(o.status, 0);
  const nlohmann::json j = nlohmann::json::parse(o.out);
  EXPECT_EQ(j.at("first_level").get<int>(), 6);
  EXPECT_EQ(j.at("averages").get<std::vector<int>>(), (std::vector<int>{2, 0, 0, 0, 0}));
  EXPECT_EQ(j.at("levels").get<std::vector<int64_t>>(), (std::vector<int64_t>{6, 12, 0, 0, 0, 0}));
  EXPECT_EQ(j.at("upfront").get<double>(), 180);
}

TEST(WhatIfCommand, BadCommandLines) {
  struct Case {
    std::vector<const char*> args;
    const char* says;
  };
  // Each row pairs a command line with a fragment its message must contain. The twenty nines
  // exceed 64 bits, yet must be reported as out of range with their digits intact. The literal
  // after \x9b is split because the 2 that follows would otherwise be read as part of the hex
  // escape.
  const std::vector<Case> cases = {
      {{"--what-if"}, "takes six numbers, FIRST A2 A3 A4 A5 A6; got 0"},
      {{"--what-if", "6", "2", "2", "2", "2"}, "got 5"},
      {{"--what-if", "6", "2", "2", "2", "2", "2", "2"}, "got 7"},
      {{"--what-if", "6", "2", "x", "2", "2", "2"}, "'x' is not a whole number"},
      {{"--what-if", "6", "2", "2.5", "2", "2", "2"}, "'2.5' is not a whole number"},
      {{"--what-if", "6", "2", "", "2", "2", "2"}, "'' is not a whole number"},
      {{"--what-if", "6 ", "2", "2", "2", "2", "2"}, "'6 ' is not a whole number"},
      {{"--what-if", "1000", "2", "2", "2", "2", "2"}, "1000 is outside -99..999"},
      {{"--what-if", "6", "-100", "2", "2", "2", "2"}, "-100 is outside -99..999"},
      {{"--what-if", "6", "2", "2", "2", "2", "99999999999999999999"}, "99999999999999999999 is outside"},
      {{"--what-if", "--mono", "6", "2", "2", "2", "2", "2"}, "does not go with '--mono'"},
      {{"--what-if", "--what-if", "6", "2", "2", "2", "2", "2"}, "does not go with '--what-if'"},
      // One sign at most.
      {{"--what-if", "+-5", "2", "2", "2", "2", "2"}, "'+-5' is not a whole number"},
      {{"--what-if", "6", "++5", "2", "2", "2", "2"}, "'++5' is not a whole number"},
      {{"--what-if", "6", "-+5", "2", "2", "2", "2"}, "does not go with '-+5'"},
      // What the argument holds is shown, not done to the terminal: control bytes, C1 controls
      // (raw or in UTF-8) and broken UTF-8 are escaped; printable UTF-8 stays.
      {{"--what-if", "\x1b]0;x\a\x1b[2J", "2", "2", "2", "2", "2"}, "'\\e]0;x\\a\\e[2J' is not a whole number"},
      {{"--what-if", "6", "-\x1b[2J", "2", "2", "2", "2"}, "does not go with '-\\e[2J'"},
      {{"--what-if", "6", "2", "\xc2\x9b" "2J\x9b\r\n\x7f", "2", "2", "2"}, "'\\xc2\\x9b2J\\x9b\\r\\n\\x7f' is not"},
      {{"--what-if", "6", "2", "2", "5\xc3", "2", "2"}, "'5\\xc3' is not"},
      {{"--what-if", "6", "2", "2", "2", "z\xc3\xa9\\", "2"}, "'z\xc3\xa9\\\\' is not"},
  };
  for (const Case& c : cases) {
    const Outcome o = WhatIf(c.args);
    EXPECT_EQ(o.status, 2) << c.says;
    EXPECT_EQ(o.out, "") << c.says;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(o.err.rfind("lantern: ", 0), 0u) << o.err;
    // Drops the final newline, which would otherwise count as a control byte.
    const std::string line = o.err.substr(0, o.err.size() - 1);
    const bool controls = std::any_of(line.begin(), line.end(), [](char ch) {
      // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes,
      // failing the row whose printable UTF-8 is kept.
      const auto byte = static_cast<unsigned char>(ch);
      return byte < 0x20 || byte == 0x7F;
    });
    EXPECT_FALSE(controls) << "no control byte before the line's end: " << o.err;
  }
}

TEST(WhatIfCommand, EdgesOfTheFieldsAreTaken) {
  // Both limits are inclusive, and a plus sign, a negative zero and leading zeros are accepted.
  EXPECT_EQ(WhatIf({"--what-if", "-99", "999", "+5", "0", "-0", "007"}).status, 0);
}

TEST(WhatIfCommand, OutputThatCannotBeWrittenIsAFailure) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  std::FILE* err = std::tmpfile();
  const char* args[] = {"lantern", "--what-if", "6", "2", "2", "2", "2", "2"};
  // Writes to /dev/full fail for lack of space, but stdio may buffer short output until a flush.
  // The failure must therefore be noticed before the command returns, not at the fclose below.
  EXPECT_EQ(app::WhatIfCommand(8, args, full, err), 74);
  EXPECT_NE(Slurp(err).find("cannot write the results"), std::string::npos);
  std::fclose(full);
  std::fclose(err);
}

}  // namespace
