/*
 * Turns a numeric error code into a message, a report and the end of the process. RaiseError puts
 * the code and its context text into the unit's state, and ReportError reads them back from there,
 * so both must be stored before the report starts. The report goes first to the program's own
 * screen and then to standard error, and the process halts with the code. A hook replaces all of
 * this and hands control back to the caller. ErrorMessages supplies the wording and touches no
 * state.
 */
#include "errors/error_report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "pc/codepage437.h"
#include "pc/console.h"
#include "pc/keys.h"
#include "pc/machine.h"

namespace errors {

// The state sits in the machine's slot for this unit, not in a static of this file, so every
// function here fetches it again through this call.
ErrorsState& Unit() { return pc::M().Unit<ErrorsState>(pc::UnitSlot::Errors); }

namespace {

constexpr std::size_t kMaxText = 255;

// The text views point at string literals, which last as long as the program. That is why
// ErrorMessages can return one without copying it.
struct Message {
  int16_t code;
  std::string_view text;
};

// Codes compared exactly; 1200..1299 is the one range and is handled apart.
constexpr std::array kMessages = {
    Message{1, "Invalid DOS function code"},
    Message{2, "File not found"},
    Message{3, "Path not found"},
    Message{4, "Too many open files"},
    Message{5, "File access denied"},
    Message{6, "Invalid file handle"},
    Message{8, "Not enough memory"},
    Message{9, "Memory block address invalid"},
    Message{10, "Environment invalid"},
    Message{11, "Format invalid"},
    Message{12, "Invalid file access code"},
    Message{13, "Data invalid"},
    Message{14, "Unknown unit"},
    Message{15, "Invalid drive number"},
    Message{16, "Cannot remove current directory"},
    Message{17, "Cannot rename across drives"},
    Message{18, "Too many open files"},
    Message{19, "Disk write-protected"},
    Message{20, "Unknown unit"},
    Message{21, "Drive not ready"},
    Message{22, "Unknown command"},
    Message{23, "CRC error in data"},
    Message{24, "Bad drive request structure length"},
    Message{25, "Disk seek error"},
    Message{26, "Unknown media type"},
    Message{27, "Disk sector not found"},
    Message{28, "Printer out of paper"},
    Message{29, "Device write fault"},
    Message{30, "Device read fault"},
    Message{31, "General failure"},
    Message{32, "File sharing violation"},
    Message{33, "File lock violation"},
    Message{34, "Disk change invalid"},
    Message{35, "File Control Block unavailable"},
    Message{36, "File sharing buffer overflow"},
    Message{50, "Unsupported network request"},
    Message{51, "Remote machine not listening"},
    Message{52, "Duplicate name on network"},
    Message{53, "Network name not found"},
    Message{54, "Network busy"},
    Message{55, "Device no longer exists on network"},
    Message{56, "Net-Bios command limit exceeded"},
    Message{57, "Error in network adapter hardware"},
    Message{58, "Incorrect response from network"},
    Message{59, "Unexpected network error"},
    Message{60, "Remote adapter incompatible"},
    Message{100, "Disk read error"},
    Message{101, "Disk write error"},
    Message{102, "File not assigned"},
    Message{103, "File not open"},
    Message{104, "File not open for input"},
    Message{105, "File not open for output"},
    Message{106, "Invalid numeric format"},
    Message{150, "Disk write-protected"},
    Message{151, "Unknown unit"},
    Message{152, "Drive not ready"},
    Message{153, "Unknown command"},
    Message{154, "CRC error in data"},
    Message{155, "Bad drive request structure length"},
    Message{156, "Disk seek error"},
    Message{157, "Unknown media type"},
    Message{158, "Disk sector not found"},
    Message{159, "Printer out of paper"},
    Message{160, "Device write fault"},
    Message{161, "Device read fault"},
    Message{162, "Hardware failure"},
    Message{200, "Division by zero error"},
    Message{201, "Range check error"},
    Message{202, "Stack overflow error"},
    Message{203, "Heap overflow error"},
    Message{204, "Invalid pointer operation"},
    Message{205, "Floating point overflow"},
    Message{206, "Floating point underflow"},
    Message{207, "Invalid floating point operation"},
    Message{208, "Overlay-manager not installed"},
    Message{209, "Overlay file read error"},
    Message{210, "Not a dBASE data file"},
    Message{211, "Invalid database field type encountered"},
    Message{212, "Request beyond range"},
    Message{213, "End of file found unexpectedly"},
    Message{214, "File already in use"},
    Message{215, "No database in use"},
    Message{216, "Invalid size"},
    Message{217, "Insufficient memory"},
    Message{218, "Invalid pointer specified"},
    Message{219, "Cannot duplicate file handle"},
    Message{220, "Invalid parameter"},
    Message{221, "Index file not open"},
    Message{222, "Corrupted index file"},
    Message{223, "Index version mismatch"},
    Message{224, "Cyclical relationship detected"},
    Message{225, "Exclusive Use() required"},
    Message{239, "Missing colon in time"},
    Message{240, "Non-numeric character in time"},
    Message{241, "Invalid time specified"},
    Message{242, "Negative time specified"},
    Message{243, "TimeDiff result negative"},
    Message{244, "LPT device number missing"},
    Message{245, "LPT device number out of range"},
    Message{246, "No print device found"},
    Message{247, "Insufficient number of parameters"},
    Message{248, "Invalid baud rate"},
    Message{249, "Invalid parity"},
    Message{250, "Invalid word length"},
    Message{251, "Invalid number of stop bits"},
    Message{252, "Unable to initialize serial port for print spooling"},
    Message{253, "Not enough memory for spooler buffer"},
    Message{254, "Vireo internal error"},
    Message{1003, "Invalid memo address"},
    Message{1004, "Disk full"},
    Message{1005, "Memo file write error"},
    Message{1007, "Memo file is already open"},
    // The table's own spelling, kept as the program printed it.
    Message{1012, "Insufficent disk space to pack memo file"},
    Message{1017, "Cannot lock memo file"},
    Message{1018, "Cannot unlock memo file"},
    Message{1019, "Invalid memo operation: database not open or no memo field in database"},
    Message{1100, "Not a valid operation on Linked List"},
    Message{1101, "Virtual File Manager Unit not Linked in"},
    Message{1102, "Virtual File Memory Management Error"},
};

// The screen goes when the terminal is given back; the same report on the process's error
// output stays readable in the shell afterwards. A line break in the text (CR LF, or either
// alone, as console output takes them) is a line break there too, not the glyphs the code page
// gives CR and LF.
void ReportToShell(std::string_view line) {
  // The bytes are converted one at a time from code page 437 to UTF-8, so a character above 127
  // may become several bytes here.
  std::string utf8;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<uint8_t>(line[i]);
    if (c == '\r' || c == '\n') {
      // The extra step of i swallows the LF of a CR LF pair. "a\r\nb" gives one line break, while
      // "a\r\rb" gives two.
      if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
      utf8 += '\n';
    } else {
      utf8 += pc::EncodeUtf8(pc::Cp437ToUnicode(c));
    }
  }
  // The text goes in as an argument and not as the format, so a percent sign in a context text is
  // printed as it is.
  std::fprintf(stderr, "%s\n", utf8.c_str());
}

}  // namespace

