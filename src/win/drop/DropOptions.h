#pragma once

#include <string_view>

#include "engine/run/BatchRun.h"

class MyObjectAes;
struct MySettingsWin;

// How the window's settings become the options of a drop's run.
namespace drop_options {

// The run's own settings: the log, the search flags, the wiping of the list.
BatchSettings RunSettings(const MySettingsWin& settings);

// Copies every option of settings and the password onto engine. Values out
// of their lists fall back as the lists' first entries would: 256-bit keys,
// Encryption, CBC, no compression; fewer than one wiping pass counts as one.
void Configure(const MySettingsWin& settings, std::string_view password, MyObjectAes& engine);

}  // namespace drop_options
