// An application root for host processes that play the network sample: the sample's files under
// "content/NetSample" and the host program in "bin", copied, or linked where many roots share
// one build. Needs DROVANE_CONTENT_DIR and DROVANE_HOST_PROGRAM from the test's build.
#pragma once

#include <filesystem>
#include <string>

namespace nettest {

inline void MakeNetSampleRoot(const std::string& strRoot, bool bLinkHost = false) {
  namespace fs = std::filesystem;
  fs::create_directories(strRoot + "/content/NetSample");
  fs::create_directories(strRoot + "/bin");
  for (const char* str : {"NetSample.ssc", "NetSample.scm", "NetSample.wld"}) {
    fs::copy_file(fs::path(DROVANE_CONTENT_DIR) / "NetSample" / str,
                  fs::path(strRoot) / "content/NetSample" / str);
  }
  if (bLinkHost) {
    fs::create_symlink(DROVANE_HOST_PROGRAM, strRoot + "/bin/drovane");
  } else {
    fs::copy_file(DROVANE_HOST_PROGRAM, strRoot + "/bin/drovane");
  }
}

}  // namespace nettest
