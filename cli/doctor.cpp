// torvane-cli doctor: the search's words, the options line and the profile it saves.
// Not for the search (core/doctor.cpp).
#include "cli/doctor.h"

#include <cstdio>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "platform/text.h"

namespace torvane {

namespace {

LineSettings ToLine(const LineTrial& t) {
    return {t.baud,
            t.parity == LineParity::kEven  ? Parity::kEven
            : t.parity == LineParity::kOdd ? Parity::kOdd
                                           : Parity::kNone,
            t.stopBits};
}

const char* ParityName(LineParity p) {
    return p == LineParity::kEven ? "even" : p == LineParity::kOdd ? "odd" : "none";
}

std::string Model(const DoctorResult::Drive& d, const words::Table& w) {
    return d.model ? std::string(FactsOf(*d.model).label)
                   : words::Say(w, words::Text::kModelUnknown);
}

// Milliseconds with one decimal: "0.4", "152.0".
std::string Ms(uint64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(us) / 1000);
    return text;
}

class CDoctorPrinter : public IDoctorEvents {
  public:
    CDoctorPrinter(bool terminal, bool all, const words::Table& w)
        : m_terminal(terminal), m_all(all), m_words(w) {}

    void Trying(const std::optional<LineTrial>& line, uint8_t first, uint8_t last, size_t step,
                size_t steps) override {
        using words::Text;
        const std::string text = line ? words::Say(m_words, Text::kDoctorTrying,
                                                   {{"line", Describe(ToLine(*line))},
                                                    {"first", std::to_string(first)},
                                                    {"last", std::to_string(last)},
                                                    {"step", std::to_string(step + 1)},
                                                    {"steps", std::to_string(steps)}})
                                      : words::Say(m_words, Text::kDoctorTryingGateway,
                                                   {{"first", std::to_string(first)},
                                                    {"last", std::to_string(last)},
                                                    {"step", std::to_string(step + 1)},
                                                    {"steps", std::to_string(steps)}});
        // On a terminal the line is redrawn in place; in a log each step has its line.
        if (m_terminal)
            std::fprintf(stderr, "\r%-60s", text.c_str());
        else
            std::fprintf(stderr, "%s\n", text.c_str());
        m_drawn = m_terminal;
    }
    void EchoFound() override { Say(words::Say(m_words, words::Text::kDoctorEcho)); }
    void DriveFound(const DoctorResult::Drive& drive) override {
        if (m_all) {
            std::printf("%s\n", words::Say(m_words, words::Text::kFoundUnit,
                                           {{"unit", std::to_string(drive.unit)},
                                            {"model", Model(drive, m_words)}})
                                    .c_str());
            std::fflush(stdout);
        }
    }
    void SearchEnded(const DoctorResult& r) override {
        Clear();
        if (r.drives.empty()) return;
        const DoctorResult::Drive& d = r.drives.front();
        if (r.line)
            Say(words::Say(m_words, words::Text::kDoctorFound,
                           {{"unit", std::to_string(d.unit)},
                            {"model", Model(d, m_words)},
                            {"line", Describe(ToLine(*r.line))}}));
        else
            Say(words::Say(m_words, words::Text::kDoctorFoundGateway,
                           {{"unit", std::to_string(d.unit)}, {"model", Model(d, m_words)}}));
    }

    void Say(const std::string& text) {
        Clear();
        std::fprintf(stderr, "%s\n", text.c_str());
    }

  private:
    void Clear() {
        if (m_drawn) std::fprintf(stderr, "\r%60s\r", "");
        m_drawn = false;
    }

