#pragma once
// The DOS layouts' slot for the end of the run (see archive/listing_sink.h).

// The final summary from RunTotals, on the ResultChannel.
void WriteSummary();
