// CScratchFolder: a folder of a test's own in the system's temporary directory, removed with
// everything in it when the object goes (also when the test failed). Part of the test-support
// library.
#pragma once

#include <string>

namespace DrovaneEngine {

class CScratchFolder {
 public:
  // Makes "<temporary directory>/<prefix>XXXXXX"; GetPath() is "" when that failed.
  explicit CScratchFolder(const char* strPrefix);
  ~CScratchFolder();
  CScratchFolder(const CScratchFolder&) = delete;
  CScratchFolder& operator=(const CScratchFolder&) = delete;

  // The folder's host path, without a trailing "/".
  const std::string& GetPath() const { return sf_strPath; }
  // The path by which Core's streams and files reach the folder, whatever the application root
  // is: the host path as a hard path ("$/tmp/...").
  std::string GetSoftPath() const { return "$" + sf_strPath; }
  // Writes a file of the folder (creating the folders before its name); FALSE on failure.
  bool Write(const std::string& strName, const std::string& strText) const;
  // Removes everything in the folder now; it stays, empty.
  void Clear() const;

 private:
  std::string sf_strPath;
};

}  // namespace DrovaneEngine
