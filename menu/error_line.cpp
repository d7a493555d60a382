#include "menu/error_line.h"

#include "pc/console.h"
#include "pc/keys.h"

namespace menu {

namespace {
// Texts hold at most 255 characters.
constexpr std::size_t kMessageMax = 255;
}  // namespace

void ShowErrorLine(int16_t code, std::string_view message) {
  pc::BeginMessage();
  pc::GotoXY(1, 1);
  pc::ClrEol();
  pc::WriteChar(pc::keys::kBellChar);  // rings, prints nothing
  pc::Write("Error # ");
  pc::WriteInt(code, 3);
  pc::Write(" ");
  pc::Write(message.substr(0, kMessageMax));
  pc::Write(" Press any key...");
  pc::WriteLn();
  pc::EndMessage();
  // Both codes of an extended key, so nothing is left over for the caller.
  if (pc::ReadKey() == 0) pc::ReadKey();
}

}  // namespace menu
