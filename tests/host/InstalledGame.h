// The sample game built against the installed engine, as a game's developer builds it: the
// build installed under a prefix, then content/game configured with find_package(Drovane) and
// built (with the sanitizers when the engine has them).
#pragma once

#include <string>
#include <vector>

#include "support/ProgramRun.h"

namespace hosttest {

// The game program built in strDir ("prefix" and "game-build" below it), or "" with strError
// holding what failed.
inline std::string BuildInstalledGame(const std::string& strDir, std::string& strError) {
  const std::string strPrefix = strDir + "/prefix";
  const std::string strBuild = strDir + "/game-build";
#ifdef DROVANE_SANITIZE_BUILD
  const std::string strFlags = "-fsanitize=address,undefined";
#else
  const std::string strFlags;
#endif
  const std::vector<std::vector<std::string>> aastrSteps = {
      {"--install", DROVANE_BUILD_DIR, "--prefix", strPrefix},
      {"-S", std::string(DROVANE_SOURCE_DIR) + "/content/game", "-B", strBuild, "-G", "Ninja",
       "-DCMAKE_PREFIX_PATH=" + strPrefix, "-DCMAKE_CXX_FLAGS=" + strFlags,
       "-DCMAKE_EXE_LINKER_FLAGS=" + strFlags},
      {"--build", strBuild, "--parallel", "2"},
  };
  for (const auto& astrArgs : aastrSteps) {
    const DrovaneEngine::CProgramRun r =
        DrovaneEngine::tstRunProgram(DROVANE_CMAKE_PROGRAM, astrArgs, strDir);
    if (r.pr_iStatus != 0) {
      strError = r.pr_strOut + r.pr_strErr;
      return "";
    }
  }
  return strBuild + "/sample_game";
}

}  // namespace hosttest
