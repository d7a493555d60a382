/*
 * Exercises RaiseError from the record it leaves in the unit's state to the report, the optional
 * wait for a key and the end of the process. ExitCodeOf turns that end into a number, so a test
 * can go on to inspect the screen, the error output and the cursor. A hook, a zero code or
 * reporting switched off makes the call return instead, which shows as -1. The settings are
 * global, so the tests change them after a boot, and a further boot puts the defaults back. The
 * message table is checked separately, without a machine.
 */
#include <string>

#include "tests/support/booted.h"
#include "errors/error_report.h"
#include "pc/console.h"

namespace {

using namespace errors;

class ErrorReport : public Booted {
 protected:
  ErrorReport() : Booted(false) {}
  // Static because ErrorHook is set to a plain function, which has no fixture object to count in.
  // The count therefore outlasts a test, and SetUp has to zero it.
  static int hookCalls;
  static void CountingHook() { ++hookCalls; }
  void SetUp() override {
    Booted::SetUp();
    hookCalls = 0;
  }
};
int ErrorReport::hookCalls = 0;

struct ReportCase {
  int16_t code;
  std::string text;
  // Expected on row 12. The number is right-aligned in three columns after "# ": 5 gets two blanks
  // before it, -1 gets one, and 1004 simply runs wider.
  std::string errorLine;
  // The code modulo 256: 1004 - 3 * 256 = 236, 1300 - 5 * 256 = 20, and -1 becomes 255.
  int exitCode;
};

TEST_F(ErrorReport, PrintsTheReportAtTheCursorAndEndsWithTheCodesLowByte) {
  const ReportCase cases[] = {
      {5, "[Open]", "Error #   5 (File access denied)", 5},
      {7, "x", "Error #   7 (Undefined error)", 7},
      {14, "x", "Error #  14 (Unknown unit)", 14},
      {20, "x", "Error #  20 (Unknown unit)", 20},
      {217, "For GET table [SAYGET4]", "Error # 217 (Insufficient memory)", 217},
      {1004, "x", "Error # 1004 (Disk full)", 236},
      {1250, "x", "Error # 1250 (Network Error)", 226},
      {1300, "x", "Error # 1300 (Undefined error)", 20},
      {-1, "x", "Error #  -1 (Undefined error)", 255},
      {212, "", "Error # 212 (Request beyond range)", 212},  // an empty text: an empty line
  };
  for (const ReportCase& c : cases) {
    Boot();
    pc::ConsoleAttr() = 0x4F;
    for (int row = 11; row <= 13; ++row) {  // the report is written over what is there
      pc::GotoXY(1, row);
      pc::Write(std::string(80, '.'));
    }
    // Starting in the middle of row 10 shows that the report opens with a line break: its first
    // line must land at column 1 of row 11.
    pc::GotoXY(30, 10);
    host().tones.clear();
    const int exitCode = ExitCodeOf([&] { RaiseError(c.code, c.text); });
    EXPECT_EQ(exitCode, c.exitCode) << c.code;
    EXPECT_EQ(rig->RowText(11), "Program halted." + std::string(65, '.')) << c.code;
    // Reading one column past the text must find a dot of the old content, so the report does not
    // clear the rest of its rows. With an empty text the next check reads just that dot, and only
    // the cursor on row 14 shows that a line was spent on it.
    EXPECT_EQ(rig->RowText(12, 1, static_cast<int>(c.errorLine.size()) + 1), c.errorLine + '.');
    EXPECT_EQ(rig->RowText(13, 1, static_cast<int>(c.text.size()) + 1), c.text + '.') << c.code;
    EXPECT_EQ(rig->AttrAt(11, 1), 0x4F);
    EXPECT_EQ(pc::WhereX(), 1);
    EXPECT_EQ(pc::WhereY(), 14) << c.code;
    ASSERT_FALSE(host().tones.empty()) << "the bell character rings";
    EXPECT_NE(host().tones.front().hz, 0);
    EXPECT_EQ(rig->RowText(10, 30, 1), " ");  // the bell prints nothing
    // The code stays readable after the report, while the text is emptied once it has been
    // printed.
    EXPECT_EQ(Unit().ErrorCode, c.code);
    EXPECT_TRUE(Unit().ErrorText.empty());
  }
}

// The copy on the error output stays readable in the shell once the screen is gone: the same
// lines, in UTF-8, a line break in the text being a line break there too.
TEST_F(ErrorReport, TheErrorOutputGetsTheReportWithItsLineBreaks) {
  struct Case {
    const char* what;
    int16_t code;
    std::string text;
    std::string shell;
  };
  const Case cases[] = {
      {"CR LF", 212, "SGNextField = 9\r\nValid Range = 1..6 [ReadGets]",
       "Program halted.\nError # 212 (Request beyond range)\nSGNextField = 9\nValid Range = 1..6 [ReadGets]\n"},
      {"LF alone", 5, "one\ntwo", "Program halted.\nError #   5 (File access denied)\none\ntwo\n"},
      {"code page 437", 217, "Caf\x82 [PushColors]",
       "Program halted.\nError # 217 (Insufficient memory)\nCaf\u00e9 [PushColors]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Boot();
    pc::ClrScr();
    ::testing::internal::CaptureStderr();
    // The exit arrives as an exception that ExitCodeOf catches, so the capture can still be
    // collected and the loop can go on to the next case.
    const int exitCode = ExitCodeOf([&] { RaiseError(c.code, c.text); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.shell);
    EXPECT_EQ(exitCode, c.code & 0xFF);
  }
  // On screen the break moves to the next row, as console output does.
  EXPECT_EQ(rig->RowText(4, 1, 3), "Caf");
  Boot();
  pc::ClrScr();
  ::testing::internal::CaptureStderr();
  ExitCodeOf([] { RaiseError(212, "SGNextField = 9\r\nValid Range = 1..6 [ReadGets]"); });
  ::testing::internal::GetCapturedStderr();
  // From the top of a cleared screen the opening break leaves row 1 empty, the halt line takes row
  // 2 and the error line row 3, so the text starts on row 4.
  EXPECT_EQ(rig->RowText(4, 1, 15), "SGNextField = 9");
  EXPECT_EQ(rig->RowText(5, 1, 29), "Valid Range = 1..6 [ReadGets]");
}

TEST_F(ErrorReport, AHookMakesRaiseErrorReturnWithNothingPrinted) {
  Unit().ErrorHook = CountingHook;
  pc::GotoXY(5, 5);
  const std::string before = rig->RowText(6);
  // Exit codes are a low byte, 0 to 255, so -1 cannot be mistaken for one: the call came back.
  EXPECT_EQ(ExitCodeOf([] { RaiseError(220, "Invalid [Test]"); }), -1);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(Unit().ErrorCode, 220);
  EXPECT_EQ(Unit().ErrorText, "Invalid [Test]");  // kept: it was not printed
  EXPECT_EQ(rig->RowText(6), before);
  EXPECT_EQ(pc::WhereX(), 5);
  EXPECT_EQ(pc::WhereY(), 5);
  EXPECT_FALSE(machine().halted());
}

TEST_F(ErrorReport, RaiseErrorOnlyRecordsWhenReportingIsOffOrTheCodeIsZero) {
  Unit().ReportErrors = false;
  Unit().ErrorHook = CountingHook;
  // The hook is installed too, so its count of 0 below shows that switched-off reporting wins over
  // a hook.
  EXPECT_EQ(ExitCodeOf([] { RaiseError(217, "[PushColors]"); }), -1);
  EXPECT_EQ(hookCalls, 0);
  EXPECT_EQ(Unit().ErrorCode, 217);
  EXPECT_EQ(Unit().ErrorText, "[PushColors]");

  Unit().ReportErrors = true;
  // With reporting on and no hook, a nonzero code would end the process here; only the zero makes
  // the call return.
  Unit().ErrorHook = nullptr;
  EXPECT_EQ(ExitCodeOf([] { RaiseError(0, "nothing"); }), -1);
  EXPECT_FALSE(machine().halted());
}

TEST_F(ErrorReport, TheContextTextKeepsAt255Characters) {
  Unit().ErrorHook = CountingHook;
  // The hook is needed for the check below: without it the call would end the process, and
  // printing would have emptied the text.
  RaiseError(1, std::string(300, 'c'));
  EXPECT_EQ(Unit().ErrorText, std::string(255, 'c'));
}

TEST_F(ErrorReport, PauseOnErrorThrowsAwayTypeAheadAndWaitsForAFreshKey) {
  Unit().PauseOnError = true;
  host().Text("ab");
  host().Extended(0x3B);
  // The keys before this gap are the type-ahead to be dropped; the 'k' after it is the fresh key.
  // Were the type-ahead not thrown away, the wait would end at once and the clock check below
  // would fail.
  host().Pause(500);
  host().Key('k');
  pc::ClrScr();
  const uint64_t start = host().Now();
  EXPECT_EQ(ExitCodeOf([] { RaiseError(8, "[Alloc]"); }), 8);
  EXPECT_EQ(rig->RowText(5, 1, 26), "Press any key to continue.");
  EXPECT_GE(host().Now(), start + 500);
  EXPECT_EQ(machine().KeysBuffered(), 1u);  // the key that ended the wait is left unread
  EXPECT_EQ(machine().ReadKey(), 'k');
}

// The report's rows are a message the user must read, where they are once it has scrolled; the
// blank rows of its line breaks are not part of it.
TEST_F(ErrorReport, TheReportsRowsAreKeptInView) {
  Unit().PauseOnError = true;
  host().Pause(10);
  host().Key('k');
  pc::ClrScr();
  EXPECT_EQ(ExitCodeOf([] { RaiseError(8, "[Alloc]"); }), 8);
  // Bit row - 1 stands for a row: 0x1E has bits 1 to 4 set. Row 1 is the opening line break and is
  // left out; the prompt on row 5 is included.
  EXPECT_EQ(host().messageRows, 0x1Eu);  // rows 2-5

  Boot();
  Unit().PauseOnError = true;
  host().Pause(10);
  host().Key('k');
  // From the bottom row every line break scrolls. The halt line is first written on row 25, and
  // the six breaks after it, the last one following the prompt, carry it up to row 19.
  pc::GotoXY(1, 25);
  EXPECT_EQ(ExitCodeOf([] { RaiseError(8, "[Alloc]\r\n\r\nend"); }), 8);
  EXPECT_EQ(rig->RowText(19, 1, 15), "Program halted.");
  EXPECT_EQ(rig->RowText(21, 1, 7), "[Alloc]");
  EXPECT_EQ(rig->RowText(23, 1, 3), "end");
  // 0x37 is binary 110111, so shifted by 18 it sets bits 18 to 20, 22 and 23. The gap at bit 21 is
  // row 22, the blank row between "[Alloc]" and "end".
  EXPECT_EQ(host().messageRows, (uint64_t{0x37} << 18));  // rows 19-21, 23, 24
}

TEST_F(ErrorReport, StartupGivesTheSettingsTheirDefaults) {
  Unit().ErrorCode = 5;
  Unit().ErrorText = "old";
  Unit().ReportErrors = false;
  Unit().ErrorHook = CountingHook;
  Unit().PauseOnError = true;
  // Every setting was moved off its default above, so a value the start-up failed to reset would
  // show.
  Boot();
  EXPECT_EQ(Unit().ErrorCode, 0);
  EXPECT_TRUE(Unit().ErrorText.empty());
  EXPECT_TRUE(Unit().ReportErrors);
  EXPECT_EQ(Unit().ErrorHook, nullptr);
  EXPECT_FALSE(Unit().PauseOnError);
}

// Most codes sit at the edges of the table's ranges, where a wrong bound would show: 1200 and 1299
// share one text while 1199 and 1300 have none of their own. The negative code checks that the
// sign is not dropped, as 217 does have a message.
TEST(ErrorMessages, TableAndRanges) {
  const std::pair<int16_t, std::string_view> cases[] = {
      {0, "Undefined error"},
      {1, "Invalid DOS function code"},
      {4, "Too many open files"},
      {7, "Undefined error"},
      {18, "Too many open files"},
      {36, "File sharing buffer overflow"},
      {37, "Undefined error"},
      {49, "Undefined error"},
      {50, "Unsupported network request"},
      {56, "Net-Bios command limit exceeded"},
      {60, "Remote adapter incompatible"},
      {61, "Undefined error"},
      {99, "Undefined error"},
      {100, "Disk read error"},
      {106, "Invalid numeric format"},
      {107, "Undefined error"},
      {149, "Undefined error"},
      {150, "Disk write-protected"},
      {151, "Unknown unit"},
      {162, "Hardware failure"},
      {163, "Undefined error"},
      {199, "Undefined error"},
      {200, "Division by zero error"},
      {209, "Overlay file read error"},
      {210, "Not a dBASE data file"},
      {212, "Request beyond range"},
      {217, "Insufficient memory"},
      {220, "Invalid parameter"},
      {225, "Exclusive Use() required"},
      {226, "Undefined error"},
      {238, "Undefined error"},
      {239, "Missing colon in time"},
      {252, "Unable to initialize serial port for print spooling"},
      {254, "Vireo internal error"},
      {255, "Undefined error"},
      {1002, "Undefined error"},
      {1003, "Invalid memo address"},
      {1006, "Undefined error"},
      {1012, "Insufficent disk space to pack memo file"},
      {1019, "Invalid memo operation: database not open or no memo field in database"},
      {1100, "Not a valid operation on Linked List"},
      {1102, "Virtual File Memory Management Error"},
      {1103, "Undefined error"},
      {1199, "Undefined error"},
      {1200, "Network Error"},
      {1299, "Network Error"},
      {1300, "Undefined error"},
      {-217, "Undefined error"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(ErrorMessages(code), text) << code;
}

}  // namespace
