// Process entry of the adapter: one request from the command line to the
// exit code.
#pragma once

int sraMain(int argc, char** argv);
