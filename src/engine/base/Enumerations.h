#pragma once

#include <cstdint>
#include <string>

// Option values. The numbers are stored in encrypted files and settings and
// must never change.
enum Modality : int32_t { Encryption = 0, Decryption = 1, Automatic = 2 };
enum OperationMode : int32_t { ECB = 0, CBC = 1, CFB = 2, OFB = 3 };
enum CompressionEngine : uint16_t { Null = 0, Gzip = 1, Bzip2 = 2 };

// Report words ("Encryption", "cbc", "gzip"); "Unknown" for other values.
std::string ModalityWord(int32_t value);
std::string OperationModeWord(int32_t value);
std::string CompressionEngineWord(int32_t value);
