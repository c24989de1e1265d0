// The rotating trace file, on any OS: the standard library's files and paths, the name taken
// as UTF-8 so that a Korean folder name works on Windows too.
#include "platform/rotating_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace torvane {

namespace {

namespace fs = std::filesystem;

fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

bool CRotatingFile::Open(const std::string& utf8Path, uint64_t limitBytes) {
    Close();
    m_path = utf8Path;
    m_limit = limitBytes;
    errno = 0;
    m_file.open(PathOf(m_path), std::ios::binary | std::ios::app);
    if (!m_file.is_open()) {
        m_lastError = errno != 0 ? std::strerror(errno) : "cannot be opened";
        return false;
    }
    std::error_code ec;
    const uintmax_t size = fs::file_size(PathOf(m_path), ec);
    m_size = ec ? 0 : size;
    return true;
}

void CRotatingFile::Append(std::string_view text) {
    if (!m_file.is_open()) return;
    if (m_size > 0 && m_size + text.size() > m_limit) Rotate();
    if (!m_file.is_open()) return;
    m_file.write(text.data(), static_cast<std::streamsize>(text.size()));
    m_file.flush();  // a trace is read after a crash too
    m_size += text.size();
}

// FILE becomes FILE.1 and a new FILE starts. Where the rename fails (the older FILE.1 held
// open by a viewer on Windows), FILE starts anew all the same, so the limit holds.
void CRotatingFile::Rotate() {
    m_file.close();
    const fs::path path = PathOf(m_path);
    fs::path older = path;
    older += ".1";
    std::error_code ec;
    fs::rename(path, older, ec);
    m_file.clear();
    m_file.open(path, std::ios::binary | std::ios::trunc);
    m_size = 0;
}

void CRotatingFile::Close() {
    if (m_file.is_open()) m_file.close();
}

}  // namespace torvane
