#pragma once
// Where the host's reports of what the walk could not read go (see the
// host's read_errors): a console line naming the directory or file and why,
// unless a listing for programs takes them as records of its own.

#include <cstdint>
#include <string_view>

// type: "read error" (dosError the DOS number, message the host's words)
// or "not searched" (a directory passed over, dosError 0, message why).
using HostReportReceiver = void (*)(std::string_view type, std::string_view dosPath, uint16_t dosError,
                                    std::string_view message);
// From here on each report goes to receiver instead of the console.
void ReceiveHostReports(HostReportReceiver receiver);
