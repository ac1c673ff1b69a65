// The default shader's declare function as it stands until the default shader's programs exist:
// its two argument blocks, and an execute function that draws nothing.
#include "materials/Shader.h"

namespace DrovaneEngine {

namespace {

INDEX ExecuteDefaultShader(CShaderArgs* /*psa*/) { return -1; }
void ShutdownDefaultShader() {}
void StartupDefaultShader(CShader* psh) {
  psh->sh_pfnExecute = &ExecuteDefaultShader;
  psh->sh_pfnShutdown = &ShutdownDefaultShader;
}
void GetDefaultShaderState(CShaderArgs* /*psa*/, CShaderState* pss) { *pss = CShaderState(); }

}  // namespace

void shaDeclareDefaultShader(CShader* psh) {
  psh->sh_pfnStartup = &StartupDefaultShader;
  psh->sh_pfnGetState = &GetDefaultShaderState;
  psh->sh_psaDefault = shaNewObject<CDefaultShaderArgs>();
  psh->sh_psaScratch = shaNewObject<CDefaultShaderArgs>();
}

}  // namespace DrovaneEngine
