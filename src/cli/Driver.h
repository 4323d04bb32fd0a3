#pragma once

#include "cli/options/MySettingsCli.h"

// Runs one batch with the parsed settings and returns the exit status: 0 when
// every file found was processed, 1 when anything failed (a file, the search,
// a named file or folder that does not exist), 128 + N after signal N.
// Raises ErrorHandler only for failures outside its guarded stages.
int RunBatch(MySettingsCli& settings);
