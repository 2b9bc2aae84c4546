#pragma once
// Failures of reading that DOS showed through its critical-error handler
// and that "Fail" answered: a directory read, a status lookup or a read of
// an opened file that fails for another reason than the entry being gone
// or not allowed (EIO, ENOMEM, ...). What was read before the failure is
// used as usual; one line on the console names the directory or file and
// the error, the walk goes on, and a run that would end with exit code 0
// ends with the DOS number of the first such failure.

#include <cstdint>
#include <string_view>

// The console line for the failure of reading what dosPath names; the
// first failure's DOS number is kept for the exit code. Data an image held
// in a file places beyond its end (HeldImageCut) is damage, not a failure:
// its line is "Damaged image PATH", and the exit code stays.
void ReportReadFailure(std::string_view dosPath, int hostErrno);
// The DOS error number of the first failure reported; 0 when none was.
uint16_t FirstReadFailure();

// A directory the walk passes over without a failure of reading: one
// console line naming it and why ("Path too long C:\...\LEVEL31", "Access
// denied C:\PRIVATE"); never in the results, and the exit code stays.
enum class NotSearched : uint8_t { PathTooLong, AccessDenied, Replaced, DamagedImage };
void ReportNotSearched(NotSearched why, std::string_view dosPath);

// What a catalog's build records of the reports (platform/catalog.h): each
// failure of reading and each directory passed over, as it is reported.
struct ReportWitness {
  void (*ReadFailure)(std::string_view dosPath, int hostErrno);
  void (*NotSearched)(NotSearched why, std::string_view dosPath);
};
void WitnessReports(ReportWitness witness);
