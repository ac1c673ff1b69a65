// The mapping of soft paths (relative to the application root) to host paths, shared by the
// streams, the console's logs and the file functions.
#pragma once

#include <string>

namespace DrovaneEngine {

// The application root, "" until set (then the current directory is the root).
std::string corGetApplicationRootPath();
void corSetApplicationRootPath(const char* strRoot);

// Maps a soft path to a host path under the root. "\" becomes "/"; empty and "." components
// are dropped (so a leading "./" goes); a ".." component or a leading "/" is refused. Each
// component is taken exactly when it exists, otherwise the first entry of its folder (in byte
// order) that equals it without regard to ASCII case; components that match nothing stay as
// given. A trailing "/" is kept. A path starting with "$" is a hard path: the rest, unchanged.
// FALSE (with the reason in *pstrError when given, and strHard empty) when refused.
bool corSoftToHardPathChecked(const char* strSoftPath, std::string& strHard,
                              std::string* pstrError = nullptr);
// The same, giving "" for a refused path (which no open call accepts).
std::string corSoftToHardPath(const char* strSoftPath);
// Creates the missing folders of a file's hard path (every folder before the last "/").
// FALSE when one cannot be made or a component is not a folder.
bool corMakeDirsForFile(const std::string& strHardPath);

}  // namespace DrovaneEngine
