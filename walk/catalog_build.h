#pragma once
// The walk that fills a catalog (tx-catalog build): every drive from its
// root, every directory the DOS view can enter, every archive the walk of
// tx would look into (programs included), each archive's walk whole.

// Records every drive into the catalog started (StartRecording in
// platform/catalog.h); what it passes through goes to the listing's
// progress slots.
void RecordDrives();
