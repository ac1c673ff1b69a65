// CScratchFolder: a temporary folder made with mkdtemp and removed with std::filesystem.
#include "tests/support/ScratchFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace DrovaneEngine {

// Makes a uniquely named folder under the system's temporary directory, writes files into it and
// deletes it with the object. sf_strPath stays empty when the folder could not be made; the
// destructor and Clear then do nothing and Write returns false.
CScratchFolder::CScratchFolder(const char* strPrefix) {
  std::error_code ec;
  const std::filesystem::path pathTemp = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  std::string strTemplate = (pathTemp / (std::string(strPrefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so it needs a writable copy that ends in a
  // zero.
  std::vector<char> achTemplate(strTemplate.begin(), strTemplate.end());
  achTemplate.push_back('\0');
  if (mkdtemp(achTemplate.data()) != nullptr) sf_strPath = achTemplate.data();
}

CScratchFolder::~CScratchFolder() {
  if (sf_strPath.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(sf_strPath, ec);
}

bool CScratchFolder::Write(const std::string& strName, const std::string& strText) const {
  if (sf_strPath.empty()) return false;
  const std::filesystem::path path = std::filesystem::path(sf_strPath) / strName;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream ofs(path, std::ios::binary);
  ofs << strText;
  return bool(ofs);
}

void CScratchFolder::Clear() const {
  if (sf_strPath.empty()) return;
  std::error_code ec;
  // Goes through the top level only, since remove_all takes each subfolder with its contents.
  for (const auto& de : std::filesystem::directory_iterator(sf_strPath, ec)) {
    std::filesystem::remove_all(de.path(), ec);
  }
}

}  // namespace DrovaneEngine
