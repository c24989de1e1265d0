// The command line's view of a pass: its end message on stderr in UTF-8, in the language
// chosen (with the drive's refusal in words), and a progress bar on stderr when it is a terminal.
// The result stays with the pass for main() to print what goes to stdout. Not for reading input
// (the file is named on the command line) or for stdout.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/pass_events.h"
#include "words/words.h"

namespace torvane {

class CConsoleView : public IPassEvents {
  public:
    CConsoleView(bool drawProgress, const words::Table& words)
        : m_drawProgress(drawProgress), m_words(words) {}

    const words::Table& Words() const { return m_words; }

    // A message of the program's, on a line of its own.
    void ShowMessage(std::string_view utf8Text);
    // Put before every message: "unit 3: " while several units are passed over.
    void SetPrefix(std::string prefix) { m_prefix = std::move(prefix); }

    void ModelDetected(DriveModel) override {}
    void ProgressSetup(int32_t range) override;
    void ProgressStep(int32_t registers) override;
    void RangeClamped(std::string_view, bool) override {}
    void PassEnded(const PassResult& result) override;

  private:
    void DrawBar();
    void ClearBar();

    bool m_drawProgress;
    const words::Table& m_words;
    std::string m_prefix;
    bool m_barShown = false;
    int32_t m_range = 0, m_pos = 0;
    int m_lastCells = -1;
};

}  // namespace torvane
