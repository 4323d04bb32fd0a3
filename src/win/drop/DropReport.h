#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/run/ReportLayout.h"

struct BatchResult;

// The texts a drop shows and logs about itself: the counting result in the
// progress dialog's heading and the report summary of the log and the box.
// Numbers are grouped with apostrophes; lines end in "\r\n".
namespace drop_report {

// "Found <n> file(s), <bytes> byte(s) in <s> sec" (one decimal).
std::string FoundHeading(uint32_t files, uint64_t bytes, float seconds);

// The summary lines of the log, between its dash frames: "REPORT SUMMARY",
// the files line, then "Original size" and "Time Elapsed": without ratio and
// rate after errors, without the ratio when no file was processed.
std::vector<std::string> SummaryLogLines(const report::RunTotals& totals);

// The summary box's text: the log's lines without the heading.
std::string SummaryBoxText(const report::RunTotals& totals);

// Whether the summary box shows the warning icon: something failed (a
// user's break too), or nothing was found to process.
bool SummaryShowsWarning(const BatchResult& result);

// Whether files failed beyond the one failure that a user's break counts:
// only then does the log viewer open by itself.
bool FailedBeyondBreak(const BatchResult& result);

// The summary box's details: the run's error lines, one a line, and how
// many more were left out of the list.
std::string FailureDetails(const std::vector<std::string>& errorLines, size_t unlisted);

}  // namespace drop_report
