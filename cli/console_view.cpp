// The command line's view of a pass. Not for Windows-only console setup (main).
#include "cli/console_view.h"

#include "cli/report.h"

namespace torvane {

namespace {
constexpr int kBarCells = 40;
}

void CConsoleView::ShowMessage(std::string_view text) {
    ClearBar();
    std::fprintf(stderr, "%s%.*s\n", m_prefix.c_str(), static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

void CConsoleView::ProgressSetup(int32_t range) {
    m_range = range;
    m_pos = 0;
    m_lastCells = -1;
}

void CConsoleView::ProgressStep(int32_t registers) {
    m_pos += registers;
    DrawBar();
}

void CConsoleView::PassEnded(const PassResult& result) {
    ClearBar();
    const std::string message = words::EndMessage(m_words, result);
    if (!message.empty()) ShowMessage(message);
    // The dialog says only that the drive refused; a terminal has room for what it refused.
    if (result.exception) ShowMessage(ExceptionLine(*result.exception, m_words));
}

void CConsoleView::DrawBar() {
    if (!m_drawProgress || m_range <= 0 || m_pos <= 0) return;
    const int32_t done = m_pos > m_range ? m_range : m_pos;
    const int cells = static_cast<int>(static_cast<long long>(done) * kBarCells / m_range);
    if (cells == m_lastCells && m_barShown) return;  // redraw only when the bar moves
    m_lastCells = cells;
    char bar[kBarCells + 1];
    for (int i = 0; i < kBarCells; ++i) bar[i] = i < cells ? '#' : '.';
    bar[kBarCells] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%", bar,
                 static_cast<int>(static_cast<long long>(done) * 100 / m_range));
    std::fflush(stderr);
    m_barShown = true;
}

void CConsoleView::ClearBar() {
    if (!m_barShown) return;
    std::fprintf(stderr, "\r%*s\r", kBarCells + 8, "");
    m_barShown = false;
    m_lastCells = -1;
}

}  // namespace torvane
