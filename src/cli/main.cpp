#include "cli/cli.hpp"

int main(int argc, char** argv) { return kuzo::engine::run_cli(argc, argv); }