// The range test comes first and includes both ends, so 1200 and 1299 give the network text
// without a search of the table.
std::string_view ErrorMessages(int16_t code) {
  if (code >= 1200 && code <= 1299) return "Network Error";
  // This is a linear search that stops at the first match. The table needs no sorting, but if a
  // code were entered twice, the later entry would never be reached.
  const auto it = std::find_if(kMessages.begin(), kMessages.end(),
                               [code](const Message& m) { return m.code == code; });
  // Gaps in the table end here: code 7, which has no entry between 6 and 8, gives "Undefined
  // error", and so does any negative code.
  return it == kMessages.end() ? std::string_view("Undefined error") : it->text;
}

// The state is overwritten on each call, whether or not a report follows. With ReportErrors off, a
// caller that wants to know about an error has to look at ErrorCode before the next one replaces
// it.
void RaiseError(int16_t code, std::string_view text) {
  ErrorsState& s = Unit();
  s.ErrorText.assign(text.substr(0, kMaxText));  // the context text is a 255-character string
  s.ErrorCode = code;
  if (s.ReportErrors) ReportError();
}

// Takes no arguments and works from the stored code and text alone. It returns in two cases, a
// hook or a code of 0, and in both ErrorText keeps its contents.
void ReportError() {
  ErrorsState& s = Unit();
  // The hook is tested before the code, so it is called even when ErrorCode is 0. It gets no
  // parameters and has to read the code and text from the unit's state.
  if (s.ErrorHook != nullptr) {
    s.ErrorHook();
    return;
  }
  if (s.ErrorCode == 0) return;
  const std::string_view message = ErrorMessages(s.ErrorCode);
  // Written at the cursor over whatever the screen shows, in the console's attribute.
  pc::BeginMessage();
  pc::WriteChar(pc::keys::kBellChar);  // rings, prints nothing
  pc::WriteLn();
  pc::Write("Program halted.");
  pc::WriteLn();
  pc::Write("Error # ");
  // The number is given a width of 3 here, and codeText below is padded to match, so both reports
  // show the same line.
  pc::WriteInt(s.ErrorCode, 3);
  pc::Write(" (");
  pc::Write(message);
  pc::Write(")");
  pc::WriteLn();
  pc::Write(s.ErrorText);
  pc::WriteLn();
  // Pads on the left to three characters: 5 becomes "  5", while 1012 keeps its four digits. The
  // size test has to guard the subtraction, which is unsigned and would wrap for a longer number.
  std::string codeText = std::to_string(s.ErrorCode);
  if (codeText.size() < 3) codeText.insert(0, 3 - codeText.size(), ' ');
  ReportToShell("Program halted.");
  ReportToShell("Error # " + codeText + " (" + std::string(message) + ")");
  ReportToShell(s.ErrorText);
  // Cleared only now, because the screen and the shell report both read it above.
  s.ErrorText.clear();
  // The prompt is written before EndMessage so that it belongs to the same message as the report.
  // The wait itself comes after EndMessage, which is why PauseOnError is tested twice.
  if (s.PauseOnError) {
    pc::Write("Press any key to continue.");
    pc::WriteLn();
  }
  pc::EndMessage();
  // Keys typed before the report are read and dropped first. Otherwise one of them would end the
  // wait at once, before the report could be read.
  if (s.PauseOnError) {
    while (pc::KeyPressed()) pc::ReadKey();
    // The key that ends the wait stays in the buffer.
    do {
      // The input is looked at again on every turn before KeyPressed is asked, and at least once
      // even if a key is already there.
      pc::M().LookAgainOnInput();
    } while (!pc::KeyPressed());
  }
  // Code 1012 is 3 * 256 + 244, so the shell sees 244, the same status that code 244 gives. The
  // full number is only in the printed report.
  pc::Halt(s.ErrorCode);  // the exit code keeps the low 8 bits
}

}  // namespace errors
