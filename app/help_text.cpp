/*
 * Holds the presentation's share of the --help output as two constant texts, one for the booth's
 * options and one for the calculator and the keys; main hands the latter to the terminal's runner.
 */
#include "app/help_text.h"

namespace app {

// The 90 and 15 seconds are typed out here, not built from kDefaultResetAfterSeconds and
// kCountdownSeconds in kiosk.h, so a change there needs one here too.
const char* const kKioskHelpText =
    "  --kiosk    for a booth: nothing typed ends it; Esc, Q and Quit start it again\n"
    "             from the title, with the calculator's values cleared; SIGTERM, SIGHUP\n"
    "             or SIGINT end it\n"
    "  --kiosk-exit KEYS\n"
    "             with --kiosk: KEYS (4 to 32 letters, digits or signs) typed one after\n"
    "             the other outside the calculator end it, with exit status 0\n"
    "  --reset-after SECONDS\n"
    "             after SECONDS without a key or a click (0-86400; default 90 with\n"
    "             --kiosk, else never) a 15-second countdown, then the title again, the\n"
    "             values cleared; with --tour the tour starts again there\n";

// The range -99..999 is what a field three characters wide can hold. The topics named for F1 are
// those with a help page in the Topics table, so the two must change together.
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
