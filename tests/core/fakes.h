// Recording fakes of the engine's ports, a drive that answers requests from a register
// map, and helpers that run whole passes. Shared by the core tests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/modbus_frame.h"
#include "core/transfer_engine.h"

namespace torvane::testing {

using Bytes = std::vector<uint8_t>;

struct FakeView : ITransferView {
    std::vector<std::string> messages;
    std::map<int, bool> enabled;
    std::map<int, std::string> edits;
    std::vector<std::string> progress;  // "step 1", "pos 0", "text 1", "range 0 544", "stepit"
    int stepIts = 0;
    bool chooseOk = true;
    std::string chosenPath = "params.csv";
    int exchanges = 0;

    void ShowMessage(std::string_view t) override { messages.emplace_back(t); }
    void EnableControl(int id, bool e) override { enabled[id] = e; }
    void SetEditText(int id, std::string_view t) override { edits[id] = std::string(t); }
    bool ChooseFile(std::string& p) override {
        if (chooseOk) p = chosenPath;
        return chooseOk;
    }
    void ExchangeData(bool) override { ++exchanges; }
    void ProgressSetStep(int32_t s) override { progress.push_back("step " + std::to_string(s)); }
    void ProgressSetPos(int32_t p) override { progress.push_back("pos " + std::to_string(p)); }
    void ProgressSetDrawText(bool d) override {
        progress.push_back(std::string("text ") + (d ? "1" : "0"));
    }
    void ProgressSetRange(int32_t lo, int32_t hi) override {
        progress.push_back("range " + std::to_string(lo) + " " + std::to_string(hi));
    }
    void ProgressStepIt() override { ++stepIts; }

    bool Enabled(int id) const {
        auto it = enabled.find(id);
        return it != enabled.end() && it->second;
    }

    // READ, WRITE, OPEN as "rwo" letters, '-' for disabled; '?' never touched.
    std::string Buttons() const {
        std::string s;
        for (auto [id, c] : {std::pair{kIdRead, 'r'}, {kIdWrite, 'w'}, {kIdOpen, 'o'}}) {
            auto it = enabled.find(id);
            s += it == enabled.end() ? '?' : (it->second ? c : '-');
        }
        return s;
    }
};

struct FakePort : IFramePort {
    std::vector<Bytes> sent;
    int discards = 0;             // DiscardInput calls
    int discardsBeforeLast = -1;  // discards counted when the last frame was written
    void DiscardInput() override { ++discards; }
    void WriteCommBlock(const uint8_t* b, uint32_t n) override {
        sent.emplace_back(b, b + n);
        discardsBeforeLast = discards;
    }
};

struct FakeTimer : IAnswerTimer {
    bool running = false;
    uint32_t lastMs = 0;
    int starts = 0;
    void StartAnswerTimer(uint32_t ms) override {
        running = true;
        lastMs = ms;
        ++starts;
    }
    void StopAnswerTimer() override { running = false; }
};

struct MemoryFiles : IFileStore {
    std::map<std::string, std::string> files;
    std::vector<std::string> saves;  // paths, in order
    bool failReads = false;
    bool failSaves = false;
    bool ReadExclusive(const std::string& p, std::string& bytes) override {
        auto it = files.find(p);
        if (failReads || it == files.end()) return false;
        bytes = it->second;
        return true;
    }
    bool SaveReplacing(const std::string& p, std::string_view bytes) override {
        if (failSaves) return false;
        saves.push_back(p);
        files[p] = std::string(bytes);
        return true;
    }
};

inline Bytes WithCrc(Bytes frame) {
    const uint16_t crc = ModbusCrc16(frame.data(), static_cast<uint16_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    return frame;
}

// A drive: answers read and write requests from its register map.
struct FakeDrive {
    std::map<uint16_t, uint16_t> registers;
    std::vector<std::pair<uint16_t, uint16_t>> writes;
    std::set<uint16_t> ignoreWrites;  // echoed, but the register keeps its value
    // Fault injection; an empty answer is one that never comes.
    std::function<Bytes(const Bytes& request, Bytes answer)> tamper;

    Bytes Answer(const Bytes& req) {
        const uint16_t a = static_cast<uint16_t>(req[2] << 8 | req[3]);
        Bytes answer;
        if (req[1] == 0x04) {
            const uint16_t v = registers.count(a) ? registers[a] : 0;
            answer = WithCrc(
                {req[0], 0x04, 0x02, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        } else {
            const uint16_t v = static_cast<uint16_t>(req[4] << 8 | req[5]);
            if (!ignoreWrites.count(a)) registers[a] = v;
            writes.emplace_back(a, v);
            answer = Bytes(req.begin(), req.begin() + 8);
        }
        return tamper ? tamper(req, answer) : answer;
    }
};

struct Rig {
    FakeView view;
    FakePort port;
    FakeTimer timer;
    MemoryFiles files;
    CTransferEngine engine{view, port, timer, files};

    void Open(const std::string& text, const std::string& path = "params.csv") {
        files.files[path] = text;
        view.chosenPath = path;
        engine.OnOpenButton();
    }

    // Answers every request until the pass needs nothing more. `split` cuts each answer
    // into chunks (sizes; the last one repeats), empty for one chunk. An answer the drive
    // does not give, and every quiet wait, ends with the timer. Bounded by maxAnswers.
    void Run(FakeDrive& drive, std::vector<size_t> split = {}, size_t maxAnswers = 5000) {
        size_t answered = 0;
        while (engine.Busy() && answered++ < maxAnswers) {
            if (!engine.AwaitingAnswer()) {
                engine.OnAnswerTimeout();  // a quiet wait is over
                continue;
            }
            const Bytes answer = drive.Answer(port.sent.back());
            if (answer.empty())
                engine.OnAnswerTimeout();
            else
                Feed(answer, split);
        }
    }

    void Feed(const Bytes& bytes, const std::vector<size_t>& split = {}) {
        size_t at = 0, piece = 0;
        while (at < bytes.size()) {
            size_t n = split.empty() ? bytes.size()
                                     : split[piece < split.size() ? piece : split.size() - 1];
            if (n > bytes.size() - at) n = bytes.size() - at;
            engine.OnCommRxChar(bytes.data() + at, n);
            at += n;
            ++piece;
        }
    }
};

// A parameter-file line as a read pass writes it (without a label).
inline std::string Line(uint16_t address, const std::string& data,
                        const std::string& label = ",x") {
    char buf[64];
    std::snprintf(buf, sizeof buf, "ID:01,Addr:%04X,Data:", address);
    return buf + data + label + "\r\n";
}

}  // namespace torvane::testing
