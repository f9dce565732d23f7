// The short usage text of --help and -h.
#pragma once

// Prints the switches and tool jobs to standard output.
void PrintUsage();
