#pragma once

#include <string>
#include <string_view>

class BatchFront;
class MyFile;
struct BatchSettings;

// "aeslog.txt" in the user's temporary folder: the log's name unless the user
// chose another. Raises ErrorHandler like platform::GetTempDirectory.
std::string DefaultLogFileName();

// Creates the run's log at settings.logFileName with its header, telling
// front each step. A log that cannot be created (MyFile's Write: never through
// a link, never another user's file or one with two names) turns logging off;
// under the default name the log goes to the user's own folder instead
// (front.LogMoved), where none but the user can have put anything. Raises
// nothing: every failure goes to front. REQUIRES: log closed.
void OpenLog(const BatchSettings& settings, BatchFront& front, MyFile& log);

// Appends text to the open log with "\n" line ends (messages carry "\r\n").
// Raises ErrorHandler like MyFile::Write.
void WriteToLog(MyFile& log, std::string_view text);
