// The Korean words, the program's own: every message as the dialog has always shown it, byte
// for byte. The command line's own texts have always been English and stay so here.
// Not for labels (catalogue/) or the user guide.
#include "words/words.h"

namespace torvane::words {

namespace {

using enum ReasonCode;

constexpr ReasonWords kReasonWords[] = {
    {kCompleted, "전송이 완료 되었습니다."},
    // The dialog shows nothing for it (EndMessage); a table of units would.
    {kCancelled, "전송이 취소되었습니다."},
    {kNoAnswer, "응답이 없습니다. 연결을 확인하세요!!"},
    {kDamagedAnswer, "응답 에러!!"},
    {kOutOfStep, "드라이브 응답이 응답 대기 시간보다 늦습니다. 응답 대기 시간을 늘리세요!!"},
    {kDriveException, "Func 에러!!"},
    {kPortLost, "COM 포트를 확인하여 주십시오!!"},
    {kSaveFailed, "파일을 저장할 수 없습니다!!"},
    {kBackupFailed, "백업 파일을 저장할 수 없습니다!!"},
    {kVerifyMismatches, "쓰기 후 확인에서 {count}개의 값이 다릅니다!!"},
    {kNoParameterLine, "파일에 파라미터 줄이 없습니다!!"},
    {kCheckLine, "파일의 {line}번째 줄을 확인하세요!!"},
    {kBackupIsOpenedFile, "백업 파일은 열린 파일과 달라야 합니다!!"},
    {kDataNumber, "num 에러!!"},
    {kDataNegative, "음수 에러!!"},
    {kFileBusy, "파일이 열려있는지 확인 하세요!!"},
    {kNotText, "텍스트 파일이 아닙니다. CSV 파라미터 파일을 여세요!!"},
    {kCrOnlyLineEnds, "줄 끝이 CR뿐인 파일입니다. CR LF로 저장하세요!!"},
};

using enum Text;

constexpr TextWords kTextWords[] = {
    {kCheckPort, "COM 포트를 확인하여 주십시오!!"},
    {kConnectButton, "CONNECT BUTTON PLEASE"},
    {kCheckError, "Check Error"},
    {kNoPass, "func 에러!!"},
    {kSaved, "saved: {file}"},
    {kFileEmpty, "{file} is empty"},
    {kNotFolder, "{path} is not a folder"},
    {kAskingUnit, "asking unit {unit} ({index} of {total})"},
    {kFoundUnit, "unit {unit}: {model}"},
    {kModelUnknown, "answers, model unknown"},
    {kPortWentAway, "the port went away"},
    {kUnitPrefix, "unit {unit}: "},
    {kUnitHeading, "unit {unit}:"},
    {kUnitTableHead, "unit\tmodel\trequests\tanswers\tretries\tdamaged\texit\toutcome"},
    {kOutcomeCompleted, "completed"},
    {kOutcomeFailed, "failed: {message}"},
    {kOutcomeDiffer, "{count} registers differ"},
    {kOutcomeMismatches, "verify found {count} registers that differ"},
    {kOutcomeNoAnswer, "no answer"},
    {kOutcomeEmptyFile, "empty file"},
    {kSummary,
     "{line} unit {unit}: {requests} requests, {answers} answers, {retries} retries, "
     "{damaged} damaged"},
    {kSummaryKinds, " ({kinds})"},
    {kSummaryBlocks, "; block reads refused, one register a request"},
    {kCompareCount, "{compared} registers compared, {count} differ"},
    {kExceptionLine, "ADDR:{register}: exception {code} ({name})"},
    {kExceptionUnknown, "unknown"},
    {kUsage, "{problem}\n(torvane-cli --help explains the options)"},
    {kUsageUnits, "--units takes units 1 to 247, e.g. 1-10,15"},
    {kUsageBackupDir, "--backup-dir goes with --units"},
    {kUsageBackupWithUnits, "with --units, use --backup-dir"},
    {kUsageBackupIsFile, "--backup may not name FILE itself"},
    {kUsageBackupDirIsFolder, "--backup-dir may not be the folder of the files"},
    {kUsageLanguage, "{option}에는 ko 또는 en만 쓸 수 있습니다: {name}"},
    {kWrittenOf, "레지스터 {total}개 중 {count}개를 썼습니다"},
    {kWrittenOfOne, "레지스터 {total}개 중 {count}개를 썼습니다"},
    {kWouldWriteOf, "레지스터 {total}개 중 {count}개를 쓰게 됩니다 (미리 보기: 보낸 값 없음)"},
    {kWouldWriteOfOne, "레지스터 {total}개 중 {count}개를 쓰게 됩니다 (미리 보기: 보낸 값 없음)"},
    {kSummaryBlockWrites, "; 블록 쓰기 안 됨: 하나씩 썼습니다"},
    {kUsageDryRun, "--dry-run은 --verify, --backup, --backup-dir, --units와 함께 쓸 수 없습니다"},
};

constexpr const char* kDamage[kAnswerKinds] = {"",     "CRC",       "unit", "function", "length",
                                               "echo", "line echo", "",     ""};

constexpr const char* kExceptions[] = {
    "",
    "illegal function",
    "illegal data address",
    "illegal data value",
    "server device failure",
    "acknowledge",
    "server device busy",
    "",
    "memory parity error",
    "",
    "gateway path unavailable",
    "gateway target device failed to respond",
};

}  // namespace

extern const Table kKoreanTable;
const Table kKoreanTable = {"ko", kReasonWords, "CRC 에러!!", kTextWords, kDamage, kExceptions};

}  // namespace torvane::words
