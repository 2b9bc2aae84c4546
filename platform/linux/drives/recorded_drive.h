#pragma once
// A drive as a catalog recorded it (TROVEX_CATALOG): its directories are
// the catalog's rows, read as snapshots; its files hold no bytes, and an
// archive on it is answered from its recorded walk (platform/catalog.h),
// never opened. The failed reads recorded at a directory are reported
// again when it is read, as they were when it was recorded.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/catalog/catalog_store.h"
#include "platform/linux/drives/drive_services.h"

extern const DriveServices RecordedServices;

// The catalog file open, shared by the drives it recorded.
struct RecordedCatalog {
  CatalogHandle File;
  std::string Path;  // as TROVEX_CATALOG names it
  int64_t Built = 0;
};

struct RecordedDrive {
  std::shared_ptr<RecordedCatalog> Catalog;
  CatalogDriveRow Row;
};

// The catalogs' drives put in the (empty) drive table, the one whose
// recorded host directory holds the working directory current at its DOS
// path, found through the host names the catalog recorded. files names one
// catalog, or several separated by ':' ("a.db:b.db"), whose drives are then
// mapped together. The refusal line when a catalog cannot be read, or a
// drive letter is recorded in two of them.
std::string StartRecordedDrives(const std::string& files, std::string_view workingDir);

// The catalogs the drive table was filled from, in the order TROVEX_CATALOG
// names them; none when its drives are the host's.
std::vector<const RecordedCatalog*> CatalogsOfDrives();

// Where what a path on a recorded drive ("/SUB/PACK.ZIP") named on the host
// when it was recorded: its host path (a directory's ends in '/'), or the
// host file of the disk image that held it. None for what the catalog does
// not hold.
struct RecordedHostPlace {
  std::string HostPath;
  std::string Image;
};
std::optional<RecordedHostPlace> RecordedHostPlaceOf(const DriveRecord& drive, const std::string& path);
// The DOS path of a host path that lay below a recorded drive's host
// directory, through the host names the catalog recorded; none when no
// recorded directory lists it.
std::optional<std::string> RecordedDosPathOf(std::string_view hostPath);