    bool m_terminal;
    bool m_all;
    const words::Table& m_words;
    bool m_drawn = false;
};

void AppendUtf16(std::string& out, uint32_t c) {
    const auto unit = [&out](uint32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    if (c >= 0x10000) {
        c -= 0x10000;
        unit(0xD800 + (c >> 10));
        unit(0xDC00 + (c & 0x3FF));
    } else {
        unit(c);
    }
}

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The next code point of UTF-8 `s` from `i`, or nothing where the bytes are not UTF-8.
std::optional<uint32_t> NextUtf8(std::string_view s, size_t& i) {
    const auto b = static_cast<uint8_t>(s[i]);
    const int more = b < 0x80             ? 0
                     : (b & 0xE0) == 0xC0 ? 1
                     : (b & 0xF0) == 0xE0 ? 2
                     : (b & 0xF8) == 0xF0 ? 3
                                          : -1;
    if (more < 0 || i + static_cast<size_t>(more) >= s.size()) return {};
    uint32_t c = more == 0 ? b : b & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
        const auto next = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
        if ((next & 0xC0) != 0x80) return {};
        c = c << 6 | (next & 0x3F);
    }
    i += static_cast<size_t>(more) + 1;
    return c;
}

bool IsUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();)
        if (!NextUtf8(s, i)) return false;
    return true;
}

// The profile's text as UTF-8, whatever it was written in.
std::string ProfileText(std::string_view ini) {
    if (ini.size() >= 2 && static_cast<uint8_t>(ini[0]) == 0xFF &&
        static_cast<uint8_t>(ini[1]) == 0xFE) {
        std::string text;
        for (size_t i = 2; i + 1 < ini.size(); i += 2) {
            uint32_t c = static_cast<uint8_t>(ini[i]) | static_cast<uint8_t>(ini[i + 1]) << 8;
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < ini.size()) {
                const uint32_t low =
                    static_cast<uint8_t>(ini[i + 2]) | static_cast<uint8_t>(ini[i + 3]) << 8;
                if (low >= 0xDC00 && low < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            AppendUtf8(text, c);
        }
        return text;
    }
    if (ini.substr(0, 3) == "\xEF\xBB\xBF") ini.remove_prefix(3);
    return IsUtf8(ini) ? std::string(ini) : Cp949ToUtf8(ini);
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

constexpr std::string_view kSection = "[통신환경]";

}  // namespace

std::string DoctorOptionsLine(const DoctorResult& r) {
    std::string line;
    if (r.line) {
        line += "--baud " + std::to_string(r.line->baud) + " --parity " +
                ParityName(r.line->parity) + " ";
        if (r.line->stopBits == 2) line += "--stop-bits 2 ";
    }
    line += "--unit " + std::to_string(r.drives.empty() ? 1 : r.drives.front().unit);
    if (r.echo) line += " --echo";
    line += " --timeout " + std::to_string(r.timeoutMs);
    if (r.gapMs > 0) line += " --gap " + std::to_string(r.gapMs);
    line += " --block " + std::to_string(r.block);
    return line;
}

std::vector<ProfileKey> DoctorProfileKeys(const DoctorResult& r, std::string_view gateway) {
    std::vector<ProfileKey> keys;
    if (r.line) {
        keys.emplace_back("BAUD", std::to_string(r.line->baud));
        keys.emplace_back("PARITY", r.line->parity == LineParity::kEven  ? "E"
                                    : r.line->parity == LineParity::kOdd ? "O"
                                                                         : "N");
        keys.emplace_back("STOPBITS", std::to_string(r.line->stopBits));
    }
    keys.emplace_back("UNIT", std::to_string(r.drives.empty() ? 1 : r.drives.front().unit));
    keys.emplace_back("TIMEOUT", std::to_string(r.timeoutMs));
    keys.emplace_back("GAP", std::to_string(r.gapMs));
    keys.emplace_back("ECHO", r.echo ? "1" : "0");
    keys.emplace_back("BLOCK", std::to_string(r.block));
    keys.emplace_back("GATEWAY", std::string(gateway));
    return keys;
}

std::string SetProfileKeys(std::string_view ini, const std::vector<ProfileKey>& keys) {
    const std::string text = ProfileText(ini);
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    std::vector<bool> done(keys.size(), false);
    bool inSection = false;
    size_t sectionEnd = lines.size();  // where missing keys go: after the section's last key
    bool hasSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view t = Trim(lines[i]);
        if (!t.empty() && t.front() == '[') {
            inSection = t == kSection;
            hasSection = hasSection || inSection;
            continue;
        }
        if (!inSection) continue;
        const size_t eq = t.find('=');
        if (eq != std::string_view::npos) {
            for (size_t k = 0; k < keys.size(); ++k) {
                if (!SameKey(Trim(t.substr(0, eq)), keys[k].first)) continue;
                lines[i] = keys[k].first + "=" + keys[k].second;
                done[k] = true;
            }
        }
        if (!t.empty()) sectionEnd = i + 1;
    }
    std::vector<std::string> missing;
    for (size_t k = 0; k < keys.size(); ++k)
        if (!done[k]) missing.push_back(keys[k].first + "=" + keys[k].second);
    if (!hasSection) {
        lines.emplace_back(kSection);
        sectionEnd = lines.size();
    }
    lines.insert(lines.begin() + static_cast<long>(sectionEnd), missing.begin(), missing.end());
    // The text ended with a line end: the split left an empty last line that is no line.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();

    std::string out = "\xFF\xFE";
    for (const std::string& line : lines) {
        for (size_t i = 0; i < line.size();) {
            const std::optional<uint32_t> c = NextUtf8(line, i);
            AppendUtf16(out, c.value_or(0xFFFD));
            if (!c) ++i;
        }
        AppendUtf16(out, '\r');
        AppendUtf16(out, '\n');
    }
    return out;
}

