// Which archive entries are containers to search as well: the kind their
// extension names, read from the name's last characters only.

#include <gtest/gtest.h>

#include <string_view>

#include "archive/nested_containers.h"
#include "run/run_data.h"

namespace {

TEST(NestedContainers, AnEntryIsAContainerByTheExtensionOfItsLastComponent) {
  struct Case {
    std::string_view name;
    std::string_view type;  // empty: not a container
  };
  const Case cases[] = {
      {"INNER.ZIP", "ZIP"},
      {"inner.zip", "ZIP"},
      {"Sub\\Deep.Lzh", "LZH"},
      {"A.B.ARJ", "ARJ"},
      {".ZIP", "ZIP"},
      {"X.A01", "A01"},
      {"ZIP", ""},
      {"X.", ""},
      {"X.ZIPX", ""},
      {"X.ZI", ""},
      {"DIR.ZIP\\README", ""},
      {"DIR.ZIP\\A.TXT", ""},
      {"A.ZIP\\B", ""},
      {"\\.ZIP", "ZIP"},
      {"", ""},
      {".", ""},
      {"ARCHIVE.ZIP.TXT", ""},
      {"X.Z\\IP", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ContainerType(c.name).view(), c.type) << c.name;
}

TEST(NestedContainers, AProgramIsAContainerOnlyWhereProgramsAreSearched) {
  const uint8_t kept = Settings.HandleExe;
  Settings.HandleExe = 0;
  EXPECT_EQ(ContainerType("SETUP.EXE").view(), "");
  Settings.HandleExe = 1;
  EXPECT_EQ(ContainerType("setup.exe").view(), "EXE");
  Settings.HandleExe = kept;
}

}  // namespace
