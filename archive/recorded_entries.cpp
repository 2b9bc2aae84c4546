/*
 * Turns an archive entry into the flat record a catalog keeps, and a record back into an entry.
 * The two functions mirror each other field by field, so a field added to one has to be added to
 * the other or it is lost on the way.
 */
#include "archive/recorded_entries.h"

RecordedEntry RecordOf(const ArchiveEntry& entry) {
  RecordedEntry recorded;
  recorded.Name = entry.Name.view();
  recorded.Method = entry.Method.view();
  recorded.Time = entry.Time;
  if (entry.UnixTime) recorded.UnixTime = entry.UnixSeconds;
  recorded.Unpacked = entry.Unpacked;
  recorded.Packed = entry.Packed;
  // The ors give an int, hence the cast; each flag needs its own bit within the byte, as
  // LoadRecorded tests them one by one.
  recorded.Flags = static_cast<uint8_t>((entry.Utf8Name ? Utf8NameFlag : 0) |
                                        (entry.OemInResults ? OemInResultsFlag : 0) | (entry.Stored ? StoredFlag : 0) |
                                        (entry.Encrypted ? EncryptedFlag : 0) | (entry.Split ? SplitFlag : 0));
  recorded.Crc = entry.Crc;
  recorded.CrcBits = entry.CrcBits;
  recorded.DataAt = entry.DataAt;
  recorded.DataSize = entry.DataSize;
  recorded.Packing = static_cast<uint8_t>(entry.Packing);
  return recorded;
}

void LoadRecorded(const RecordedEntry& recorded, ArchiveEntry& entry) {
  // Must come first: with no Unix time recorded, nothing below touches that field of a reused
  // entry.
  ResetEntry(entry);
  entry.Name.assign(recorded.Name);
  entry.Method.assign(recorded.Method);
  entry.Time = recorded.Time;
  if (recorded.UnixTime) SetUnixTime(entry, *recorded.UnixTime);
  entry.Unpacked = recorded.Unpacked;
  entry.Packed = recorded.Packed;
  entry.Utf8Name = (recorded.Flags & Utf8NameFlag) != 0;
  entry.OemInResults = (recorded.Flags & OemInResultsFlag) != 0;
  entry.Stored = (recorded.Flags & StoredFlag) != 0;
  entry.Encrypted = (recorded.Flags & EncryptedFlag) != 0;
  entry.Split = (recorded.Flags & SplitFlag) != 0;
  SetCrc(entry, recorded.Crc, recorded.CrcBits);
  entry.DataAt = recorded.DataAt;
  entry.DataSize = recorded.DataSize;
  entry.Packing = static_cast<PackMethod>(recorded.Packing);
}
