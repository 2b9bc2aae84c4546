// The process arguments, split as DOS splits its command tail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace {

// Passes an argv to SetArguments and collects what ArgumentCount and Argument report, so the tests
// see the arguments after they are split again. The program name put in front is argument 0 and is
// left out of the result, which starts at 1.
std::vector<std::string> ArgumentsOf(std::vector<std::string> argv) {
  argv.insert(argv.begin(), "tx");
  static std::vector<std::string> keep;  // the views point into these strings
  keep = argv;
  std::vector<char*> pointers;
  for (std::string& a : keep) pointers.push_back(a.data());
  SetArguments(static_cast<int>(pointers.size()), pointers.data());
  std::vector<std::string> result;
  for (int i = 1; i <= ArgumentCount(); ++i) result.emplace_back(Argument(i));
  return result;
}

TEST(ProcessArguments, SplitAtBlanksAndControlCharacters) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> arguments;
  };
  // Blanks and control characters separate, runs of them count as one, and strings holding nothing
  // else yield no argument.
  const std::vector<Case> cases = {
      {{}, {}},
      {{"*.DOC", "/rC:\\WORK"}, {"*.DOC", "/rC:\\WORK"}},
      {{"a b"}, {"a", "b"}},
      {{"  lead", "trail  "}, {"lead", "trail"}},
      {{"tab\there", "nl\nx", "cr\ry"}, {"tab", "here", "nl", "x", "cr", "y"}},
      {{"", "   "}, {}},
      {{"\x01"
        "a\x1f"
        "b"},
       {"a", "b"}},
      // Bytes from 0x80 up are characters, not separators.
      {{"caf\xc3\xa9 \xff"}, {"caf\xc3\xa9", "\xff"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ArgumentsOf(c.argv), c.arguments);
}

TEST(ProcessArguments, NoLimitOnTheirNumberAndEmptyBeyondTheLast) {
  std::string many;
  // All 500 words sit in one string, so the count comes from the splitting alone, and the final
  // blank adds no empty argument.
  for (int i = 0; i < 500; ++i) many += "M" + std::to_string(i) + " ";
  const std::vector<std::string> arguments = ArgumentsOf({many});
  ASSERT_EQ(arguments.size(), 500u);
  EXPECT_EQ(arguments[499], "M499");
  EXPECT_EQ(Argument(501), "");
  EXPECT_EQ(Argument(-1), "");
  EXPECT_EQ(Argument(0), "tx");
}

}  // namespace
