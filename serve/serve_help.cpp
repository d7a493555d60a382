// The server's part of --help: apart from the server itself, so that the presentation's own
// --help prints it without linking the server.
#include <cstdio>

#include "serve/serve.h"

namespace serve {

// Writes the whole option reference to standard output with one printf and touches no server
// state, so it can run before anything is set up. Main calls it once the command line has parsed
// without an error and asks for help, then returns 0 before it opens descriptors, loads the mirror
// library or listens; complaints about a bad command line go to stderr instead and come first.
// name must be a valid C string, since it goes straight to %s.
void PrintHelp(const char* name) {
  // The adjacent literals join into one format string whose only conversion is the %s of the usage
  // line, matched by name: a percent sign added to the text must be written %%, and a further
  // conversion needs its own argument, in order. The numbers are plain text, so a changed default
  // or cap has to be changed here too: 600 seconds idle is the 10 minutes in Limits, and 100 lines
  // a second is logLinesPerSecond. The pong rule takes the shorter of two waits: at the default
  // ping of 15 s, 4 pings are the same 60 s, while at 5 s they come to 20 s.
  std::printf(
      "Usage: %s --serve [ADDR:]PORT [--max-sessions N] [--idle-timeout SECONDS]\n"
      "       [--tour [SECONDS]] [--record-dir DIR] [--base-path PATH]\n"
      "Serves the presentation to web browsers: http://ADDR:PORT/ shows it in the page's\n"
      "terminal, with a program of its own for every visitor.\n"
      "\n"
      "  --serve [ADDR:]PORT    listen on this numeric address (default 127.0.0.1, the loopback:\n"
      "                         give 0.0.0.0 or [::] to be reached from other machines) and\n"
      "                         port (0: any free port, told on stderr)\n"
      "  --max-sessions N       at most N visitors at once (default 32); others are told to try\n"
      "                         again later\n"
      "  --idle-timeout SECONDS end a visitor's session after this long without a key\n"
      "                         (default 600)\n"
      "  --tour [SECONDS]       every session starts walking by itself, SECONDS (1-3600,\n"
      "                         default 8) at a stop, as --tour does; a key takes over\n"
      "  --record-dir DIR       record every session into DIR as an asciicast, one file a\n"
      "                         session named by its start (UTC) and a counter: everything the\n"
      "                         visitor saw, none of the keys (off by default)\n"
      "  --base-path PATH       serve the page, its assets, its WebSocket and /healthz under\n"
      "                         PATH (default /; it starts and ends with /), as a reverse proxy\n"
      "                         passes them on; other paths are not found\n"
      "  --request-timeout SECONDS\n"
      "                         close a connection that has not sent a whole request, or not\n"
      "                         taken its answer, in this long (default 30)\n"
      "  --max-per-address N    at most N sessions at once from one client address (default 4;\n"
      "                         the loopback is exempt unless given); the next is told so\n"
      "  --max-pending-per-address N\n"
      "                         at most N connections from one client address that are not\n"
      "                         (yet) a session (default 32; the loopback is exempt unless given)\n"
      "  --handshake-rate N     at most N sessions asked for a second from one client address\n"
      "                         (default 8; the loopback is exempt unless given)\n"
      "  --ping SECONDS         ping every visitor's WebSocket this often (default 15), so a\n"
      "                         proxy that closes idle connections keeps it; a connection whose\n"
      "                         pong has not come 60 s after a ping (4 pings, if sooner) ends;\n"
      "                         0: no regular pings (one after 30 s of silence still tells a\n"
      "                         dead peer)\n"
      "  --origin URL           a public origin a reverse proxy serves the page at, such as\n"
      "                         https://example.org: its pages may open sessions, and its name\n"
      "                         passes the Host check (may be given more than once)\n"
      "  --trust-proxy ADDR     a reverse proxy at this address or network (ADDR/BITS) speaks\n"
      "                         for its clients: the client is the last address in its\n"
      "                         X-Forwarded-For that is not a trusted proxy; it is exempt from\n"
      "                         the limit on connections (may be given more than once)\n"
      "  --metrics [ADDR:]PORT  serve the server's figures at /metrics in Prometheus's text\n"
      "                         format on a listener of their own (ADDR default 127.0.0.1;\n"
      "                         never on the visitors' one; off by default)\n"
      "  --instance NAME        this server's name among several behind one proxy (1-32 of\n"
      "                         a-z, 0-9 and -): the IDs it hands out begin with NAME and a dot\n"
      "  --drain SECONDS        on SIGTERM, take no new sessions and let the open ones go on\n"
      "                         this long (default 10), then tell each that the server is\n"
      "                         restarting and end it; the server then exits with status 0\n"
      "  --session-user NAME    the user sessions run as when the server is started as root\n"
      "                         (default nobody)\n"
      "\n"
      "Each session runs with no capabilities, a system-call filter that lets it do no more\n"
      "than use its own terminal, and limits on its open files, processor time and memory.\n"
      "PATH/healthz answers 200 \"ok\" while a visitor would get a place, 503 when every place\n"
      "is taken or the server is stopping.\n"
      "A line on stderr tells each connection and disconnection, at most 100 a second. Ctrl-C\n"
      "(SIGINT) ends every session and the server at once; SIGTERM drains it first (--drain).\n"
      "COUNTRY, when set for the server, is passed on to every session.\n",
      name);
}

}  // namespace serve
