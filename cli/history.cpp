// Versions of the units' files and their git commits. Not for reading drives (bus.cpp).
#include "cli/history.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "cli/diff.h"
#include "cli/report.h"
#include "core/file_diff.h"
#include "platform/file_store.h"
#include "platform/process.h"

namespace torvane {

namespace fs = std::filesystem;

namespace {

// "20261215-021500" or "20261215-021500-2": the stamp and its sequence number, or nothing.
std::optional<std::pair<std::string, int>> ParseStamp(const std::string& stem) {
    // ParseStamp needs at least 15 characters with '-' at index 8, as in "20261215-021500";
    // shorter names or another separator are not versions.
    if (stem.size() < 15 || stem[8] != '-') return std::nullopt;
    // The other 14 positions must be digits; the date and time fields are not checked for range.
    for (size_t i = 0; i < 15; ++i)
        if (i != 8 && (stem[i] < '0' || stem[i] > '9')) return std::nullopt;
    // A bare stamp counts as sequence 1, so it sorts before the same stamp with "-2".
    if (stem.size() == 15) return std::pair{stem, 1};
    // A stamp followed by anything but '-' and at least one more character is rejected, so
    // "20261215-021500-" is not a version.
    if (stem[15] != '-' || stem.size() == 16) return std::nullopt;
    int n = 0;
    for (size_t i = 16; i < stem.size(); ++i) {
        // Rejecting once n passes 100000 keeps the next multiply far from int overflow;
        // "20261215-021500-12" gives the pair ("20261215-021500", 12).
        if (stem[i] < '0' || stem[i] > '9' || n > 100000) return std::nullopt;
        n = n * 10 + (stem[i] - '0');
    }
    // The key is the 15-character stamp plus the number, so sorting puts "-10" after "-9" by
    // number, not as text.
    return std::pair{stem.substr(0, 15), n};
}

// Git runs one at a time: two buses committing at once would fight over the index's lock.
std::mutex& GitMutex() {
    // A function-local static is built once, thread-safely, and every Commit call shares it.
    static std::mutex mutex;
    return mutex;
}

bool IsRepository(const std::string& folder) {
    std::error_code ec;
    // An empty folder is never a repository; filesystem errors go to ec and count as "no
    // repository" instead of throwing.
    return !folder.empty() && fs::exists(fs::u8path(folder) / ".git", ec);
}

// git add, then a commit of just these paths (other changes in the work tree stay as they are).
bool Commit(const std::string& repository, const std::vector<std::string>& paths,
            const std::string& message, std::string& detail) {
    // "--" ends git's options, so a path starting with '-' is still taken as a path.
    std::vector<std::string> add = {"git", "-C", repository, "add", "--"};
    add.insert(add.end(), paths.begin(), paths.end());
    // Naming the paths after "--" commits only them, even if other files are staged.
    std::vector<std::string> commit = {"git", "-C", repository, "commit",
                                       "-q",  "-m", message,    "--"};
    commit.insert(commit.end(), paths.begin(), paths.end());
    // The lock covers both steps, so another bus cannot stage or commit between this add and this
    // commit.
    std::lock_guard lock(GitMutex());
    // The commit runs only if add exits 0; argv[3] is the subcommand ("add" or "commit") named in
    // the detail.
    for (const auto& argv : {add, commit}) {
        const int status = RunProgram(argv);
        if (status != 0) {
            detail = "git " + argv[3] +
                     (status < 0 ? ": not started" : ": exit status " + std::to_string(status));
            return false;
        }
    }
    return true;
}

}  // namespace

// "plant/line1/unit-007.csv" gives "plant/line1/history/unit-007"; stem drops only the last
// extension.
std::string HistoryFolderOf(const std::string& unitFile) {
    const fs::path file = fs::u8path(unitFile);
    return PathUtf8(file.parent_path() / "history" / file.stem());
}

// Each entry pairs its parsed stamp key with the version, so sorting uses the numeric sequence and
// not the file name.
std::vector<HistoryVersion> Versions(const std::string& folder) {
    std::vector<std::pair<std::pair<std::string, int>, HistoryVersion>> found;
    std::error_code ec;
    // A missing or unreadable folder sets ec and yields an empty range, so the result is empty
    // rather than an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::u8path(folder), ec)) {
        const fs::path& path = entry.path();
        if (path.extension() != ".csv" || !entry.is_regular_file(ec)) continue;
        const std::string stem = PathUtf8(path.stem());
        // Files whose names are not stamps, such as "notes.csv", are ignored.
        if (const auto key = ParseStamp(stem)) found.push_back({*key, {stem, PathUtf8(path)}});
    }
    // Fixed-width stamps make string order chronological; equal stamps are then ordered by
    // sequence number.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<HistoryVersion> versions;
    for (auto& f : found) versions.push_back(std::move(f.second));
    return versions;
}

std::string StampNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    // The 15-character result plus its terminator fits the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

