// Runs a program in a child process with its standard streams redirected to files.
#include "ProgramRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ScratchFolder.h"

namespace DrovaneEngine {

namespace {

// Forks a child, points its standard streams at scratch files, runs the program there, then waits
// and reads the files back into a CProgramRun. With files instead of pipes, the parent need not
// drain output while the child runs.
std::string ReadAll(const std::string& strPath) {
  std::ifstream f(strPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

CProgramRun tstRunProgram(const std::string& strProgram, const std::vector<std::string>& astrArgs,
                          const std::string& strWorkDir, const std::string& strInput, bool bMergeErrors) {
  CProgramRun pr;
  const CScratchFolder sf("drovane_run_");
  if (sf.GetPath().empty() || !sf.Write("in.txt", strInput)) return pr;
  const std::string strIn = sf.GetPath() + "/in.txt";
  const std::string strOut = sf.GetPath() + "/out.txt";
  const std::string strErr = sf.GetPath() + "/err.txt";
  // Built before the fork; execv wants a null-terminated array, and its pointers borrow from
  // strProgram and astrArgs.
  std::vector<char*> apch;
  apch.push_back(const_cast<char*>(strProgram.c_str()));
  for (const std::string& str : astrArgs) apch.push_back(const_cast<char*>(str.c_str()));
  apch.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return pr;
  if (pid == 0) {
    // A relative strProgram resolves against strWorkDir, because the folder changes first. _exit
    // leaves stdio buffers copied from the parent unflushed.
    if (chdir(strWorkDir.c_str()) != 0) _exit(120);
    if (!freopen(strIn.c_str(), "r", stdin) || !freopen(strOut.c_str(), "w", stdout)) _exit(121);
    // Merging follows the stdout redirection, so both streams share one file offset.
    if (bMergeErrors ? dup2(fileno(stdout), STDERR_FILENO) < 0 : !freopen(strErr.c_str(), "w", stderr))
      _exit(121);
    execv(strProgram.c_str(), apch.data());
    _exit(122);
  }
  int iStatus = 0;
  waitpid(pid, &iStatus, 0);
  pr.pr_iStatus = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
  pr.pr_strOut = ReadAll(strOut);
  if (!bMergeErrors) pr.pr_strErr = ReadAll(strErr);
  return pr;
}

}  // namespace DrovaneEngine
