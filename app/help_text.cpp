#include "app/help_text.h"

namespace app {

const char* const kHelpText =
    "  --what-if FIRST A2 A3 A4 A5 A6 [--json]\n"
    "             the What-if? calculator without a terminal: FIRST subscribers enrolled\n"
    "             yourself and the averages enrolled on levels 2 to 6 (each -99..999);\n"
    "             prints the levels, the downline, the paid levels and the commissions\n"
    "             (or \"out of range\"), as JSON with --json\n"
    "\n"
    "Keys:\n"
    "  menu       Up, Down (Space, Tab) move; the highlighted letter or Enter takes a\n"
    "             topic; F1 the help page of General, Marketing and Real Estate;\n"
    "             W the calculator; Q or Esc ends; the wheel moves, a click takes\n"
    "  calculator type a value, Enter or Down to the next field, Up to the one before;\n"
    "             Left, Right, Home, End, Backspace, Del, Ins within a field; Ctrl-U\n"
    "             undoes a field; PgDn, PgUp, Ctrl-W or Esc calculate at once; a click\n"
    "             on a field moves there; any key after the results and the narrative\n";

}  // namespace app
