// The lantern-export program: the export, which `lantern --export` hands over to with its
// command line unchanged. It walks the presentation headless, in this process.
#include "export/export_command.h"

int main(int argc, char** argv) { return exporter::ExportCommand(argc, argv); }
