#include "win/drop/DropReport.h"

#include "engine/run/BatchRun.h"

namespace drop_report {

namespace {

using report::Format;
using report::Grouped;

// L1 .. L5 of the summary.
struct SummaryParts {
    std::string files;     // "<n> file(s) processed (<bytes> bytes), <e> error(s)\r\n"
    std::string original;  // "Original size = <bytes> bytes"
    std::string ratio;     // ", Ratio = <r>%\r\n"
    std::string time;      // "Time Elapsed = <s> sec"
    std::string rate;      // " (<r> Mbyte/sec)\r\n"
};

SummaryParts Parts(const report::RunTotals& totals) {
    SummaryParts parts;
    parts.files = Format(
        "%s file(s) processed (%s bytes), %s error(s)\r\n", Grouped(totals.processedFiles).c_str(),
        Grouped(totals.processedBytes).c_str(), Grouped(totals.failedFiles).c_str());
    parts.original = "Original size = " + Grouped(totals.foundBytes) + " bytes";
    // Files that were all empty were found with 0 bytes: no ratio to speak of.
    const float quotient = totals.foundBytes == 0 ? 0.0F
                                                  : static_cast<float>(totals.processedBytes) /
                                                        static_cast<float>(totals.foundBytes);
    parts.ratio = Format(", Ratio = %0.0f%%\r\n", static_cast<double>(quotient) * 100.0);
    parts.time = Format("Time Elapsed = %0.2f sec", static_cast<double>(totals.seconds));
    // Without a measured time there is no rate: 0.00 rather than a division by zero.
    const float rate = totals.seconds > 0
                           ? static_cast<float>(totals.foundBytes) / totals.seconds / 1048576.0F
                           : 0.0F;
    parts.rate = Format(" (%0.2f Mbyte/sec)\r\n", static_cast<double>(rate));
    return parts;
}

// The lines after the files line, as the log and the box share them.
std::vector<std::string> Details(const report::RunTotals& totals) {
    const SummaryParts parts = Parts(totals);
    if (totals.failedFiles != 0) {
        return {parts.original + "\r\n", parts.time + "\r\n"};
    }
    if (totals.processedFiles != 0) {
        return {parts.original + parts.ratio, parts.time + parts.rate};
    }
    return {parts.original + "\r\n", parts.time + parts.rate};
}

}  // namespace

std::string FoundHeading(uint32_t files, uint64_t bytes, float seconds) {
    return Format("Found %s file(s), %s byte(s) in %0.1f sec", Grouped(files).c_str(),
                  Grouped(bytes).c_str(), static_cast<double>(seconds));
}

std::vector<std::string> SummaryLogLines(const report::RunTotals& totals) {
    std::vector<std::string> lines{"REPORT SUMMARY\r\n\r\n", Parts(totals).files};
    for (std::string& line : Details(totals)) {
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string SummaryBoxText(const report::RunTotals& totals) {
    std::string text = Parts(totals).files;
    for (const std::string& line : Details(totals)) {
        text += line;
    }
    return text;
}

bool SummaryShowsWarning(const BatchResult& result) {
    return result.totals.failedFiles != 0 || result.totals.processedFiles == 0;
}

bool FailedBeyondBreak(const BatchResult& result) {
    return result.totals.failedFiles > (result.userBreak ? 1U : 0U);
}

std::string FailureDetails(const std::vector<std::string>& errorLines, size_t unlisted) {
    std::string details;
    for (const std::string& line : errorLines) {
        details += line + "\r\n";
    }
    if (unlisted != 0) {
        details += Format("%s more error(s) not listed\r\n", Grouped(unlisted).c_str());
    }
    return details;
}

}  // namespace drop_report
