#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/MyStream.h"

namespace test {

// A fresh directory under the system's temporary folder, removed with its
// contents at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvtest.XXXXXX").string();
        m_path = mkdtemp(pattern.data());
        m_path += '/';
    }
    ~TempDir() {
        std::error_code ignored;
        // Read-only leftovers must not stop the cleanup.
        for (auto& entry : std::filesystem::recursive_directory_iterator(m_path, ignored)) {
            chmod(entry.path().c_str(), 0700);
        }
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory with its trailing '/'.
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + name; }

    // The names of the entries directly inside, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Records everything the engine sends to its stream.
class RecordingStream : public MyStream {
  public:
    struct Entry {
        std::string text;
        int level;
        bool append;
    };

    void Message(const std::string& text, int level, bool append) override {
        messages.push_back({text, level, append});
        events.push_back("M" + std::to_string(level) + (append ? "+" : " ") + text);
        threads.insert(std::this_thread::get_id());
    }
    bool IsBreak() override { return false; }
    void Progress(uint32_t delta, int32_t errorCount, int level) override {
        progress.push_back({delta, errorCount});
        events.push_back("P" + std::to_string(delta) + " " + std::to_string(errorCount) + " " +
                         std::to_string(level));
        threads.insert(std::this_thread::get_id());
    }
    void StepProgress(uint64_t done, uint64_t total) override {
        steps.push_back({done, total, events.size()});
        threads.insert(std::this_thread::get_id());
    }
    void Idle(int hint, int flag) override {
        threads.insert(std::this_thread::get_id());
        idles.emplace_back(hint, flag);
        if (onIdle) {
            onIdle(idles.size());
        }
    }

    // Every message text in order, joined.
    std::string Text() const {
        std::string all;
        for (const Entry& entry : messages) {
            all += entry.text;
        }
        return all;
    }
    size_t IdleCount(int hint) const {
        size_t count = 0;
        for (const auto& idle : idles) {
            count += idle.first == hint ? 1 : 0;
        }
        return count;
    }

    std::vector<Entry> messages;
    std::vector<std::pair<uint32_t, int32_t>> progress;
    // Messages and progress steps in the order they came.
    std::vector<std::string> events;
    // The threads every call came from.
    std::set<std::thread::id> threads;
    std::vector<std::pair<int, int>> idles;
    // Every StepProgress, with the number of events before it.
    struct Step {
        uint64_t done;
        uint64_t total;
        size_t afterEvents;
    };
    std::vector<Step> steps;
    // Called after each Idle with the number of Idle calls so far; may throw.
    std::function<void(size_t)> onIdle;
};

}  // namespace test
