// The parameter file on POSIX systems: flock stands in for Windows' no-sharing open, and
// a save goes through a temporary file in the same folder renamed over the target.
// Not for Windows (file_win32.cpp).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/file_store.h"

namespace torvane {

namespace {

// Closes the descriptor it holds. Moved, never copied, so it is closed exactly once.
struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    void Reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool CFileStore::ReadExclusive(const std::string& path, std::string& bytes) {
    m_lastError.clear();
    Fd file;
    file.fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (file.fd < 0) return Refuse(std::strerror(errno));
    // Another program holding the file (and playing by the same rule) makes OPEN fail,
    // as the no-sharing open does on Windows.
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) return Refuse("held open by another program");
    struct stat st;
    if (::fstat(file.fd, &st) != 0) return Refuse(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Refuse("not a regular file");
    // A file nobody may write is refused even for root, who could otherwise open it:
    // the end of a read pass would replace it, and read-only means "keep this one".
    if ((st.st_mode & 0222) == 0) return Refuse("read-only");
    std::string data;
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(file.fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Refuse(std::strerror(errno));
        if (n == 0) return Refuse("shorter than its size");
        got += static_cast<size_t>(n);
    }
    bytes = std::move(data);
    return true;
}

bool CFileStore::SaveReplacing(const std::string& linkOrPath, std::string_view bytes) {
    // Saved through a symbolic link, the new contents replace the file it points to: a
    // rename over the link itself would leave the link's target with the old data.
    m_lastError.clear();
    std::string path = linkOrPath;
    struct stat link;
    if (::lstat(linkOrPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* real = ::realpath(linkOrPath.c_str(), nullptr);
        if (real == nullptr) return Refuse(std::strerror(errno));
        path = real;
        std::free(real);
    }
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);

    // The new contents go to a file with no name in the target's folder, so a crash while
    // they are written leaves nothing behind; it gets a name only just before the rename.
    // Where the file system cannot do that, a named temporary file stands in.
    Fd out;
    std::string temp;
    bool named = false;
    if (!Fails(SaveStep::kCreateTemp)) {
        out.fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (out.fd < 0) {
            temp = path + ".XXXXXX";
            out.fd = ::mkstemp(temp.data());
            named = out.fd >= 0;
        }
    }
    if (out.fd < 0) return Refuse(Fails(SaveStep::kCreateTemp) ? "" : std::strerror(errno));
    // From here errno says why the step that failed did (a step a test fails leaves it 0).
    errno = 0;
    // Keep the permissions of the file being replaced, so a save does not change who may read it.
    struct stat old;
    if (::stat(path.c_str(), &old) == 0)
        ::fchmod(out.fd, old.st_mode & 07777);
    else
        ::fchmod(out.fd, 0644);
    bool ok = !Fails(SaveStep::kWrite) && WriteAll(out.fd, bytes.data(), bytes.size());
    ok = ok && !Fails(SaveStep::kFlush) && ::fsync(out.fd) == 0;
    if (ok && !named) {
        const std::string self = "/proc/self/fd/" + std::to_string(out.fd);
        for (int attempt = 0; attempt < 100 && !named; ++attempt) {
            temp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
                named = true;
            else if (errno != EEXIST)
                break;
        }
        ok = named;
    }
    const int fd = out.fd;
    out.fd = -1;
    ok = (::close(fd) == 0) && ok && !Fails(SaveStep::kClose);
    ok = ok && !Fails(SaveStep::kReplace) && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int why = errno;
        if (named) ::unlink(temp.c_str());
        return Refuse(why != 0 ? std::strerror(why) : "");
    }
    // Make the rename itself durable; a failure here no longer endangers either file.
    Fd dir;
    dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0) ::fsync(dir.fd);
    return true;
}

}  // namespace torvane
