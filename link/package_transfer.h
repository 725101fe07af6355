#pragma once
// Firmware packages: the check of a package's name, its version number, and the push of a
// package to one board (announce on the command service, stream on the board's transfer
// port, wait for the result on the command service).
//
// Package names read "<stem>-<code>.tar.gz". The code is 12 hex digits whose last two give
// its kind; kind 01 is the only one. It is derived from the base name "<stem>.tar.gz":
//
//   d = MD5(base name)                       (RFC 1321, the name's bytes as they stand)
//   code = d[0] d[1] d[2] d[3] (d[4] ^ d[5] ^ ... ^ d[15]) 01
//
// written as 12 lower-case hex digits. `rigvane-cli package-name FILE` applies the same rule
// to name a package.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/language.h"
#include "common/log_sink.h"
#include "common/version_number.h"
#include "link/package_mapping.h"
#include "link/stream_socket.h"

namespace devlink {

inline constexpr common::BiText kPackageNameRefused{
    "文件名校验未通过,请从官网下载正确的文件！",
    "The file name verification failed. Please download the correct file from the official website"};

struct PackageName {
    bool accepted = false;
    std::string baseName;  // "<stem>.tar.gz"
    std::string code;      // the 12 characters after the "-", as written
};

// The check code of a base name under the rule above.
std::string PackageCheckCode(std::string_view baseName);
// Checks a package path ("/" separates folders). The base name and code are filled whenever
// the path has the code's shape, accepted or not.
PackageName CheckPackageName(std::string_view path);
// The name a package with this base name must carry: "<stem>-<code>.tar.gz". A base name
// without ".tar.gz" has it added.
std::string CheckedPackageFileName(std::string_view baseName);

// The version of a package: of its base name without ".tar.gz"; nothing when unreadable.
std::optional<common::VersionParts> PackageVersion(const PackageName& name);

// The four 16-bit parts of the sending program's version (1.0.1.21 for Rigvane).
struct ProgramVersion {
    uint16_t parts[4] = {1, 0, 1, 21};
};
// "a.b.c.d" with four numbers of 0..65535; false for anything else.
bool ParseProgramVersion(std::string_view text, ProgramVersion& out);

// SVC_UPGRADE's 16 bytes: size high and low 32 bits, then third*65536+fourth and
// first*65536+second of the program version; every word little-endian.
std::string UpgradeRequestData(uint64_t packageSize, const ProgramVersion& version);

// What one push works with. Log lines go to `log` in `lang`; `progress`, when set, is told
// the bytes sent after every chunk (on the pushing thread).
struct PushParams {
    std::string ip;
    int runningNumber = 1;  // successes + failures + 1 of the campaign
    const PackageFile* package = nullptr;
    std::chrono::milliseconds connectTimeout{100};   // TIMEOUT
    std::chrono::milliseconds resultTimeout{30000};  // UPDATETIMEOUT
    uint16_t svcPort = kDefaultSvcPort;
    uint16_t transferPort = 2425;
    ProgramVersion version;
    common::LogSink* log = nullptr;
    common::Lang lang = common::Lang::Cn;
    std::function<void(uint64_t sent, uint64_t size)> progress;
};

enum class PushOutcome {
    Upgraded,      // the result status began with "200"
    NotConnected,  // command service unreachable
    RequestNotSent,
    VersionRefused,  // "221": no data was sent
    TransferNotConnected,
    MapFailed,
    SendFailed,
    UpgradeFailed,  // a full result with another status
    NoResult,       // no full result within the wait
};
const char* PushOutcomeName(PushOutcome outcome);

// The transfer connection's time-out: 1 s plus TIMEOUT mod 1000 ms.
std::chrono::milliseconds TransferConnectTimeout(std::chrono::milliseconds timeout);

// Pushes the package to one board on the caller's thread; no retry. Both connections are
// closed and the window unmapped on every path.
PushOutcome PushPackage(const PushParams& params);

}  // namespace devlink
