#pragma once
// The choice of the run's listing.

// Fills Listing (archive/listing_sink.h) with the layout the settings ask
// for. Once the command line is read, before the walk; again only where the
// settings change (tests, fuzz targets).
void ChooseListing();
