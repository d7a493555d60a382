/*
 * Checks how start-up turns the COUNTRY variable into the unit's CountryIndex and DateStyle.
 * BootWith boots a machine with the variable set or absent, and the tests then read the unit's
 * global state. A test that plants other values first runs ReadCountry or the boot again to see
 * which of them survive.
 */
#include <optional>
#include <string>

#include "tests/support/booted.h"

namespace {

using namespace errors;

class Country : public Booted {
 protected:
  Country() : Booted(false) {}
  static void Editor(uint32_t&, std::string_view) {}

  void BootWith(const std::optional<std::string>& value) {
    pc::MachineConfig config;
    if (value) config.environment["COUNTRY"] = *value;
    Boot(config);
  }
};

TEST_F(Country, ReadCountryTakesThreeCharactersAfterRemovingBlanks) {
  const std::pair<std::optional<std::string>, uint8_t> cases[] = {
      {std::nullopt, 0},
      {"", 0},
      {"1", 0},
      {"44", 2},
      {"39", 3},
      {"33", 4},
      {"49", 5},
      {"34", 6},
      {"049", 5},
      {"4 9", 5},      // blanks go before the three characters are taken
      {"  34  ", 6},
      {"044,437", 2},
      {"44,437", 0},   // "44," matches nothing
      {"001", 0},
      {"0", 0},
      {"61", 0},
      {"2", 0},        // index 1 has no code
      {"4900", 0},     // taken as "490"
      {"0034", 0},     // taken as "003"
  };
  for (const auto& [value, index] : cases) {
    BootWith(value);
    EXPECT_EQ(Unit().CountryIndex, index) << (value ? "\"" + *value + "\"" : "unset");
    EXPECT_EQ(Unit().DateStyle, index) << (value ? "\"" + *value + "\"" : "unset");
  }
}

TEST_F(Country, OnlyTheFirst255CharactersOfTheLineCount) {
  // "COUNTRY=" and the value make one 255-character text before the blanks are removed.
  BootWith(std::string(247, ' ') + "44");
  // The 8 characters of "COUNTRY=" and 247 blanks already fill the 255, so both digits are cut
  // off.
  EXPECT_EQ(Unit().CountryIndex, 0);
  // 8 + 245 + 2 is exactly 255, so the code survives.
  BootWith(std::string(245, ' ') + "44");
  EXPECT_EQ(Unit().CountryIndex, 2);
}

TEST_F(Country, DateStyleIsLeftAloneWithoutAValue) {
  for (const std::optional<std::string>& value : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    BootWith(value);
    Unit().CountryIndex = 5;
    Unit().DateStyle = 3;
    ReadCountry();
    EXPECT_EQ(Unit().CountryIndex, 0);
    EXPECT_EQ(Unit().DateStyle, 3);
  }
  // An unknown code still counts as a value: its index 0 replaces the planted 3.
  BootWith("61");
  Unit().DateStyle = 3;
  ReadCountry();
  EXPECT_EQ(Unit().DateStyle, 0);
}

TEST_F(Country, StartupRemovesTheMemoEditor) {
  Unit().SGMemoEditor = Editor;
  Unit().DateStyle = 4;
  // ReadCountry keeps DateStyle without a value, so the 0 expected here needs a reset by the
  // start-up itself.
  Boot();
  EXPECT_EQ(Unit().SGMemoEditor, nullptr);
  EXPECT_EQ(Unit().DateStyle, 0);
}

}  // namespace
