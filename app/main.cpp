/*
 * Hands program_entry to start_up, whose result becomes the exit status.
 */
#include "app/program.h"

int main(int argc, char** argv) { return wendrak::start_up(argc, argv, wendrak::program_entry); }
