// The labelled progress bar, in-process: what it paints (into a memory bitmap), when it
// repaints, and its label. Runs under Wine (scripts/test.d/gui.sh) or on Windows.
// Not for the dialog around it: tests/gui drives the real program.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/labeled_progress.h"

namespace torvane {
namespace {

constexpr int kWidth = 400;  // client area of the bar under test
constexpr int kHeight = 24;
constexpr COLORREF kMarker = RGB(1, 2, 3);  // a colour the bar never paints

// A 32-bit top-down bitmap the size of the bar's client area, with direct pixel access.
class Canvas {
  public:
    Canvas() {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = kWidth;
        bi.bmiHeader.biHeight = -kHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        m_dc = ::CreateCompatibleDC(nullptr);
        m_bitmap = ::CreateDIBSection(m_dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits),
                                      nullptr, 0);
        m_old = ::SelectObject(m_dc, m_bitmap);
        Fill(kMarker);
    }
    ~Canvas() {
        ::SelectObject(m_dc, m_old);
        ::DeleteObject(m_bitmap);
        ::DeleteDC(m_dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC Dc() const { return m_dc; }
    void Fill(COLORREF c) {
        ::GdiFlush();
        for (int i = 0; i < kWidth * kHeight; ++i) m_bits[i] = ToPixel(c);
    }
    COLORREF At(int x, int y) const {
        ::GdiFlush();
        const uint32_t p = m_bits[y * kWidth + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

  private:
    static uint32_t ToPixel(COLORREF c) {
        return static_cast<uint32_t>(GetRValue(c)) << 16 |
               static_cast<uint32_t>(GetGValue(c)) << 8 | GetBValue(c);
    }
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    uint32_t* m_bits = nullptr;
};

// How much of each pixel the plain text covers (0 none, 255 all) when drawn the way the
// bar centres it, with the context's default font: the reference for where the bar's
// letters must be. The default font may be smoothed, hence a coverage, not a yes or no.
std::vector<int> TextCoverage(const std::wstring& text) {
    std::vector<int> coverage(kWidth * kHeight);
    if (text.empty()) return coverage;
    Canvas c;
    c.Fill(RGB(255, 255, 255));
    ::SetBkMode(c.Dc(), TRANSPARENT);
    ::SetTextColor(c.Dc(), RGB(0, 0, 0));
    RECT r = {0, 0, kWidth, kHeight};
    ::DrawTextW(c.Dc(), text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) coverage[y * kWidth + x] = 255 - GetGValue(c.At(x, y));
    return coverage;
}

int Distance(COLORREF a, COLORREF b) {
    return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
           std::abs(GetBValue(a) - GetBValue(b));
}

class ProgressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
        ::InitCommonControlsEx(&icc);
        m_parent = ::CreateWindowExW(0, L"STATIC", L"progress test", WS_POPUP | WS_VISIBLE, 0, 0,
                                     kWidth + 40, kHeight + 40, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_parent, nullptr);
        RECT frame = {0, 0, kWidth, kHeight};
        ::AdjustWindowRectEx(&frame, WS_CHILD | WS_BORDER, FALSE, 0);
        m_bar =
            ::CreateWindowExW(0, PROGRESS_CLASSW, L"Progress1", WS_CHILD | WS_VISIBLE | WS_BORDER,
                              10, 10, frame.right - frame.left, frame.bottom - frame.top, m_parent,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(m_bar, nullptr);
        RECT client;
        ::GetClientRect(m_bar, &client);
        ASSERT_EQ(client.right, kWidth);
        ASSERT_EQ(client.bottom, kHeight);
        ASSERT_TRUE(ctl.SubclassWindow(m_bar));
        ::UpdateWindow(m_parent);
        Pump();
    }
    void TearDown() override {
        if (m_parent) ::DestroyWindow(m_parent);
    }

    // Lets the window take whatever is queued for it (the first paints, for one).
    static void Pump() {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    }
    bool HasUpdateRegion() const { return ::GetUpdateRect(m_bar, nullptr, FALSE) != FALSE; }
    void ClearUpdateRegion() { ::ValidateRect(m_bar, nullptr); }

    // Paints the bar into a fresh canvas and checks the picture: columns left of
    // filledWidth are the highlight colour, the others the window colour, except where
    // the text is. The text lies exactly where `text` drawn plainly lies, each letter
    // pixel in the colour opposite to the part under it: a pixel the letters cover fully
    // is nearer the opposite colour, a pixel they do not touch is the part's own colour.
    // An empty `text`: no letters at all.
    void ExpectPicture(int filledWidth, const std::wstring& text) {
        Canvas canvas;
        ctl.PaintTo(canvas.Dc());
        const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT);
        const COLORREF window = ::GetSysColor(COLOR_WINDOW);
        const std::vector<int> coverage = TextCoverage(text);
        int lettersOnFilled = 0, lettersOnEmpty = 0, wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool onFilled = x < filledWidth;
                const COLORREF part = onFilled ? highlight : window;
                const COLORREF letter = onFilled ? window : highlight;
                const COLORREF got = canvas.At(x, y);
                const int covered = coverage[y * kWidth + x];
                bool good = true;
                if (covered == 0) {
                    good = got == part;
                } else if (covered >= 192) {
                    good = Distance(got, letter) < Distance(got, part);
                    if (good) (onFilled ? lettersOnFilled : lettersOnEmpty)++;
                }
                if (!good && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " (text coverage " << covered
                                  << ") is 0x" << std::hex << got << " on a part of 0x" << part;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "wrong pixels in total";
        if (!text.empty()) {
            EXPECT_GT(lettersOnFilled + lettersOnEmpty, 0) << "no letters painted";
        }
        m_lettersOnFilled = lettersOnFilled;
        m_lettersOnEmpty = lettersOnEmpty;
    }

    CLabeledProgressCtrl ctl;
    HWND m_parent = nullptr;
    HWND m_bar = nullptr;
    int m_lettersOnFilled = 0;
    int m_lettersOnEmpty = 0;
};

TEST(ProgressWithoutWindow, SetPosAndStepItChangeNothing) {
    CLabeledProgressCtrl ctl;
    EXPECT_EQ(ctl.SetPos(40), -1);
    EXPECT_EQ(ctl.StepIt(), -1);
    EXPECT_EQ(ctl.GetPos(), 0);
    EXPECT_EQ(ctl.PaintCount(), 0u);
}

TEST_F(ProgressTest, ANewBarShowsZeroPercentOverAnEmptyBar) {
    ExpectPicture(0, L"0%");
    EXPECT_EQ(m_lettersOnFilled, 0);
}

// Position and range to the filled width and the percentage shown: truncated, never
// rounded; past the ends the bar is full or empty and the number keeps counting.
TEST_F(ProgressTest, PositionGivesFilledWidthAndTruncatedPercentage) {
    const struct {
        int32_t lower, upper, pos;
        int filled;  // of kWidth = 400 pixels
        const wchar_t* text;
    } cases[] = {
        {0, 544, 272, 200, L"50%"},   {0, 544, 543, 399, L"99%"}, {0, 544, 600, 400, L"110%"},
        {0, 544, -10, 0, L"-1%"},     {0, 3, 1, 133, L"33%"},     {0, 100, 100, 400, L"100%"},
        {100, 200, 150, 200, L"50%"}, {-50, 50, 0, 200, L"50%"},  {0, 81, 1, 4, L"1%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "range " << c.lower << ".." << c.upper << " pos " << c.pos);
        ctl.SetRange(c.lower, c.upper);
        ctl.SetPos(c.pos);
        ExpectPicture(c.filled, c.text);
    }
}

TEST_F(ProgressTest, HalfwayTheTextShowsBothColoursOnEachSideOfTheEdge) {
    ctl.SetRange(0, 544);
    ctl.SetPos(272);
    ExpectPicture(200, L"50%");
    EXPECT_GT(m_lettersOnFilled, 0) << "no window-coloured letter pixels over the filled part";
    EXPECT_GT(m_lettersOnEmpty, 0) << "no highlight-coloured letter pixels over the empty part";
}

TEST_F(ProgressTest, LabelReplacesThePercentageUntilEmptiedAndTextCanBeTurnedOff) {
    ctl.SetRange(0, 544);
    ctl.SetPos(136);
    ::SetWindowTextW(m_bar, L"COPY 전송");
    ExpectPicture(100, L"COPY 전송");
    ::SetWindowTextW(m_bar, L"");
    ExpectPicture(100, L"25%");
    ctl.SetDrawText(FALSE);
    ExpectPicture(100, L"");
    ctl.SetDrawText(TRUE);
    ExpectPicture(100, L"25%");
}

TEST_F(ProgressTest, AnEmptyOrInvertedRangePaintsNothing) {
    for (auto [lower, upper] : {std::pair{5, 5}, {10, 0}, {0, 0}}) {
        SCOPED_TRACE(testing::Message() << "range " << lower << ".." << upper);
        ctl.SetRange(lower, upper);
        ctl.SetPos(3);  // must not divide by zero either
        Canvas canvas;
        ctl.PaintTo(canvas.Dc());
        int touched = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) touched += canvas.At(x, y) != kMarker;
        EXPECT_EQ(touched, 0);
    }
}

// A paint limited to part of the bar (the offscreen bitmap then starts at that part's
// corner) must give the same pixels there as a whole paint, letters included.
TEST_F(ProgressTest, APartialPaintMatchesTheWholePaintInsideItsClip) {
    ctl.SetRange(0, 544);
    ctl.SetPos(272);  // the edge runs through the middle of the text
    Canvas whole;
    ctl.PaintTo(whole.Dc());
    for (RECT clip : {RECT{150, 0, 260, kHeight}, RECT{196, 5, 400, 19}, RECT{0, 0, 190, 12}}) {
        SCOPED_TRACE(testing::Message() << "clip " << clip.left << "," << clip.top << " - "
                                        << clip.right << "," << clip.bottom);
        Canvas part;
        ::IntersectClipRect(part.Dc(), clip.left, clip.top, clip.right, clip.bottom);
        ctl.PaintTo(part.Dc());
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const POINT p{x, y};
                const COLORREF want = ::PtInRect(&clip, p) ? whole.At(x, y) : kMarker;
                wrong += part.At(x, y) != want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// SetPos repaints at once, and only when the filled width changes by a pixel; a size
// change forgets the width, so the next SetPos repaints whatever the position.
TEST_F(ProgressTest, SetPosRepaintsOnlyWhenTheFilledWidthChanges) {
    ctl.SetRange(0, 1000);  // 0.4 pixels per step on 400 pixels
    const struct {
        const char* step;
        int32_t pos;  // -1: send WM_SIZE instead (whatever the control itself repaints then)
        uint64_t paints;
    } steps[] = {
        {"first position", 0, 1},
        {"0.4 px", 1, 0},
        {"0.8 px", 2, 0},
        {"1.2 px", 3, 1},
        {"same again", 3, 0},
        {"resize", -1, 0},
        {"same after resize", 3, 1},
        {"2.0 px", 5, 1},
        {"back to 0", 0, 1},
        {"past the end", 5000, 1},
        {"same past the end", 5000, 0},
        {"further past", 6000, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        const uint64_t before = ctl.PaintCount();
        if (s.pos < 0) {
            ::SendMessageW(m_bar, WM_SIZE, SIZE_RESTORED, MAKELPARAM(kWidth, kHeight));
            ::UpdateWindow(m_bar);
            continue;
        }
        ctl.SetPos(s.pos);
        EXPECT_EQ(ctl.PaintCount() - before, s.paints);
        EXPECT_FALSE(HasUpdateRegion()) << "a repaint was left for later";
        // What the benchmark reads from outside the program.
        EXPECT_EQ(static_cast<uint64_t>(::SendMessageW(m_bar, PaintCountMessage(), 0, 0)),
                  ctl.PaintCount());
    }
}

TEST_F(ProgressTest, SetPosReturnsThePreviousPositionAndStepItAddsTheStep) {
    ctl.SetRange(0, 544);
    EXPECT_EQ(ctl.SetPos(10), 0);
    EXPECT_EQ(ctl.SetStep(3), 1);
    EXPECT_EQ(ctl.StepIt(), 10);
    EXPECT_EQ(ctl.StepIt(), 13);
    EXPECT_EQ(ctl.GetPos(), 16);
}

TEST_F(ProgressTest, LabelIsTheWindowTextAndOnlyANewOneInvalidates) {
    wchar_t buffer[16];
    EXPECT_EQ(::GetWindowTextLengthW(m_bar), 0) << "the template's text is not a label";
    ::SetWindowTextW(m_bar, L"ABCDE");
    EXPECT_TRUE(HasUpdateRegion());
    ClearUpdateRegion();
    ::SetWindowTextW(m_bar, L"ABCDE");
    EXPECT_FALSE(HasUpdateRegion()) << "the same label again invalidated the bar";
    ::SendMessageW(m_bar, WM_SETTEXT, 0, 0);  // a null text is the empty label
    EXPECT_TRUE(HasUpdateRegion());
    EXPECT_EQ(::GetWindowTextLengthW(m_bar), 0);

    ::SetWindowTextW(m_bar, L"ABCDE");
    const struct {
        WPARAM room;
        LRESULT copied;
        const wchar_t* text;
    } reads[] = {{16, 5, L"ABCDE"}, {6, 5, L"ABCDE"}, {5, 4, L"ABCD"}, {1, 0, L""}};
    for (const auto& r : reads) {
        SCOPED_TRACE(testing::Message() << "room " << r.room);
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        EXPECT_EQ(::SendMessageW(m_bar, WM_GETTEXT, r.room, reinterpret_cast<LPARAM>(buffer)),
                  r.copied);
        EXPECT_EQ(std::wstring(buffer), r.text);
    }
    buffer[0] = L'#';
    EXPECT_EQ(::SendMessageW(m_bar, WM_GETTEXT, 0, reinterpret_cast<LPARAM>(buffer)), 0);
    EXPECT_EQ(buffer[0], L'#') << "a buffer of no size was written";
}

TEST_F(ProgressTest, TurningTheTextOnOrOffInvalidatesOnlyOnAChange) {
    ClearUpdateRegion();
    ctl.SetDrawText(TRUE);
    EXPECT_FALSE(HasUpdateRegion());
    ctl.SetDrawText(FALSE);
    EXPECT_TRUE(HasUpdateRegion());
}

TEST_F(ProgressTest, TheBarForgetsItsWindowWhenTheWindowGoes) {
    ctl.SetRange(0, 10);
    ctl.SetPos(4);
    ::DestroyWindow(m_parent);
    m_parent = nullptr;
    EXPECT_EQ(ctl.GetSafeHwnd(), nullptr);
    EXPECT_EQ(ctl.SetPos(5), -1);
    EXPECT_EQ(ctl.GetPos(), 4);
}

}  // namespace
}  // namespace torvane
