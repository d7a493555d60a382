// How PC cells, cursors and the command line come out on a terminal, without a terminal.
#include "pc/terminal/cell_look.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/terminal/options.h"

namespace {

using pc::terminal::CellLook;
using pc::terminal::ColorDepth;
using pc::terminal::CursorLook;
using pc::terminal::LookOf;

TEST(CellLook, PcColoursTakeTheTerminalsNumbers) {
  // PC: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey; ANSI has red at 1.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  // The mapping swaps bits 0 and 2 and keeps bits 1 and 3: 6 (0110) becomes 3 (0011), and 12
  // (1100) becomes 9 (1001). Doing it twice gives the first number back.
  for (int c = 0; c < 16; ++c) EXPECT_EQ(pc::terminal::AnsiColor(c), expected[c]) << c;
}

struct LookCase {
  const char* name;
  // The PC attribute byte: the low four bits are the text colour, bits 4 to 6 the background, and
  // bit 7 depends on blinkMode.
  uint8_t attr;
  // When true, bit 7 makes the character blink; when false, it is the fourth bit of the background
  // colour.
  bool blinkMode;
  bool monochrome;
  ColorDepth depth;
  CellLook look;
};

// Takes colours by the terminal's numbers, after the PC order has been converted, so yellow is 11
// here and not 14.
CellLook Colours(int fg, int bg, bool bold = false, bool blink = false) {
  CellLook look;
  look.fg = fg;
  look.bg = bg;
  look.bold = bold;
  look.blink = blink;
  return look;
}

// Leaves fg and bg at their defaults: on a display without colours, the look is carried by the
// flags alone.
CellLook Mono(bool bold, bool underline, bool reverse, bool blink = false, bool invisible = false) {
  CellLook look;
  look.bold = bold;
  look.underline = underline;
  look.reverse = reverse;
  look.blink = blink;
  look.invisible = invisible;
  return look;
}

TEST(CellLook, AttributesOnEachKindOfDisplay) {
  // Take 0x1E: text 14 becomes 11 and background 1 becomes 4. With eight colours, text 11 comes
  // down to 3 and bold stands for the lost brightness. A background has no such substitute: in
  // 0xCF without blinking, background 12 becomes 9 and then plain 1. The monochrome rows follow
  // particular attribute values instead: 0x01 underlines, 0x70 reverses and 0x00 hides, while 0x17
  // comes out as normal text.
  const LookCase cases[] = {
      {"yellow on blue", 0x1E, true, false, ColorDepth::Sixteen, Colours(11, 4)},
      {"bit 7 blinks", 0x9E, true, false, ColorDepth::Sixteen, Colours(11, 4, false, true)},
      {"bit 7 brightens the background", 0x9E, false, false, ColorDepth::Sixteen, Colours(11, 12)},
      {"white on bright red", 0xCF, false, false, ColorDepth::Sixteen, Colours(15, 9)},
      {"8 colours: bright as bold", 0x1E, true, false, ColorDepth::Eight, Colours(3, 4, true)},
      {"8 colours: no bright backgrounds", 0xCF, false, false, ColorDepth::Eight, Colours(7, 1, true)},
      {"8 colours: blink", 0xC7, true, false, ColorDepth::Eight, Colours(7, 1, false, true)},
      {"mono normal", 0x07, true, true, ColorDepth::Sixteen, Mono(false, false, false)},
      {"mono bright", 0x0F, true, true, ColorDepth::Sixteen, Mono(true, false, false)},
      {"mono underline", 0x01, true, true, ColorDepth::Sixteen, Mono(false, true, false)},
      {"mono bright underline", 0x09, true, true, ColorDepth::Sixteen, Mono(true, true, false)},
      {"mono reverse", 0x70, true, true, ColorDepth::Sixteen, Mono(false, false, true)},
      {"mono blinking reverse", 0xF0, true, true, ColorDepth::Sixteen, Mono(false, false, true, true)},
      {"mono invisible", 0x00, true, true, ColorDepth::Sixteen, Mono(false, false, false, false, true)},
      {"mono invisible with intensity", 0x08, true, true, ColorDepth::Sixteen, Mono(false, false, false, false, true)},
      {"mono blue background is normal", 0x17, true, true, ColorDepth::Sixteen, Mono(false, false, false)},
      {"no colours: dark on light reverses", 0x70, true, false, ColorDepth::None, Mono(false, false, true)},
      {"no colours: bright text is bold", 0x1F, true, false, ColorDepth::None, Mono(true, false, false)},
      {"no colours: same colours are invisible", 0x44, true, false, ColorDepth::None,
       Mono(false, false, false, false, true)},
  };
  for (const LookCase& c : cases) {
    EXPECT_EQ(LookOf(c.attr, c.blinkMode, c.monochrome, c.depth), c.look) << c.name;
  }
}

TEST(CellLook, BorderColour) {
  // Text and background get the same colour, so a border cell is solid whatever character it
  // holds. PC colour 1 is 4 on the terminal.
  EXPECT_EQ(pc::terminal::BorderLook(1, false, ColorDepth::Sixteen), Colours(4, 4));
  EXPECT_EQ(pc::terminal::BorderLook(9, false, ColorDepth::Sixteen), Colours(12, 12));
  // 9 becomes 12, then 4 with eight colours. Bold is not set here, unlike for bright text.
  EXPECT_EQ(pc::terminal::BorderLook(9, false, ColorDepth::Eight), Colours(4, 4));
  EXPECT_EQ(pc::terminal::BorderLook(1, true, ColorDepth::Sixteen), CellLook{});
}

TEST(CellLook, CursorShapes) {
  using pc::terminal::CursorLookOf;
  EXPECT_EQ(CursorLookOf(0x0607, false, false), CursorLook::Underline);  // colour overwrite
  EXPECT_EQ(CursorLookOf(0x0407, false, false), CursorLook::Block);      // colour insert
  EXPECT_EQ(CursorLookOf(0x0C0D, false, true), CursorLook::Underline);   // mode 7 overwrite
  EXPECT_EQ(CursorLookOf(0x070D, false, true), CursorLook::Block);       // mode 7 insert
  EXPECT_EQ(CursorLookOf(0x0007, false, false), CursorLook::Block);
  // The start, 6, lies below the end, 1.
  EXPECT_EQ(CursorLookOf(0x0601, false, false), CursorLook::Block);      // wraps round
  EXPECT_EQ(CursorLookOf(0x2020, true, false), CursorLook::Hidden);
}

TEST(CellLook, StandInsWithoutUtf8) {
  using pc::terminal::FallbackGlyph;
  // The acs letters are those of the VT100 line-drawing set: q is a horizontal line, l and j are
  // corners, n is a crossing. Double lines share the letters of single ones, so 0xC4 and 0xCD both
  // give q.
  EXPECT_EQ(FallbackGlyph(0xC4).acs, 'q');
  EXPECT_EQ(FallbackGlyph(0xCD).acs, 'q');
  EXPECT_EQ(FallbackGlyph(0xC9).acs, 'l');
  EXPECT_EQ(FallbackGlyph(0xBC).acs, 'j');
  EXPECT_EQ(FallbackGlyph(0xCE).acs, 'n');
  EXPECT_EQ(FallbackGlyph(0xB1).acs, 'a');
  EXPECT_EQ(FallbackGlyph(0xDB).acs, '0');
  EXPECT_EQ(FallbackGlyph(0x82).ascii, 'e');
  EXPECT_EQ(FallbackGlyph(0x9A).ascii, 'U');
  EXPECT_EQ(FallbackGlyph('A').ascii, 'A');
  // The counter is an int because a uint8_t would wrap to 0 before reaching 256 and the loop would
  // not end.
  for (int ch = 0; ch < 256; ++ch) {
    const char ascii = FallbackGlyph(static_cast<uint8_t>(ch)).ascii;
    EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F) << "character " << ch << " has a printable stand-in";
  }
}

