#include "platform/linux/drives/read_errors.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>

#include "platform/console.h"
#include "platform/linux/base/dos_errors.h"

namespace {

uint16_t First = 0;
// Each directory or file is reported once, however often it is read.
std::unordered_set<std::string> Reported;

}  // namespace

void ReportReadFailure(std::string_view dosPath, int hostErrno) {
  const uint16_t error = DosErrorOf(hostErrno, IoDirection::Reading);
  if (First == 0) First = error;
  if (!Reported.emplace(dosPath).second) return;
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
  static constexpr std::string_view Reasons[] = {"Path too long ", "Access denied ", "Replaced during the search "};
  CarriageReturn(ScreenChannel);
  Write(ScreenChannel, Reasons[static_cast<size_t>(why)]);
  Write(ScreenChannel, dosPath);
  ClearToEndOfLine();
  EndLine(ScreenChannel);
}
