/*
 * Opens the SQLite library at run time and resolves its functions by name into one static table,
 * which later calls get back at once; a failure is kept too, so its text is given again without
 * another try.
 */
#include "platform/linux/catalog/sqlite_calls.h"

#include <dlfcn.h>

namespace {

constexpr const char* Library = "libsqlite3.so.0";

template <typename Call>
bool Find(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(
      dlsym(library, name));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result
  return call != nullptr;
}

}  // namespace

const SqliteCalls* LoadSqlite(std::string& error) {
  static SqliteCalls calls{};
  static bool loaded = false;
  static std::string failure;
  if (loaded) return &calls;
  if (!failure.empty()) {
    error = failure;
    return nullptr;
  }
  // The handle stays open: the pointers in calls hold only while the library is mapped.
  void* library = dlopen(Library, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    // An empty failure would read as not yet tried, so the library's name stands in when dlerror
    // gives nothing.
    failure = why != nullptr ? why : Library;
    error = failure;
    return nullptr;
  }
  SqliteCalls& c = calls;
  // The chain stops at the first name not found; loaded then stays false, so a partly filled table
  // is never handed out.
  const bool found =
      Find(library, "sqlite3_open_v2", c.open_v2) && Find(library, "sqlite3_close", c.close) &&
      Find(library, "sqlite3_errmsg", c.errmsg) && Find(library, "sqlite3_exec", c.exec) &&
      Find(library, "sqlite3_busy_timeout", c.busy_timeout) && Find(library, "sqlite3_prepare_v2", c.prepare_v2) &&
      Find(library, "sqlite3_prepare_v3", c.prepare_v3) && Find(library, "sqlite3_finalize", c.finalize) &&
      Find(library, "sqlite3_reset", c.reset) && Find(library, "sqlite3_clear_bindings", c.clear_bindings) &&
      Find(library, "sqlite3_step", c.step) && Find(library, "sqlite3_bind_text", c.bind_text) &&
      Find(library, "sqlite3_bind_int64", c.bind_int64) && Find(library, "sqlite3_bind_null", c.bind_null) &&
      Find(library, "sqlite3_column_text", c.column_text) && Find(library, "sqlite3_column_bytes", c.column_bytes) &&
      Find(library, "sqlite3_column_int", c.column_int) && Find(library, "sqlite3_column_int64", c.column_int64) &&
      Find(library, "sqlite3_column_type", c.column_type) &&
      Find(library, "sqlite3_last_insert_rowid", c.last_insert_rowid) &&
      Find(library, "sqlite3_db_readonly", c.db_readonly) && Find(library, "sqlite3_errcode", c.errcode);
  if (!found) {
    failure = std::string(Library) + " lacks a call the catalog makes";
    error = failure;
    return nullptr;
  }
  loaded = true;
  return &calls;
}
