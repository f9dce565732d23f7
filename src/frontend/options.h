// Options by name, with their immediate effects, and the configuration file.
#pragma once

void SetOption(const char* name, const char* value);

// Reads the configuration file named by ConfigFilePath, one "name = value" a line.
void LoadConfigFile();
