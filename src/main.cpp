/*
 * Entry point: runs sraMain and returns its result as the exit status.
 */
#include "frame/SRA.h"

int main(int argc, char** argv) { return sraMain(argc, argv); }
