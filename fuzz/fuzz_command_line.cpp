// The command-line parser on arbitrary arguments: the input split at zero
// bytes into at most 64 arguments, handed over as the process's arguments.
// The parser stops the process for the help screen and for a bad request;
// here an exit action jumps back out of that stop, so those paths are fuzzed
// too and the fuzzer goes on. The settings are put back before each input.

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "run/run_data.h"
#include "fuzz_support.h"

namespace {

constexpr size_t MaxArguments = 64;

DefaultsBlock pristine;
std::jmp_buf stopped;

void LeaveAtStop() { std::longjmp(stopped, 1); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pristine = StoredDefaults;
  FuzzDriveDirectory();  // drive C, for the switches that ask for a drive
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1, "TX");
  std::string word;
  for (size_t i = 0; i < size && words.size() <= MaxArguments; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  if (words.size() <= MaxArguments) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  StoredDefaults = pristine;
  Redirected = false;
  SetArguments(static_cast<int>(words.size()), argv.data());
  InstallExitAction(LeaveAtStop);
  if (setjmp(stopped) == 0) ParseCommandLine();
  InstallExitAction(nullptr);

  // What the walk relies on afterwards.
  if (MaskCount < 1 || MaskCount > MaxMasks) std::abort();
  return 0;
}
