// torvane-cli: connect the port (or a gateway), OPEN the file, then READ, WRITE or compare,
// exactly as the dialog does, with the same pass; the same for several units into a folder;
// a scan of a bus; and a list of the serial ports. Exit status: 0 completed, 1 stopped or
// failed, 2 usage, file or port error, 3 compare found differences, 4 verify found mismatches.
// Not for anything the pass does not do.
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "cli/bus.h"
#include "cli/doctor.h"
#include "cli/diff.h"
#include "cli/fleet.h"
#include "cli/history.h"
#include "cli/html_report.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/session.h"
#include "core/parameter_file.h"
#include "platform/text.h"
#include "serial/ports.h"

using namespace torvane;

namespace {

void Print(FILE* to, const std::string& text) { std::fwrite(text.data(), 1, text.size(), to); }

// compare --json prints one document whatever the end: read and write take --json only for
// the units' table.
bool JsonCompare(const Options& o) { return o.json && o.command == Command::kCompare; }

// {"file": PATH, "reason": ...}: the document of a compare that compared nothing.
std::string JsonDocument(const std::string& file, const std::string& reason) {
    return "{\"file\": " + JsonString(file) + ", " + reason + "}\n";
}

int ListPorts() {
    for (const PortInfo& port : ListSerialPorts())
        std::printf("%s\t%s\n", port.name.c_str(), port.description.c_str());
    return kExitCompleted;
}

// What goes to stdout, and the exit status, once the pass has ended.
int Report(const Options& o, const PassResult& result, const words::Table& w) {
    const bool completed = result.end == PassEnd::kCompleted;
    switch (o.command) {
        case Command::kRead:
            if (!completed) return kExitFailed;
            if (o.history) {
                const uint8_t unit = static_cast<uint8_t>(o.unit);
                char name[16];
                std::snprintf(name, sizeof name, "unit-%03u", unit);
                RecordRead(HistoryFolder(o.historyDir, unit), TransferLogFileName(o.file),
                           result.driveValues, o.historyDir, name, w);
            }
            std::printf("%s\n",
                        words::Say(w, words::Text::kSaved, {{"file", TransferLogFileName(o.file)}})
                            .c_str());
            return kExitCompleted;
        case Command::kWrite:
            if (o.dryRun) {
                if (completed) Print(stdout, WritePlanText(result, true, w));
                return completed ? kExitCompleted : kExitFailed;
            }
            if (!result.rangeReport.empty()) Print(stdout, Cp949ToUtf8(result.rangeReport));
            // How much of the file went out, once the write began.
            if (o.changedOnly && result.registersInFile > 0)
                Print(stdout, WritePlanText(result, false, w));
            if (!result.mismatches.empty()) {
                Print(stdout, result.verifyReport);
                return kExitMismatches;
            }
            return completed ? kExitCompleted : kExitFailed;
        case Command::kCompare:
            if (!completed) {
                // A script reading the document learns why there is no comparison.
                if (o.json) Print(stdout, JsonDocument(o.file, ReasonJson(result.reason)));
                return kExitFailed;
            }
            Print(stdout, o.json ? CompareJson(o.file, result.compared, result.differences,
                                               ReasonJson(result.reason))
                                 : CompareText(result.compared, result.differences, w));
            return result.differences.empty() ? kExitCompleted : kExitDifferences;
        default:
            break;
    }
    return kExitFailed;
}

int RunPass(const Options& o, CSession& session) {
    const words::Table& w = session.Words();
    OpenResult opened = OpenParameterFile(session.Files(), o.file);
    if (!opened.file) {
        session.View().ShowMessage(words::Say(w, opened.reason));
        const std::string& os = opened.reason.osReason;
        if (!os.empty()) std::fprintf(stderr, "torvane-cli: %s: %s\n", o.file.c_str(), os.c_str());
        if (JsonCompare(o)) Print(stdout, JsonDocument(o.file, ReasonJson(opened.reason)));
        return kExitUsage;
    }
    if (opened.file->Bytes().empty()) {
        std::fprintf(stderr, "torvane-cli: %s\n",
                     words::Say(w, words::Text::kFileEmpty, {{"file", o.file}}).c_str());
        if (JsonCompare(o)) Print(stdout, JsonDocument(o.file, "\"reason\": \"empty-file\""));
        return kExitUsage;
    }
    const PassResult result = session.RunPass(*opened.file, KindOf(o.command),
                                              PassOptionsOf(o, static_cast<uint8_t>(o.unit)));
    if (const auto hint = session.ModelHint(*opened.file, result, static_cast<uint8_t>(o.unit)))
        session.View().ShowMessage(*hint);
    std::fprintf(stderr, "%s\n",
                 SummaryLine(session.LinkName(), static_cast<uint8_t>(o.unit), result.counts,
                             result.blocksRefused, w, result.blockWritesRefused)
                     .c_str());
    return Report(o, result, w);
}

// The scan's lines on stdout, and its progress on stderr: on a terminal a line redrawn for
// each unit asked; elsewhere (a log, a pipe) a line for each unit found as it is found, so
// that a long scan is seen to be going; and the count at the end either way.
class CScanPrinter : public IScanEvents {
  public:
    CScanPrinter(bool terminal, const words::Table& w) : m_terminal(terminal), m_words(w) {}
    void UnitAsked(uint8_t unit, size_t index, size_t total) override {
        m_index = index;
        m_total = total;
        if (!m_terminal) return;
        char padded[8];
        std::snprintf(padded, sizeof padded, "%3u", unit);
        std::fprintf(stderr, "\r%s",
                     words::Say(m_words, words::Text::kAskingUnit,
                                {{"unit", padded},
                                 {"index", std::to_string(index + 1)},
                                 {"total", std::to_string(total)}})
                         .c_str());
    }
    void UnitFound(const ScanFind& find) override {
        Clear();
        ++m_found;
        const std::string model = find.model ? std::string(FactsOf(*find.model).label)
                                             : words::Say(m_words, words::Text::kModelUnknown);
        std::printf("%s\n", words::Say(m_words, words::Text::kFoundUnit,
                                       {{"unit", std::to_string(find.unit)}, {"model", model}})
                                .c_str());
        std::fflush(stdout);
        if (!m_terminal) {
            std::fprintf(stderr, "%s\n",
                         words::Say(m_words, words::Text::kScanFound,
                                    {{"unit", std::to_string(find.unit)},
                                     {"index", std::to_string(m_index + 1)},
                                     {"total", std::to_string(m_total)}})
                             .c_str());
            std::fflush(stderr);
        }
    }
    void ScanEnded(bool portLost) override {
        Clear();
        if (portLost)
            std::fprintf(stderr, "torvane-cli: %s\n",
                         words::Say(m_words, words::Text::kPortWentAway).c_str());
        std::fprintf(stderr, "%s\n",
                     words::Say(m_words, words::Text::kScanCount,
                                {{"asked", std::to_string(portLost ? m_index + 1 : m_total)},
                                 {"found", std::to_string(m_found)}})
                         .c_str());
    }

