#pragma once

#include "cli/options/MySettingsCli.h"

// Runs one batch with the parsed settings and returns the exit status.
// Raises ErrorHandler only for failures outside its guarded stages.
int RunBatch(MySettingsCli& settings);