TEST(Options, CommandLine) {
  using pc::terminal::AdapterChoice;
  using pc::terminal::ParseOptions;
  // The vector is taken by value, so adding the program name as argument 0 changes a copy. No null
  // pointer follows the last argument, so ParseOptions has to go by the count.
  auto parse = [](std::vector<const char*> args) {
    args.insert(args.begin(), "prog");
    return ParseOptions(static_cast<int>(args.size()), args.data());
  };
  EXPECT_EQ(parse({}).adapter, AdapterChoice::Auto);
  EXPECT_EQ(parse({"--mono"}).adapter, AdapterChoice::Mono);
  EXPECT_EQ(parse({"--mono", "--color"}).adapter, AdapterChoice::Color) << "the last counts";
  EXPECT_TRUE(parse({"--mute"}).mute);
  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_TRUE(parse({"--version"}).version);
  EXPECT_EQ(parse({"--mute", "--bogus"}).error, "unknown option '--bogus'");
  EXPECT_EQ(parse({"stray"}).error, "unexpected argument 'stray'");
  // What the command line held is shown, never played to the terminal.
  EXPECT_EQ(parse({"\x1b[2J"}).error, "unexpected argument '\\e[2J'");
  // The literal is split because a hex escape takes in every hex digit after it: unsplit, the 3
  // and the 1 would join \x9b.
  EXPECT_EQ(parse({"--palette", "\x9b" "31m"}).error, "--palette takes 'vga' or 'terminal', not '\\x9b31m'");
  EXPECT_TRUE(parse({}).mouse);
  EXPECT_FALSE(parse({"--no-mouse"}).mouse);
  EXPECT_EQ(parse({}).tourSeconds, 0);
}

