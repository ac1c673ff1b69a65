// The compiler tests' fixture keeps its source files out of the source tree and the working
// directory: its folder lies in the temporary directory and goes with the fixture, whatever the
// test did.
#include <filesystem>
#include <stdexcept>

#include "tests/compiler/CompilerTestFixture.h"

namespace DrovaneEngine {
namespace {

namespace fs = std::filesystem;

class CompilerTestFixtureTest : public CCompilerTest {};

TEST_F(CompilerTestFixtureTest, SourcesLieInAFolderOfTheTemporaryDirectory) {
  const fs::path pathFolder = m_sfFolder.GetPath();
  EXPECT_EQ(pathFolder.parent_path(), fs::temp_directory_path());
  EXPECT_NE(fs::current_path().string().rfind(pathFolder.string(), 0), 0u);
  ASSERT_TRUE(CompileSource("function void Main() { conInfo(1); }\n")) << FirstError();
  EXPECT_TRUE(fs::exists(pathFolder / "test.ssc"));
  // The compiler reports the file by the name it opened.
  EXPECT_FALSE(CompileSource("function void Main() { x; }\n"));
  EXPECT_EQ(FirstError().rfind(SourcePath() + "(1) : error : ", 0), 0u) << FirstError();
}

TEST_F(CompilerTestFixtureTest, FolderGoesWithItsHolderAlsoWhenATestThrows) {
  std::string strPath;
  try {
    CScratchFolder sf("scc_fixture_");
    strPath = sf.GetPath();
    ASSERT_FALSE(strPath.empty());
    ASSERT_TRUE(sf.Write("deep/er/file.ssc", "enum E { A };\n"));
    ASSERT_TRUE(sf.Write("top.ssc", "enum F { B };\n"));
    fs::permissions(fs::path(strPath) / "top.ssc", fs::perms::owner_read);
    throw std::runtime_error("the test failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(fs::exists(strPath)) << strPath;
}

}  // namespace
}  // namespace DrovaneEngine
