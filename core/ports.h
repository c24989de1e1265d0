// What the core needs from the outside, and nothing more: where request frames go, the
// answer timer with its clock, and the file store. The Win32 dialog, the command line and the
// tests each implement these; the core never sees a window, a port or an OS file handle.
// Not for what a pass tells its front end (pass_events.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvane {

class IFramePort {
  public:
    virtual ~IFramePort() = default;
    // Throws away whatever has been received and not yet handed over: called just before
    // each request, so nothing that arrived before it is taken for its answer.
    virtual void DiscardInput() = 0;
    virtual void WriteCommBlock(const uint8_t* bytes, uint32_t length) = 0;
};

// A one-shot timer and the clock it runs on. When the timer expires the owner calls
// CModbusLink::OnTimer, one operation at a time like every other call into the core.
class IAnswerTimer {
  public:
    virtual ~IAnswerTimer() = default;
    // Microseconds on a clock that never goes back; only differences mean anything.
    virtual uint64_t NowUs() = 0;
    // Expires at `dueUs` on that clock (at once if it is past). Replaces a running timer.
    virtual void StartTimerUntil(uint64_t dueUs) = 0;
    virtual void StopTimer() = 0;
};

class IFileStore {
  public:
    virtual ~IFileStore() = default;
    // Reads a whole existing file that is opened for reading and writing with no sharing.
    // False when it cannot be opened (missing, read-only, held by another program) or read;
    // LastError then says why, in the words of the OS (UTF-8), for a front end that shows it.
    virtual bool ReadExclusive(const std::string& utf8Path, std::string& bytes) = 0;
    // Replaces the file's contents in one step: a temporary file in the same folder is
    // written, flushed and renamed over the target. On failure the target is untouched,
    // the temporary file is gone and LastError says why.
    virtual bool SaveReplacing(const std::string& utf8Path, std::string_view bytes) = 0;
    virtual std::string LastError() const { return {}; }
};

// A file store that knows nothing of the core (platform/'s, or a test's), offered to the
// core as its file port. The store's own members stay reachable.
template <class Store>
class CFileStorePort : public IFileStore, public Store {
  public:
    bool ReadExclusive(const std::string& utf8Path, std::string& bytes) override {
        return Store::ReadExclusive(utf8Path, bytes);
    }
    bool SaveReplacing(const std::string& utf8Path, std::string_view bytes) override {
        return Store::SaveReplacing(utf8Path, bytes);
    }
    std::string LastError() const override { return Store::LastError(); }
};

}  // namespace torvane
