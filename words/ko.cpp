// The Korean words, the program's own: every message as the dialog has always shown it, byte
// for byte. The command line's own texts have always been English and stay so here, but for
// those a technician acts on (a port that will not open, a file of another model, a scan).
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
    // The program's own word first, then where the field is: the line and its register.
    {kDataNumber, "num 에러!!\n파일의 {line}번째 줄(ADDR:{register})의 값을 확인하세요!!"},
    {kDataNegative, "음수 에러!!\n파일의 {line}번째 줄(ADDR:{register})의 값을 확인하세요!!"},
    {kFileBusy, "파일이 열려있는지 확인 하세요!!"},
    {kNotText, "텍스트 파일이 아닙니다. CSV 파라미터 파일을 여세요!!"},
    {kCrOnlyLineEnds, "줄 끝이 CR뿐인 파일입니다. CR LF로 저장하세요!!"},
};

using enum Text;

// Say returns the first entry whose Text matches, so a second entry for the same Text would never
// be shown, and a Text with no entry gives an empty string. In the forms "{count|one|other}",
// `one` is chosen only when the field is exactly "1": kOutcomeDiffer with count "1" gives "1
// register differs", and with "3" gives "3 registers differ". kPortDialout and kGatewayNoAnswer
// begin with a space because they are added to the end of another message. Say(table, Reason) adds
// kGatewayNoAnswer after a gateway's no-answer.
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
    {kOutcomeDiffer, "{count} {count|register differs|registers differ}"},
    {kOutcomeMismatches,
     "verify found {count} {count|register that differs|registers that differ}"},
    {kOutcomeNoAnswer, "no answer"},
    {kOutcomeEmptyFile, "empty file"},
    {kSummary,
     "{line} unit {unit}: {requests} {requests|request|requests}, {answers} "
     "{answers|answer|answers}, {retries} {retries|retry|retries}, {damaged} damaged"},
    {kSummaryKinds, " ({kinds})"},
    {kSummaryBlocks, "; block reads refused, one register a request"},
    {kCompareCount,
     "{compared} {compared|register|registers} compared, {count} {count|differs|differ}"},
    {kExceptionLine, "ADDR:{register}: exception {code} ({name})"},
    {kExceptionUnknown, "unknown"},
    {kUsage, "{problem}\n(torvane-cli --help explains the options)"},
    {kUsageUnits, "--units takes units 1 to 247, e.g. 1-10,15"},
    {kUsageBackupDir, "--backup-dir goes with --units"},
    {kUsageBackupWithUnits, "with --units, use --backup-dir"},
    {kUsageBackupIsFile, "--backup may not name FILE itself"},
    {kUsageBackupDirIsFolder, "--backup-dir may not be the folder of the files"},
    {kUsageLanguage, "{option}에는 ko 또는 en만 쓸 수 있습니다: {name}"},
    // The command line's texts that a technician acts on, in the program's language.
    {kModelHint,
     "파일은 {file} 모델의 파일인데 드라이브는 {drive}입니다. 드라이브에 맞는 파일을 여세요!!"},
    {kScanFound, "국번 {unit} 응답 ({total}개 중 {index}번째)"},
    {kScanCount, "국번 {asked}개 중 {found}개가 응답했습니다."},
    {kPortOpen, "{port} 포트를 열 수 없습니다: {os}"},
    {kPortInUse, "{port} 포트를 다른 프로그램이 쓰고 있습니다. 그 프로그램을 닫으세요!!"},
    {kPortDialout, " (시리얼 포트를 쓰려면 사용자가 'dialout' 그룹에 있어야 합니다)"},
    {kGatewayOpen, "{port} 게이트웨이에 연결할 수 없습니다: {os}"},
    {kDoctorTrying, "[{step}/{steps}] {line}, 국번 {first}-{last} 확인 중"},
    {kDoctorTryingGateway, "[{step}/{steps}] 게이트웨이, 국번 {first}-{last} 확인 중"},
    {kDoctorEcho, "어댑터가 보낸 요청을 그대로 되돌려 줍니다 (에코)"},
    {kDoctorFound, "드라이브를 찾았습니다: 국번 {unit} ({model}), {line}"},
    {kDoctorFoundGateway, "드라이브를 찾았습니다: 국번 {unit} ({model})"},
    {kDoctorTimes,
     "응답 시간: {count}회 중 {answered}회 응답, 평균 {average} ms, 최대 {longest} ms"},
    {kDoctorTimesNone, "응답 시간: {count}회 요청에 응답이 없습니다"},
    {kDoctorTooSoon, "요청 직후에 응답이 옵니다: 요청 간격 {gap} ms를 권합니다"},
    {kDoctorBlockTaken, "블록 읽기 됨: 한 번에 {count}개"},
    {kDoctorBlockRefused, "블록 읽기 안 됨 ({count}개): 하나씩 읽습니다"},
    {kDoctorNotFound, "드라이브를 찾지 못했습니다. 배선과 드라이브 전원, 포트를 확인하세요!!"},
    {kDoctorSaved, "설정을 저장했습니다: {file}"},
    {kDoctorSaveFailed, "설정을 저장하지 못했습니다: {file}: {os}"},
    {kUsageProfileNoSave, "--profile은 --save와 함께 씁니다"},
    {kGatewayNoAnswer, " (게이트웨이 예외 {code}: {name})"},
    {kUsageUnit, "--unit은 직렬 포트와 rtu+tcp://에서 1~247, tcp://에서 0~255입니다"},
    {kUsageWriteUnit0,
     "unit 0에는 쓰지 않습니다: 게이트웨이가 브로드캐스트로 넘기면 모든 드라이브에 써집니다"},
    {kUsageSerialOption, "{option}은(는) 직렬 포트의 옵션입니다. {port}는 게이트웨이입니다"},
    {kTraceCannotOpen, "추적 파일을 열 수 없습니다: {file}: {os}"},
    {kWrittenOf, "레지스터 {total}개 중 {count}개를 썼습니다"},
    {kWrittenOfOne, "레지스터 {total}개 중 {count}개를 썼습니다"},
    {kWouldWriteOf, "레지스터 {total}개 중 {count}개를 쓰게 됩니다 (미리 보기: 보낸 값 없음)"},
    {kWouldWriteOfOne, "레지스터 {total}개 중 {count}개를 쓰게 됩니다 (미리 보기: 보낸 값 없음)"},
    {kSummaryBlockWrites, "; 블록 쓰기 안 됨: 하나씩 썼습니다"},
    {kUsageDryRun, "--dry-run은 --verify, --backup, --backup-dir, --units와 함께 쓸 수 없습니다"},
    // The offline diff, the history, the fleet and the report.
    {kDiffAbsent, "(없음)"},
    {kDiffCount,
     "레지스터 {registers}개 비교, {count}개 다름 (앞 파일에만 {older}개, 뒤 파일에만 {newer}개)"},
    {kLogHead, "버전\t레지스터\t바뀐 레지스터"},
    {kLogNone, "{file}의 이전 버전이 없습니다."},
    {kHistorySaved, "이력 저장: {file} (바뀐 레지스터 {count}개)"},
    {kHistoryFailed, "이력을 저장하지 못했습니다: {file}: {os}"},
    {kGitFailed, "{dir}의 git 커밋 실패: {detail}"},
    {kFleetUnreadable, "플릿 파일을 열 수 없습니다: {file}: {os}"},
    {kFleetLine, "{file} {line}번째 줄: {problem}"},
    {kFleetUnknownKey, "알 수 없는 설정 {key}"},
    {kFleetBadValue, "{key}에 쓸 수 없는 값: {value}"},
    {kFleetOutside, "[bus 이름] 또는 [golden 모델] 앞에 설정이 있습니다"},
    {kFleetBadSection, "알 수 없는 구역 [{section}]"},
    {kFleetDuplicate, "버스 {bus}가 두 번 나옵니다"},
    {kFleetNoPort, "버스 {bus}에 port가 없습니다"},
    {kFleetNoUnits, "버스 {bus}에 units가 없습니다"},
    {kFleetNoBus, "버스가 하나도 없습니다"},
    {kFleetTableHead, "버스\t유닛\t모델\t요청\t응답\t재시도\t손상\t종료\t결과"},
    {kOutcomeStopped, "중지됨"},
    {kOutcomeDrift, "기준 파일과 {count}개 다름"},
    {kReportTitle, "파라미터 보고서"},
    {kReportUnit, "유닛"},
    {kReportModel, "모델"},
    {kReportLastRead, "마지막 읽기"},
    {kReportChanged, "지난 버전 이후 바뀜"},
    {kReportDrift, "기준 파일과 다름"},
    {kReportRegisters, "다른 레지스터"},
    {kReportChart, "유닛별 바뀐 레지스터"},
    {kReportNoGolden, "기준 파일 없음"},
    {kReportNoEarlier, "이전 버전 없음"},
    {kReportSaved, "보고서 저장: {file} (유닛 {units}개)"},
    {kReportNoUnits, "{dir}에 unit-NNN.csv 파일이 없습니다"},
    {kReportDetailHead, "주소\t이름\t지난 버전\t현재\t기준"},
    {kReportMade, "작성: {time}"},
    {kUsageHistoryDir, "한 대 읽기의 --history에는 폴더를 주어야 합니다 (--history DIR)"},
};

// DamageName indexes this array by the numeric value of an AnswerKind, and the array's size comes
// from kAnswerKinds. An "" entry gives that kind no name, and any index past the end also gives
// "". The names are the same Latin words in this table as the {damage} field shows.
constexpr const char* kDamage[kAnswerKinds] = {"",     "CRC",       "unit", "function", "length",
                                               "echo", "line echo", "",     ""};

// ExceptionName uses the exception code itself as the index. Code 1 gives "illegal function" and
// code 0x0B gives "gateway target device failed to respond". Codes 0, 7 and 9 hit "" entries, and
// any code of 12 or more is past the end; both cases give an empty name.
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

// A const object at namespace scope has internal linkage by default. Declaring it extern first
// gives the definition below external linkage, so words.cpp can reach it by name.
extern const Table kKoreanTable;
// The fields are in Table's order. "ko" is the name that LanguageNamed compares, and the CRC text
// stands in for kDamagedAnswer's entry when the damage was a CRC. Each array becomes a span that
// carries its own length.
const Table kKoreanTable = {"ko", kReasonWords, "CRC 에러!!", kTextWords, kDamage, kExceptions};

}  // namespace torvane::words
