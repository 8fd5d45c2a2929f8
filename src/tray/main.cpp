/*
 * Hands over to run_application, whose result becomes the exit status.
 */
#include "tray/app.hpp"

int main() { return kuzo::tray::run_application(); }