  private:
    void Clear() {
        if (m_terminal) std::fprintf(stderr, "\r%40s\r", "");
    }
    bool m_terminal;
    const words::Table& m_words;
    size_t m_index = 0, m_total = 0;  // the unit asked last, and how many are to be
    size_t m_found = 0;
};

int RunScan(const Options& o, CSession& session) {
    CScanPrinter printer(isatty(fileno(stderr)) != 0, session.Words());
    const std::vector<ScanFind> found = session.RunScan(o.units, printer);
    return found.empty() ? kExitFailed : kExitCompleted;
}

// Where doctor --save writes unless told: the profile torvane.exe reads, beside it (and so
// beside torvane-cli.exe); elsewhere, where no torvane.exe runs, the current folder.
std::string DefaultProfile() {
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n == MAX_PATH) return "torvane.ini";
    std::wstring folder(path, n);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    folder += L"torvane.ini";
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
#else
    return "torvane.ini";
#endif
}

// The commands that run no pass of their own on the command line's port.
std::optional<int> RunFileCommand(const Options& o) {
    switch (o.command) {
        case Command::kDiff:
            return RunDiff(o);
        case Command::kLog:
            return RunLog(o);
        case Command::kFleet:
            return RunFleet(o);
        case Command::kReport:
            return RunReport(o);
        default:
            return std::nullopt;
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
    Options options;
    if (const std::optional<int> exit = ParseArgs(argc, argv, options)) return *exit;
    if (options.command == Command::kListPorts) return ListPorts();
    if (const std::optional<int> exit = RunFileCommand(options)) return *exit;
    CSession session(options);
    if (!session.Open()) return kExitUsage;
    if (options.command == Command::kScan) return RunScan(options, session);
    if (options.command == Command::kDoctor) {
        if (options.profile.empty()) options.profile = DefaultProfile();
        return RunDoctor(options, session);
    }
    if (!options.units.empty()) return RunBus(options, session);
    return RunPass(options, session);
}
