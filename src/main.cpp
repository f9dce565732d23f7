/*
 * Hands the process arguments to VornMain and returns its exit status.
 */
#include "frontend/startup.h"

int main(int argc, char** argv) { return VornMain(argc, argv); }