int RunDoctor(const Options& o, CSession& session) {
    const words::Table& w = session.Words();
    DoctorSettings settings;
    settings.all = o.all;
    settings.probeTimeoutMs = o.timeoutMs;
    if (session.Kind() == PortKind::kSerial) settings.lines = SearchLines();
    if (session.Kind() == PortKind::kModbusTcp) settings.framing = Framing::kModbusTcp;
    if (!o.units.empty()) {
        settings.firstUnits = o.units;
    } else {
        for (int u = 1; u <= 247; ++u)
            (u <= kUsualUnitCount ? settings.firstUnits : settings.laterUnits)
                .push_back(static_cast<uint8_t>(u));
    }
    CDoctorPrinter printer(isatty(fileno(stderr)) != 0, o.all, w);
    const DoctorResult r = session.RunDoctor(std::move(settings), printer);
    if (r.portLost) {
        printer.Say("torvane-cli: " + words::Say(w, words::Text::kPortWentAway));
        return kExitFailed;
    }
    if (r.drives.empty()) {
        printer.Say(words::Say(w, words::Text::kDoctorNotFound));
        return kExitFailed;
    }
    if (r.answered > 0)
        printer.Say(words::Say(w, words::Text::kDoctorTimes,
                               {{"answered", std::to_string(r.answered)},
                                {"count", std::to_string(r.timed)},
                                {"average", Ms(r.averageUs)},
                                {"longest", Ms(r.longestUs)}}));
    else
        printer.Say(
            words::Say(w, words::Text::kDoctorTimesNone, {{"count", std::to_string(r.timed)}}));
    if (r.gapMs > 0)
        printer.Say(words::Say(w, words::Text::kDoctorTooSoon, {{"gap", std::to_string(r.gapMs)}}));
    if (r.blockTried > 1)
        printer.Say(words::Say(
            w, r.block > 1 ? words::Text::kDoctorBlockTaken : words::Text::kDoctorBlockRefused,
            {{"count", std::to_string(r.blockTried)}}));
    std::printf("%s\n", DoctorOptionsLine(r).c_str());
    std::fflush(stdout);
    if (!o.save) return kExitCompleted;

    CFileStore& files = session.Files();
    std::string ini;
    // A profile that is not there yet is started; one that cannot be read is not replaced.
    if (!files.ReadExclusive(o.profile, ini)) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::u8path(o.profile), ec)) {
            printer.Say("torvane-cli: " +
                        words::Say(w, words::Text::kDoctorSaveFailed,
                                   {{"file", o.profile}, {"os", files.LastError()}}));
            return kExitUsage;
        }
        ini.clear();
    }
    const std::string gateway = session.Kind() == PortKind::kSerial ? "" : o.port;
    if (!files.SaveReplacing(o.profile, SetProfileKeys(ini, DoctorProfileKeys(r, gateway)))) {
        printer.Say("torvane-cli: " + words::Say(w, words::Text::kDoctorSaveFailed,
                                                 {{"file", o.profile}, {"os", files.LastError()}}));
        return kExitUsage;
    }
    printer.Say(words::Say(w, words::Text::kDoctorSaved, {{"file", o.profile}}));
    return kExitCompleted;
}

}  // namespace torvane
