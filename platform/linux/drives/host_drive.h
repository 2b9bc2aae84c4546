#pragma once
// A drive that is a directory of the host: its directories read through
// the one directory reader, its files opened relative to the handle of
// their directory's snapshot.
#include "platform/linux/drives/drive_services.h"

extern const DriveServices HostDirectoryServices;
