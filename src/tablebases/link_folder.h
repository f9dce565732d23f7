// The folder of links to sound table files that the prober is shown: one per
// process in the temporary folder ($TMPDIR, else /tmp), named vorn-tb-PID-XXXXXX.
#pragma once

#include <string>

// The folder, made on the first call; "" when it cannot be made. Making it also
// removes the folders of processes that no longer run (a killed engine leaves
// its own), and sets this one to be removed at exit and on SIGTERM, SIGHUP and
// SIGINT (for each signal that has no handler of its own).
const std::string& LinkFolder();

// Removes the links in the folder, keeping the folder.
void ClearLinkFolder();

// Removes the link folders in tempDir whose process no longer runs, with the
// links in them; returns how many were removed. Folders of other users, of
// running processes, and anything not named like a link folder stay.
int RemoveStaleLinkFolders(const std::string& tempDir);
