// In-memory ports for the fuzz targets: no files, no port, no clock, nothing printed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/transfer_engine.h"

namespace torvane::fuzz {

struct QuietView : ITransferView {
    std::vector<std::string> messages;
    void ShowMessage(std::string_view t) override { messages.emplace_back(t); }
    void EnableControl(int, bool) override {}
    void SetEditText(int, std::string_view) override {}
    bool ChooseFile(std::string& p) override {
        p = "fuzz.csv";
        return true;
    }
    void ExchangeData(bool) override {}
    void ProgressSetStep(int32_t) override {}
    void ProgressSetPos(int32_t) override {}
    void ProgressSetDrawText(bool) override {}
    void ProgressSetRange(int32_t, int32_t) override {}
    void ProgressStepIt() override {}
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

struct NoTimer : IAnswerTimer {
    bool running = false;
    void StartAnswerTimer(uint32_t) override { running = true; }
    void StopAnswerTimer() override { running = false; }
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
