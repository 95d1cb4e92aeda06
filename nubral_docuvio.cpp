// The program's entry: the command line decides the mode, and its result is the exit code.
#include "docuvio/console/cli.h"

int main(int argc, char** argv) { return docuvio::cli::main(argc, argv); }
