// The parameter file on disk: an exclusive whole-file read for OPEN and an atomic replace
// for the end of a read pass. One implementation per OS (file_posix.cpp, file_win32.cpp).
// Not for deciding names: the engine passes the path it wants written.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/transfer_ports.h"

namespace torvane {

// The steps of a save, in order; tests inject a failure at any of them.
enum class SaveStep { kCreateTemp, kWrite, kFlush, kClose, kReplace };

class CFileStore : public IFileStore {
  public:
    bool ReadExclusive(const std::string& utf8Path, std::string& bytes) override;
    bool SaveReplacing(const std::string& utf8Path, std::string_view bytes) override;

    // Test hook: when it returns true for a step, that step fails as if the OS had refused it.
    std::function<bool(SaveStep)> m_failAt;

  private:
    bool Fails(SaveStep step) const { return m_failAt && m_failAt(step); }
};

}  // namespace torvane
