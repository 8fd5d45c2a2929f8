/*
 * Hands the arguments to run_cli and returns its result as exit status.
 */
#include "cli/cli.hpp"

int main(int argc, char** argv) { return kuzo::cli::run_cli(argc, argv); }