TEST(Options, TourSeconds) {
  auto parse = [](std::vector<const char*> args) {
    args.insert(args.begin(), "prog");
    return pc::terminal::ParseOptions(static_cast<int>(args.size()), args.data());
  };
  EXPECT_EQ(parse({"--tour"}).tourSeconds, 8);
  // The seconds are optional. A following word that is an option is left to be parsed as one, and
  // the tour keeps its default of 8.
  EXPECT_EQ(parse({"--tour", "--mute"}).tourSeconds, 8);
  EXPECT_TRUE(parse({"--tour", "--mute"}).mute);
  EXPECT_EQ(parse({"--tour", "12", "--mono"}).tourSeconds, 12);
  EXPECT_EQ(parse({"--tour=3"}).tourSeconds, 3);
  EXPECT_EQ(parse({"--mute", "--tour"}).error, "");
  // A next word that begins with a digit is taken as the tour's value, so 0 and 5s are refused as
  // bad seconds and not as stray arguments.
  EXPECT_EQ(parse({"--tour", "0"}).error, "--tour takes whole seconds from 1 to 3600, not '0'");
  EXPECT_EQ(parse({"--tour", "5s"}).error, "--tour takes whole seconds from 1 to 3600, not '5s'");
  // After an equals sign the value belongs to the tour even when it is empty, so the default does
  // not apply.
  EXPECT_EQ(parse({"--tour="}).error, "--tour takes whole seconds from 1 to 3600, not ''");
  EXPECT_EQ(parse({"--tour", "3601"}).error, "--tour takes whole seconds from 1 to 3600, not '3601'");
  // A word that is no number is not the tour's: it is a stray argument.
  EXPECT_EQ(parse({"--tour", "fast"}).error, "unexpected argument 'fast'");
}

