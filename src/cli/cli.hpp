#pragma once

namespace kuzo::cli {

// Parses the command line, runs one subcommand and returns the exit status:
// 0 success, 1 a failed subcommand, 2 a usage error.
int run_cli(int argc, char** argv);

}  // namespace kuzo::cli
