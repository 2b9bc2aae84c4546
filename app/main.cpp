/*
 * Hands over the arguments before the run that parses them.
 */
#include "app/run_program.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  StartProcess();
  SetArguments(argc, argv);
  // Ends in StopProcess, not by returning here.
  RunProgram();
}
