// The export's part of --help: apart from the export itself, so that the presentation's own
// --help prints it without linking the export.
#include "export/export_command.h"

namespace exporter {

const char* ExportHelp() {
  return "\n"
         "Usage: lantern --export DIR [--force] [--what-if FIRST A2 A3 A4 A5 A6]\n"
         "  Runs the presentation by itself through a fixed tour (the title, every topic, the help\n"
         "  pages and the calculator) and writes every stop into DIR as NN-name.txt (the 80 x 25\n"
         "  characters), NN-name.html and NN-name.png (640 x 400), with index.html (all of them\n"
         "  as thumbnails, and the tour playing), handout.html (the whole tour, printing one\n"
         "  screen to a page), handout.pdf (the same, with its text searchable) and tour.cast\n"
         "  (the tour as an asciicast recording, its pauses kept; asciinema play shows it).\n"
         "  --what-if types the six values into the calculator in place of the worked example,\n"
         "  as for lantern --what-if, so its results and narrative are the visitor's own.\n"
         "  DIR is created if missing; one that holds anything needs --force, and files of the\n"
         "  same names are then replaced. Nothing is left half written on an error.\n";
}

}  // namespace exporter
