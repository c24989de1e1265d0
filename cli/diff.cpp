// The offline diff of two parameter files. Not for a drive's compare (report.cpp).
#include "cli/diff.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "cli/report.h"
#include "platform/text.h"

namespace torvane {

namespace {

// Reads with a plain stream, which shares the file; it saves nothing.
class CSharedReader : public IFileStore {
  public:
    bool ReadExclusive(const std::string& utf8Path, std::string& bytes) override {
        std::ifstream in(std::filesystem::u8path(utf8Path), std::ios::binary);
        if (!in) {
            m_error = std::strerror(errno);
            return false;
        }
        std::ostringstream text;
        text << in.rdbuf();
        bytes = std::move(text).str();
        return true;
    }
    bool SaveReplacing(const std::string&, std::string_view) override { return false; }
    std::string LastError() const override { return m_error; }

  private:
    std::string m_error;
};

}  // namespace

std::optional<CParameterFile> OpenToRead(const std::string& path, const words::Table& w,
                                         bool quiet) {
    CSharedReader files;
    OpenResult opened = OpenParameterFile(files, path);
    if (!opened.file && !quiet) {
        std::string said = words::Say(w, opened.reason);
        if (!opened.reason.osReason.empty()) said += " (" + opened.reason.osReason + ")";
        std::fprintf(stderr, "torvane-cli: %s: %s\n", path.c_str(), said.c_str());
        return std::nullopt;
    }
    return std::move(opened.file);
}

std::string DiffText(const FileDiff& diff, const words::Table& w) {
    const std::string absent = words::Say(w, words::Text::kDiffAbsent);
    std::string out;
    for (const FileDifference& d : diff.differences) {
        out += "ADDR:" + Hex4(d.address) + "\t" + LabelText(d.label) + "\t" +
               (d.older ? Cp949ToUtf8(*d.older) : absent) + "\t" +
               (d.newer ? Cp949ToUtf8(*d.newer) : absent) + "\n";
    }
    return out +
           words::Say(w, words::Text::kDiffCount,
                      {{"registers", std::to_string(diff.registers)},
                       {"count", std::to_string(diff.differences.size())},
                       {"older", std::to_string(diff.OnlyInOlder())},
                       {"newer", std::to_string(diff.OnlyInNewer())}}) +
           "\n";
}

std::string DiffJson(const std::string& a, const std::string& b, const FileDiff& diff) {
    const auto value = [](const std::optional<std::string>& v) {
        return v ? JsonString(Cp949ToUtf8(*v)) : std::string("null");
    };
    std::string out = "{\"a\": " + JsonString(a) + ", \"b\": " + JsonString(b) +
                      ", \"registers\": " + std::to_string(diff.registers) + ", \"differences\": [";
    for (size_t i = 0; i < diff.differences.size(); ++i) {
        const FileDifference& d = diff.differences[i];
        if (i > 0) out += ", ";
        out += "{\"addr\": \"" + Hex4(d.address) +
               "\", \"label\": " + JsonString(LabelText(d.label)) + ", \"a\": " + value(d.older) +
               ", \"b\": " + value(d.newer) + "}";
    }
    return out + "]}\n";
}

int RunDiff(const Options& o) {
    const words::Table& w = words::TableOf(o.language);
    const std::optional<CParameterFile> a = OpenToRead(o.file, w);
    const std::optional<CParameterFile> b = a ? OpenToRead(o.other, w) : std::nullopt;
    if (!a || !b) return kExitUsage;
    const FileDiff diff = DiffFiles(*a, *b);
    const std::string out = o.json ? DiffJson(o.file, o.other, diff) : DiffText(diff, w);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return diff.differences.empty() ? kExitCompleted : kExitDifferences;
}

}  // namespace torvane
