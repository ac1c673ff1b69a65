// Shaders: engine code made into resources by a declare function that fills in the shader's
// function table and creates its argument blocks. Every constructed shader is listed in the
// registry, so display modes create and release the GPU programs of all of them. The default
// shader, used whenever a draw names none, is kept by the service "DefaultShader". A shader
// reports how a draw with given arguments looks (for sorting and depth passes) as a state.
#pragma once

#include "Core/Containers.h"
#include "Core/Resource.h"
#include "Core/Service.h"
#include "Core/Types.h"
#include "materials/ShaderArgs.h"

namespace DrovaneEngine {

class CShader;
struct CShaderState;

typedef void (*ShaderDeclareFunction)(CShader* psh);
typedef INDEX (*ShaderExecuteFunction)(CShaderArgs* psa);
typedef void (*ShaderStartupFunction)(CShader* psh);
typedef void (*ShaderShutdownFunction)();
typedef void (*ShaderGetStateFunction)(CShaderArgs* psa, CShaderState* pss);

class CShader : public CResource {
  MD_DECLARE_CLASS(CShader)
 public:
  // The default arguments and a second block of the same class, overwritten by modifiers during
  // one draw and restored after it. Copies of the shader share them; they go with the last
  // shader that holds them.
  CShaderArgs* sh_psaDefault = nullptr;
  CShaderArgs* sh_psaScratch = nullptr;
  // Draws the current draw state: passes drawn, -1 when the arguments draw nothing, 0 when it
  // cannot draw.
  ShaderExecuteFunction sh_pfnExecute = nullptr;
  // Creates the GPU programs (releasing earlier ones first) and sets the execute and shutdown
  // functions.
  ShaderStartupFunction sh_pfnStartup = nullptr;
  // Releases the GPU programs; a second call does nothing.
  ShaderShutdownFunction sh_pfnShutdown = nullptr;
  // Fills every field of the state of a draw with these arguments.
  ShaderGetStateFunction sh_pfnGetState = nullptr;

  // For the meta-data: an empty shader, listed in the registry.
  CShader();
  // Lists the new shader, then lets the declare function fill it in.
  explicit CShader(ShaderDeclareFunction pfnDeclare);
  // Takes the blocks and the functions as they are (no new blocks).
  CShader(const CShader& sh);
  CShader& operator=(const CShader&) = delete;
  // Leaves the registry (the last shader moves into the freed place) and deletes the blocks its
  // declare function made that no other listed shader holds.
  ~CShader() override;

 private:
  // The blocks the declare function made (shared with copies). Blocks a shader got otherwise,
  // such as those of a shader read from a file, belong to another object and are not deleted.
  CShaderArgs* sh_psaMadeDefault = nullptr;
  CShaderArgs* sh_psaMadeScratch = nullptr;
};

// Every constructed shader, in construction order until one is destroyed (non-owning).
extern CDynamicContainer<CShader> sha_ashShaders;
// Number of shaReloadShaders calls so far.
extern INDEX _sha_ctRefreshes;

// Sets gfx_iMaxAllowedPixProgVer for the back-end, then runs every shader's startup.
void shaStartupShaders();
// Runs every shader's shutdown.
void shaShutdownShaders();
// Counts a refresh, shuts every shader down and starts them again (a console function).
void shaReloadShaders();

// How a draw with a shader and arguments looks. Copied as a whole.
struct CShaderState {
  BOOL ss_bOpaque = TRUE;        // writes depth and does not blend
  BOOL ss_bSingleSided = FALSE;  // draws no back faces
  BOOL ss_bFullBright = FALSE;   // uses no lights
  FLOAT ss_fAlphaRef = 0.0f;     // above 0: alpha-tested against ss_ptoAlphaTexture
  GfuBlendType ss_eBlendType = GFU_BT_OPAQUE;
  GfxComp ss_eDepthFunc = GFX_LESS_EQUAL;  // GFX_EQUAL: laid over an earlier pass
  CTexture* ss_ptoAlphaTexture = nullptr;
  IDENT ss_idUVMap;
  FLOAT ss_fUScale = 1.0f;
  FLOAT ss_fVScale = 1.0f;
  FLOAT ss_fUOffset = 0.0f;
  FLOAT ss_fVOffset = 0.0f;
  INDEX ss_ctMaxBones = 0;  // most bone matrices one draw can take

  CShaderState() = default;
  // 10 opaque and alpha-tested, 20 opaque, 30 translucent, 100 other blending.
  INDEX GetSortPriority() const;
};

// The default shader and the arguments used with it when a draw gives none; both null while
// the service "DefaultShader" is stopped.
extern Ptr<CShader> sha_pshDefaultShader;
extern CDefaultShaderArgs* sha_pspDefaultShaderArgs;

// The declare function of the shader made as the default shader when "Bin/Engine.module" holds
// none.
void shaDeclareDefaultShader(CShader* psh);

// "DefaultShader" (group "GFX", level 2) and "Shader" (group "Application", level 11).
extern CService _svc_DefaultShader;
extern CService _svc_Shader;

}  // namespace DrovaneEngine
