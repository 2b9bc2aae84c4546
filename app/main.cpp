/*
 * Stores the process arguments first, because the run that follows reads them.
 */
#include "app/run_program.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  SetArguments(argc, argv);
  RunProgram();
}
