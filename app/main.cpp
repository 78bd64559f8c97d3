#include "runtime/run.h"

int main(int argc, char** argv) { return wendrak::start_up(argc, argv); }
