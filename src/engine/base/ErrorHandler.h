#pragma once

#include <cstdint>
#include <string>

// The one exception type of Quillvane's own code: a code and a message that
// names the file concerned. Thrown by value, caught by reference.
class ErrorHandler {
  public:
    ErrorHandler(int32_t code, std::string message) : m_code(code), m_message(std::move(message)) {}

    // ">>> ERROR(<code>): <message>", the form every front end shows.
    std::string ErrorLine() const;

    int32_t m_code;
    std::string m_message;  // without a trailing line break
};

// Negative codes of the program's own. Positive codes are errno values of a
// failed system call (seeking, the end-of-line error, wiping).
enum ErrorCode : int32_t {
    kReadFailed = -1,
    kWriteFailed = -2,
    kDeleteFailed = -4,
    kOpenFailed = -5,
    kBzip2OpenFailed = -6,
    kAlreadyOpened = -7,
    kWarnMissingLogName = -8,
    kWarnVerboseRange = -10,
    kWarnCompressionLevelRange = -11,
    kMoveFailed = -12,
    kWarnWipingRange = -13,
    kNotEncrypted = -20,
    kDamagedHeader = -21,
    kPasswordTooLong = -22,
    kCrcMismatch = -23,
    kSourceChanged = -24,
    kAlreadyEncrypted = -25,
    kMissingPassword = -26,
    kPasswordMismatch = -27,
    kUserBreak = -28,
    kNameTooLong = -29,
    kEmptyPassword = -30,
    kBadCipherParameters = -31,
    kUnknownFilter = -35,
    kTooLarge = -36,
    kObsoleteFormat = -37,
    kBzip2Library = -40,
    kGzipLibrary = -41,
    kMissingFilterSuffix = -42,
    kTruncatedCompressedData = -43,
    kUnlistablePath = -45,
    kReplacedFile = -46,
    kNotWiped = -47,
    kBadKeyLength = -50,
    kBadBlockSize = -51,
    kBadOperationMode = -52,
    kBadCompressionFormat = -53,
    kUnknownSwitch = -60,
    kMissingWipingValue = -61,
    kMissingCompressionLevelValue = -62,
    kMissingVerboseValue = -63,
    kMissingLogVerboseValue = -64,
    // Internal, never shown: a file processed ahead of its turn has to be
    // processed again in its turn (FlightControl).
    kAheadOfTurn = -99,
};
