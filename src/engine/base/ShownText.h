#pragma once

#include <string>
#include <string_view>

// How names reach a terminal, a log and a window: as the bytes they are,
// except those a terminal would act on. Each byte of a control character is
// shown as "\xHH" (two lower-case hex digits): C0 (0x00-0x1F), DEL (0x7F), the
// C1 bytes 0x80-0x9F outside a valid UTF-8 sequence, and the UTF-8 forms of
// U+0080-U+009F. A backslash before "x" or another backslash is shown
// doubled, so that every shown text reads back to one name only. Everything
// else, ordinary UTF-8 and other non-UTF-8 bytes included, is kept.
std::string ShownName(std::string_view name);

// A message as shown: its own line breaks, the "\r\n" and "\n" among the
// blanks at its start and at its end, are kept; everything between is shown
// as ShownName shows a name, so that a name can neither break a line nor move
// the cursor. Messages therefore break lines only at their two ends.
std::string ShownText(std::string_view text);
