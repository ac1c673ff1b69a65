// tstRunProgram: runs a program as a user runs it from a shell, in a working folder, with its
// arguments and a text on standard input, and gives back its exit status and what it printed.
// Part of the test-support library.
#pragma once

#include <string>
#include <vector>

namespace DrovaneEngine {

struct CProgramRun {
  int pr_iStatus = -1;    // the exit status; -1 when the program ended by a signal
  std::string pr_strOut;  // standard output (with standard error when they were merged)
  std::string pr_strErr;  // standard error ("" when merged)
};

// Standard input reads strInput ("" gives an empty input). With bMergeErrors, standard error
// goes to standard output, in the order they were written. What the program writes goes to
// files outside the working folder, so the folder holds only what the program itself makes.
CProgramRun tstRunProgram(const std::string& strProgram, const std::vector<std::string>& astrArgs,
                          const std::string& strWorkDir, const std::string& strInput = "",
                          bool bMergeErrors = false);

}  // namespace DrovaneEngine
