// A text file that keeps to a size: lines are appended to FILE, and the one that would take
// it past the limit first moves FILE to FILE.1 (replacing an older FILE.1) and starts FILE
// anew. At most twice the limit is ever on disk, and no line is split between the two.
// For the frame trace. Not for parameter files, which are saved whole (file_store.h).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace torvane {

constexpr uint64_t kTraceLimitBytes = 8ull << 20;  // 8 MiB

class CRotatingFile {
  public:
    CRotatingFile() = default;
    ~CRotatingFile() { Close(); }
    CRotatingFile(const CRotatingFile&) = delete;
    CRotatingFile& operator=(const CRotatingFile&) = delete;

    // Opens `utf8Path` for appending (what it holds stays, and counts towards the limit).
    // False, with LastError saying why, when it cannot be opened.
    bool Open(const std::string& utf8Path, uint64_t limitBytes = kTraceLimitBytes);
    // Appends `text` (lines with their line ends), rotating first when it would not fit. A
    // failed write is not retried: a trace must never stop what it traces.
    void Append(std::string_view text);
    void Close();
    const std::string& LastError() const { return m_lastError; }

  private:
    void Rotate();

    std::string m_path;
    uint64_t m_limit = kTraceLimitBytes;
    uint64_t m_size = 0;
    std::ofstream m_file;
    std::string m_lastError;
};

}  // namespace torvane
