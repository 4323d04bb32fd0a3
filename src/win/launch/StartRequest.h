#pragma once

#include <optional>
#include <string>
#include <vector>

// What one start of quilldesk asks of the window: the modality a switch
// chose, if any, and the files and folders to hold for a run.
struct StartRequest {
    // 0 Encryption, 1 Decryption, 2 Automatic, as the window's setting.
    std::optional<int> modality;
    // Absolute paths, as the system names them (any bytes but NUL).
    std::vector<std::string> paths;

    bool operator==(const StartRequest&) const = default;
};
