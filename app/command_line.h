#pragma once
// Reads the process arguments into the settings, MaskList and ArchiveMask,
// reconciles them, and shows the help screen or stops on a bad request.
void ParseCommandLine();
