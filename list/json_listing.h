#pragma once
// The listing of tx --json: JSON Lines for programs.

#include "archive/listing_sink.h"

// The slots of the JSON listing; from its choice on, the host's reports of
// failed reads are records too.
ListingSink JsonListing();
