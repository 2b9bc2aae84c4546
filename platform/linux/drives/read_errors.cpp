/*
 * Turns failed reads and passed-over directories into a console line, or into a call of the
 * receiver when one is set. A failure goes to the witness first, then into the number for the exit
 * code, then through the set of reported paths. That number and that set last for the run.
 */
#include "platform/linux/drives/read_errors.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>

#include "platform/console.h"
#include "platform/read_failures.h"
#include "platform/linux/base/dos_errors.h"
#include "platform/linux/images/disk_image.h"

namespace {

uint16_t First = 0;
// Each directory or file is reported once, however often it is read.
std::unordered_set<std::string> Reported;
HostReportReceiver Receiver = nullptr;
ReportWitness Witness{};

}  // namespace

void ReportReadFailure(std::string_view dosPath, int hostErrno) {
  // Handled before the DOS number is worked out, so damage leaves First alone. Its path still
  // enters Reported, so a later failure there prints no line.
  if (hostErrno == HeldImageCut) {
    if (Reported.emplace(dosPath).second) ReportNotSearched(NotSearched::DamagedImage, dosPath);
    return;
  }
  const uint16_t error = DosErrorOf(hostErrno, IoDirection::Reading);
  // The witness and First come before the duplicate check: a path failing twice is witnessed twice
  // but printed once.
  if (Witness.ReadFailure != nullptr) Witness.ReadFailure(dosPath, hostErrno);
  if (First == 0) First = error;
  if (!Reported.emplace(dosPath).second) return;
  if (Receiver != nullptr) {
    Receiver("read error", dosPath, error, std::strerror(hostErrno));
    return;
  }
  CarriageReturn(ScreenChannel);
  Write(ScreenChannel, "Error ");
  WriteNumber(ScreenChannel, error);
  Write(ScreenChannel, " reading ");
  Write(ScreenChannel, dosPath);
  Write(ScreenChannel, " (");
  Write(ScreenChannel, std::strerror(hostErrno));
  Write(ScreenChannel, ")");
  ClearToEndOfLine();
  EndLine(ScreenChannel);
}

uint16_t FirstReadFailure() { return First; }

void ReportNotSearched(NotSearched why, std::string_view dosPath) {
  // Indexed by the enumerator's value, so the order must match NotSearched: AccessDenied is 1 and
  // picks the second text.
  static constexpr std::string_view Reasons[] = {"Path too long", "Access denied", "Replaced during the search",
                                                 "Damaged image"};
  const std::string_view reason = Reasons[static_cast<size_t>(why)];
  if (Witness.NotSearched != nullptr) Witness.NotSearched(why, dosPath);
  if (Receiver != nullptr) {
    Receiver("not searched", dosPath, 0, reason);
    return;
  }
  CarriageReturn(ScreenChannel);
  Write(ScreenChannel, reason);
  Write(ScreenChannel, " ");
  Write(ScreenChannel, dosPath);
  ClearToEndOfLine();
  EndLine(ScreenChannel);
}

void ReceiveHostReports(HostReportReceiver receiver) { Receiver = receiver; }

void WitnessReports(ReportWitness witness) { Witness = witness; }
