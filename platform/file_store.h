// The parameter file on disk: an exclusive whole-file read for OPEN and an atomic replace
// for the end of a read pass. One implementation per OS (file_posix.cpp, file_win32.cpp).
// Not for deciding names: the core passes the path it wants written. It knows nothing of
// the core either; CFileStorePort (core/ports.h) joins the two.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace torvane {

// The steps of a save, in order; tests inject a failure at any of them.
enum class SaveStep { kCreateTemp, kWrite, kFlush, kClose, kReplace };

class CFileStore {
  public:
    // Reads a whole existing file that is opened for reading and writing with no sharing.
    // False when it cannot be opened (missing, read-only, held by another program) or read;
    // LastError then says why.
    bool ReadExclusive(const std::string& utf8Path, std::string& bytes);
    // Replaces the file's contents in one step: a temporary file in the same folder is
    // written, flushed and renamed over the target. On failure the target is untouched
    // and the temporary file is gone; LastError then says why. A path that is a symbolic
    // link saves over the file it points to and keeps the link.
    bool SaveReplacing(const std::string& utf8Path, std::string_view bytes);
    // Why the last ReadExclusive or SaveReplacing failed, in the OS's words (UTF-8).
    const std::string& LastError() const { return m_lastError; }

    // Test hook: when it returns true for a step, that step fails as if the OS had refused it.
    std::function<bool(SaveStep)> m_failAt;

  private:
    bool Fails(SaveStep step) const { return m_failAt && m_failAt(step); }
    bool Refuse(std::string why) {
        m_lastError = std::move(why);
        return false;
    }

    std::string m_lastError;
};

}  // namespace torvane
