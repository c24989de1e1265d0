// In-memory ports for the fuzz targets: no files, no port, no clock but a counter, nothing
// printed. Not for the unit tests (tests/core/fakes.h records far more).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/link.h"
#include "core/parameter_file.h"
#include "core/pass.h"

namespace torvane::fuzz {

struct QuietEvents : IPassEvents {
    bool ended = false;
    void ModelDetected(DriveModel) override {}
    void ProgressSetup(int32_t) override {}
    void ProgressStep(int32_t) override {}
    void RangeClamped(std::string_view, bool) override {}
    void PassEnded(const PassResult&) override { ended = true; }
};

struct CountingPort : IFramePort {
    size_t frames = 0;
    uint8_t last[8] = {};
    void DiscardInput() override {}
    void WriteCommBlock(const uint8_t* b, uint32_t n) override {
        ++frames;
        for (uint32_t i = 0; i < n && i < 8; ++i) last[i] = b[i];
    }
};

// Time moves only to the timer's expiry when the target says so.
struct StepClock : IAnswerTimer {
    uint64_t now = 1000;
    uint64_t due = 0;
    bool running = false;
    uint64_t NowUs() override { return now; }
    void StartTimerUntil(uint64_t d) override {
        due = d;
        running = true;
    }
    void StopTimer() override { running = false; }
};

struct OneFile : IFileStore {
    std::string contents;
    std::string saved;
    bool ReadExclusive(const std::string&, std::string& bytes) override {
        bytes = contents;
        return true;
    }
    bool SaveReplacing(const std::string&, std::string_view bytes) override {
        saved = std::string(bytes);
        return true;
    }
};

}  // namespace torvane::fuzz
