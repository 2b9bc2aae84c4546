#pragma once
// The calls of SQLite the catalog makes, from the library loaded when a
// catalog is first opened. tx maps it only for a run that reads or writes
// a catalog: every other run starts as it did, without a library of a
// megabyte more to map (a run under a tight memory limit could not).

#include <sqlite3.h>

#include <string>

struct SqliteCalls {
  decltype(&sqlite3_open_v2) open_v2;
  decltype(&sqlite3_close) close;
  decltype(&sqlite3_errmsg) errmsg;
  decltype(&sqlite3_exec) exec;
  decltype(&sqlite3_busy_timeout) busy_timeout;
  decltype(&sqlite3_prepare_v2) prepare_v2;
  decltype(&sqlite3_prepare_v3) prepare_v3;
  decltype(&sqlite3_finalize) finalize;
  decltype(&sqlite3_reset) reset;
  decltype(&sqlite3_clear_bindings) clear_bindings;
  decltype(&sqlite3_step) step;
  decltype(&sqlite3_bind_text) bind_text;
  decltype(&sqlite3_bind_int64) bind_int64;
  decltype(&sqlite3_bind_null) bind_null;
  decltype(&sqlite3_column_text) column_text;
  decltype(&sqlite3_column_bytes) column_bytes;
  decltype(&sqlite3_column_int) column_int;
  decltype(&sqlite3_column_int64) column_int64;
  decltype(&sqlite3_column_type) column_type;
  decltype(&sqlite3_last_insert_rowid) last_insert_rowid;
  decltype(&sqlite3_db_readonly) db_readonly;
  decltype(&sqlite3_errcode) errcode;
};

// The calls, the library loaded at the first ask; nullptr, with why in
// error, when it cannot be (libsqlite3.so.0 not installed).
const SqliteCalls* LoadSqlite(std::string& error);
