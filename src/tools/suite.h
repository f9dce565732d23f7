// Test-suite scoring and book-preparation analysis of EPD files.
#pragma once

// Searches every position of Settings.epdFile with the current limits. bookMode 0
// scores a test suite ("bm", "am", "c0") and writes the best moves to outputName;
// bookMode 1 also writes the good MultiPV continuations to "tmp_0.epd".
// Returns the exit status: 1 when a file cannot be opened.
int AnalyzeEpd(const char* outputName, int bookMode);