TEST(Options, Kiosk) {
  auto parse = [](std::vector<const char*> args) {
    args.insert(args.begin(), "prog");
    return pc::terminal::ParseOptions(static_cast<int>(args.size()), args.data());
  };
  EXPECT_FALSE(parse({}).kiosk);
  // -1 means the option was not given, which is kept apart from an explicit 0.
  EXPECT_EQ(parse({}).resetAfterSeconds, -1);
  const pc::terminal::Options booth = parse({"--kiosk", "--tour", "5", "--kiosk-exit", "2468", "--reset-after", "30"});
  EXPECT_EQ(booth.error, "");
  EXPECT_TRUE(booth.kiosk);
  EXPECT_EQ(booth.tourSeconds, 5);
  EXPECT_EQ(booth.kioskExit, "2468");
  EXPECT_EQ(booth.resetAfterSeconds, 30);
  EXPECT_EQ(parse({"--kiosk", "--reset-after", "0"}).resetAfterSeconds, 0) << "0: never";
  EXPECT_EQ(parse({"--reset-after", "86400"}).error, "") << "an idle reset without the kiosk";
  EXPECT_EQ(parse({"--kiosk", "--kiosk-exit", "Ab#9"}).kioskExit, "Ab#9");
  struct Case {
    std::vector<const char*> args;
    std::string error;
  };
  // Both texts end just before the quoted value, which each case below adds in the form it is
  // shown to the user.
  const std::string keys = "--kiosk-exit takes 4 to 32 letters, digits or signs, not ";
  const std::string seconds = "--reset-after takes whole seconds from 0 to 86400, not ";
  // The keys are tried just outside their limits, with 3 and 33 characters, and with a space and a
  // tab inside. -1 is read as the value of --reset-after and refused for its range, not taken for
  // an unknown option.
  for (const Case& c : std::vector<Case>{
           {{"--kiosk-exit", "2468"}, "--kiosk-exit is for --kiosk"},
           {{"--kiosk", "--kiosk-exit"}, "option '--kiosk-exit' needs a value"},
           {{"--kiosk", "--kiosk-exit", "246"}, keys + "'246'"},
           {{"--kiosk", "--kiosk-exit", "24 68"}, keys + "'24 68'"},
           {{"--kiosk", "--kiosk-exit", "24\t68"}, keys + "'24\\t68'"},
           {{"--kiosk", "--kiosk-exit", "123456789012345678901234567890123"},
            keys + "'123456789012345678901234567890123'"},
           {{"--kiosk", "--reset-after"}, "option '--reset-after' needs a value"},
           {{"--kiosk", "--reset-after", "-1"}, seconds + "'-1'"},
           {{"--kiosk", "--reset-after", "86401"}, seconds + "'86401'"},
           {{"--kiosk", "--reset-after", "9s"}, seconds + "'9s'"},
       }) {
    EXPECT_EQ(parse(c.args).error, c.error) << c.args.back();
  }
}

TEST(Options, MonochromeChoice) {
  using pc::terminal::AdapterChoice;
  using pc::terminal::UseMonochrome;
  // The arguments are the choice from the command line, the value of NO_COLOR and whether the
  // terminal has colours. An explicit choice outranks the other two; under Auto, either a
  // non-empty NO_COLOR or a terminal without colours gives monochrome.
  EXPECT_FALSE(UseMonochrome(AdapterChoice::Auto, nullptr, true));
  EXPECT_TRUE(UseMonochrome(AdapterChoice::Auto, "1", true));
  EXPECT_FALSE(UseMonochrome(AdapterChoice::Auto, "", true)) << "an empty NO_COLOR does not count";
  EXPECT_TRUE(UseMonochrome(AdapterChoice::Auto, nullptr, false));
  EXPECT_FALSE(UseMonochrome(AdapterChoice::Color, "1", false));
  EXPECT_TRUE(UseMonochrome(AdapterChoice::Mono, nullptr, true));
}

// ESCDELAY counts when it is a whole number of milliseconds in range; anything else is ignored
// for the default, which is longer over ssh.
TEST(Options, EscDelay) {
  using pc::terminal::EscDelayMs;
  struct Case {
    const char* escdelay;
    bool remote;
    int ms;
  };
  // The defaults are 25 ms locally and 100 ms remotely. Both ends of the range, 0 and 10000, are
  // accepted, while 10001 falls back to the default. 99999999999 does not fit in 32 bits and must
  // count as out of range, not wrap to some valid number. A sign, a unit or a leading space also
  // rejects the whole value.
  for (const Case& c : {Case{nullptr, false, 25}, Case{nullptr, true, 100}, Case{"", true, 100},
                        Case{"200", false, 200}, Case{"0", true, 0}, Case{"10000", false, 10000},
                        Case{"10001", true, 100}, Case{"99999999999", false, 25}, Case{"-5", false, 25},
                        Case{"50ms", true, 100}, Case{" 50", false, 25}}) {
    EXPECT_EQ(EscDelayMs(c.escdelay, c.remote), c.ms) << (c.escdelay ? c.escdelay : "unset") << " " << c.remote;
  }
  using pc::terminal::IsRemote;
  EXPECT_FALSE(IsRemote(nullptr, nullptr));
  EXPECT_FALSE(IsRemote("", ""));
  // Either value is enough by itself, and an empty string counts the same as an unset one.
  EXPECT_TRUE(IsRemote("10.0.0.1 5 10.0.0.2 22", nullptr));
  EXPECT_TRUE(IsRemote(nullptr, "/dev/pts/3"));
}

}  // namespace
