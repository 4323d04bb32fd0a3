#pragma once

#include <string>
#include <string_view>

// Messages end their lines in "\r\n", as the report's layout is written; what
// reaches a Linux terminal, log or text file ends them in "\n" alone. Each
// "\r\n" becomes "\n"; every other byte is kept (shown texts carry no other
// carriage return, see ShownText).
std::string WithLineFeeds(std::string_view text);