KeptVersion KeepVersion(const std::string& folder, const std::string& bytes,
                        const std::string& stamp) {
    KeptVersion kept;
    // The new read is parsed from memory, so it can be compared before anything is written.
    const CParameterFile now(bytes, {});
    const std::vector<HistoryVersion> versions = Versions(folder);
    if (!versions.empty()) {
        const std::optional<CParameterFile> last =
            OpenToRead(versions.back().path, words::English(), true);
        if (last) {
            const FileDiff diff = DiffFiles(*last, now);
            kept.changed = static_cast<uint32_t>(diff.differences.size());
            // Same values as the newest version: nothing is written and kept, path and error stay
            // empty.
            if (kept.changed == 0) return kept;
        }
    } else {
        // For a first version, diffing against an empty file yields the new file's register count
        // as the number of changed registers.
        kept.changed = DiffFiles(CParameterFile({}, {}), now).registers;
    }
    std::error_code ec;
    // A failure here is ignored; it shows up as the save failing below.
    fs::create_directories(fs::u8path(folder), ec);
    // A second read in the same second gets "-2", "-3": no version replaces another.
    std::string name = stamp;
    // With 20261215-021500.csv and 20261215-021500-2.csv present, the loop settles on
    // 20261215-021500-3.
    for (int n = 2; fs::exists(fs::u8path(folder) / (name + ".csv"), ec); ++n)
        name = stamp + "-" + std::to_string(n);
    kept.path = PathUtf8(fs::u8path(folder) / (name + ".csv"));
    CFileStore store;
    // On failure the path is still set, so the message can name the file that could not be
    // written.
    if (!store.SaveReplacing(kept.path, bytes)) {
        kept.error = store.LastError();
        return kept;
    }
    kept.kept = true;
    return kept;
}

std::string HistoryFolder(const std::string& dir, uint8_t unit) {
    char name[16];
    // %03u pads to three digits: unit 7 gives "unit-007"; the largest uint8_t, 255, fits the
    // buffer.
    std::snprintf(name, sizeof name, "unit-%03u", unit);
    return PathUtf8(fs::u8path(dir) / "history" / name);
}

void RecordRead(const std::string& folder, const std::string& unitFile, const std::string& bytes,
                const std::string& repository, const std::string& name, const words::Table& w) {
    const KeptVersion kept = KeepVersion(folder, bytes, StampNow());
    // A failed save has kept false and error set, so the error is tested first.
    if (!kept.error.empty()) {
        std::fprintf(
            stderr, "torvane-cli: %s\n",
            words::Say(w, words::Text::kHistoryFailed, {{"file", kept.path}, {"os", kept.error}})
                .c_str());
        return;
    }
    // An unchanged read is silent.
    if (!kept.kept) return;
    std::fprintf(stderr, "%s\n",
                 words::Say(w, words::Text::kHistorySaved,
                            {{"file", kept.path}, {"count", std::to_string(kept.changed)}})
                     .c_str());
    if (!IsRepository(repository)) return;
    std::string detail;
    // Right after a save, a single version in the folder means this read was the first.
    const bool first = Versions(folder).size() == 1;
    const std::string count = std::to_string(kept.changed);
    // For example "line1/unit-003: 1 register changed" or "unit-003: first version kept (412
    // registers)".
    const std::string message =
        first ? name + ": first version kept (" + count + " registers)"
              : name + ": " + count + (kept.changed == 1 ? " register" : " registers") + " changed";
    // git runs in the repository: it is given whole paths. It refuses a path outside its
    // work tree, and a single read's file may lie anywhere.
    std::error_code ec;
    std::vector<std::string> paths = {PathUtf8(fs::weakly_canonical(fs::u8path(kept.path), ec))};
    const fs::path root = fs::weakly_canonical(fs::u8path(repository), ec);
    const fs::path file = fs::weakly_canonical(fs::u8path(unitFile), ec);
    // The unit file is inside the repository when every component of the root matches the start of
    // the file's path: root /plant and /plant/line1/unit-003.csv match, so the unit file is
    // committed too.
    const auto [end, ignored] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (end == root.end()) paths.push_back(PathUtf8(file));
    // A failed commit is only reported; the version file stays saved.
    if (!Commit(repository, paths, message, detail))
        std::fprintf(
            stderr, "torvane-cli: %s\n",
            words::Say(w, words::Text::kGitFailed, {{"dir", repository}, {"detail", detail}})
                .c_str());
}

int RunLog(const Options& o) {
    const words::Table& w = words::TableOf(o.language);
    const std::vector<HistoryVersion> versions = Versions(HistoryFolderOf(o.file));
    if (versions.empty()) {
        std::fprintf(stderr, "torvane-cli: %s\n",
                     words::Say(w, words::Text::kLogNone, {{"file", o.file}}).c_str());
        // A file without kept versions is a failure, not an empty list.
        return kExitFailed;
    }
    std::string out = o.json ? "{\"file\": " + JsonString(o.file) + ", \"versions\": ["
                             : words::Say(w, words::Text::kLogHead) + "\n";
    std::optional<CParameterFile> previous;
    for (size_t i = 0; i < versions.size(); ++i) {
        // An unreadable version shows "-" in text and null in JSON for both counts.
        std::optional<CParameterFile> file = OpenToRead(versions[i].path, w);
        std::string registers = "-", changed = "-";
        if (file) {
            // Diffing a file with itself finds no differences, but its registers field still
            // counts the file's registers.
            registers = std::to_string(DiffFiles(*file, *file).registers);
            if (previous) changed = std::to_string(DiffFiles(*previous, *file).differences.size());
        }
        if (o.json) {
            out += std::string(i > 0 ? ", " : "") +
                   "{\"version\": " + JsonString(versions[i].stamp) +
                   ", \"file\": " + JsonString(versions[i].path) +
                   ", \"registers\": " + (registers == "-" ? "null" : registers) +
                   ", \"changed\": " + (changed == "-" ? "null" : changed) + "}";
        } else {
            out += versions[i].stamp + "\t" + registers + "\t" + changed + "\n";
        }
        // previous takes the result even when the open failed, so the row after an unreadable
        // version also shows "-" for changed.
        previous = std::move(file);
    }
    if (o.json) out += "]}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitCompleted;
}

}  // namespace torvane
