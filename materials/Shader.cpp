// Shader resources, their registry and life cycle around display modes, the shader state, the
// services "DefaultShader" and "Shader", and the declarations of the shading classes.
#include "materials/Shader.h"

#include <new>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Handles.h"
#include "Core/Loader.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/ResourceFile.h"
#include "Core/Stock.h"
#include "graphics/Graphics.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "materials/ShaderModifiers.h"
#include "materials/ShadingState.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// The constructors enter each shader here, or queue that on a loader thread, and the destructor
// takes it out. Start-up, shutdown and the search for shared argument blocks walk this list, so a
// shader missing from it gets none of them.
CDynamicContainer<CShader> sha_ashShaders;
// Goes up by one with each shaReloadShaders, so a value remembered earlier tells whether shaders
// were reloaded since.
INDEX _sha_ctRefreshes = 0;
Ptr<CShader> sha_pshDefaultShader;
// Owned by the "DefaultShader" service: made at its start, deleted at its stop, null in between.
CDefaultShaderArgs* sha_pspDefaultShaderArgs = nullptr;

namespace {

CResetHook _rhShaderRegistry([] { _sha_ctRefreshes = 0; });

// Lists a shader made on a loader thread once its load resolves on the engine thread.
class CListShaderTask : public CResourceTask {
 public:
  // The task keeps a handle and not a pointer, because the shader may be gone before the load
  // resolves; OnExecute then gets null and lists nothing.
  explicit CListShaderTask(CShader* psh) : lst_h(hvPointerToHandle(psh, CShader::md_pdtDataType)) {}
  CDataType* mdGetDataType() const override { return nullptr; }
  void OnExecute(CResource*) override {
    CShader* psh = lst_h.Get();
    // The membership test keeps a shader from being listed twice, which would run its start-up and
    // shutdown functions twice.
    if (psh != nullptr && !sha_ashShaders.IsMember(psh)) {
      sha_ashShaders.Add(psh);
    }
  }

 private:
  Handle<CShader> lst_h;
};

// On a loader thread the list is not touched; the entry is left to a post-load task. A new shader
// may therefore be absent from the list for a while after its constructor returns.
void Enlist(CShader* psh) {
  if (corIsLoaderThread()) {
    mlAddPostLoadTask(psh, new CListShaderTask(psh));
    return;
  }
  // The growth step is set before the first Add, so that the first allocation already uses it.
  if (sha_ashShaders.GetAllocatedCount() == 0) {
    sha_ashShaders.SetAllocationStep(16);
  }
  sha_ashShaders.Add(psh);
}

}  // namespace

// ---- The shader ----

CShader::CShader() { Enlist(this); }

// The declare function fills in the shader's blocks and functions. With a null function the shader
// is still listed, but gets no blocks from here.
CShader::CShader(ShaderDeclareFunction pfnDeclare) {
  Enlist(this);
  if (pfnDeclare != nullptr) {
    pfnDeclare(this);
  }
  // Taken after the declare function has run, these marks record which blocks it made. The
  // destructor deletes only marked blocks, so a pointer replaced later is not mistaken for one of
  // them.
  sh_psaMadeDefault = sh_psaDefault;
  sh_psaMadeScratch = sh_psaScratch;
}

// The copy shares the blocks and carries the marks too, so whichever holder goes last can delete
// them. It also has the same function pointers: start-up and shutdown run once for each listed
// shader, not once for each function.
CShader::CShader(const CShader& sh)
    : CResource(sh),
      sh_psaDefault(sh.sh_psaDefault),
      sh_psaScratch(sh.sh_psaScratch),
      sh_pfnExecute(sh.sh_pfnExecute),
      sh_pfnStartup(sh.sh_pfnStartup),
      sh_pfnShutdown(sh.sh_pfnShutdown),
      sh_pfnGetState(sh.sh_pfnGetState),
      sh_psaMadeDefault(sh.sh_psaMadeDefault),
      sh_psaMadeScratch(sh.sh_psaMadeScratch) {
  Enlist(this);
}

// The blocks the declare function made live as long as a shader uses them: a copy shares them,
// so they go with the last listed shader that holds them (shaders are normally kept until the
// program ends). Any other block (a shader read from a file points into the objects of another
// resource there) is left to its owner.
CShader::~CShader() {
  // The shader leaves the list first; otherwise the search below would find it as a holder of its
  // own blocks and never delete them.
  sha_ashShaders.Remove(this);
  // When default and scratch are one block, the second place is null, so the block is not deleted
  // twice.
  CShaderArgs* apsa[2] = {sh_psaDefault, sh_psaScratch == sh_psaDefault ? nullptr : sh_psaScratch};
  for (CShaderArgs* psa : apsa) {
    if (psa == nullptr || (psa != sh_psaMadeDefault && psa != sh_psaMadeScratch)) {
      continue;
    }
    BOOL bShared = FALSE;
    // If shader A and its copy B share a block, deleting A finds B and keeps the block; deleting B
    // then finds no holder and deletes it.
    for (INDEX i = 0; i < sha_ashShaders.Count() && !bShared; i++) {
      const CShader* psh = sha_ashShaders[i];
      // Both pointers are compared, since another shader may hold the block in either role.
      bShared = psh != nullptr && (psh->sh_psaDefault == psa || psh->sh_psaScratch == psa);
    }
    if (!bShared) {
      shaDeleteObject(psa);
    }
  }
}

// ---- Life cycle ----

void shaStartupShaders() {
  // Read again at each start-up, before the shaders' own functions run, so that they find the
  // current limit.
  gfx_iMaxAllowedPixProgVer = gfxGetMaxPixelProgramVersion();
  for (INDEX i = 0; i < sha_ashShaders.Count(); i++) {
    CShader* psh = sha_ashShaders[i];
    if (psh != nullptr && psh->sh_pfnStartup != nullptr) {
      psh->sh_pfnStartup(psh);
    }
  }
}

// Shutdown functions get no shader argument, unlike the start-up ones, so they have to find what
// they release by themselves.
void shaShutdownShaders() {
  for (INDEX i = 0; i < sha_ashShaders.Count(); i++) {
    CShader* psh = sha_ashShaders[i];
    if (psh != nullptr && psh->sh_pfnShutdown != nullptr) {
      psh->sh_pfnShutdown();
    }
  }
}

void shaReloadShaders() {
  _sha_ctRefreshes++;
  // Shutdown comes first, so each shader releases what it held before its start-up function makes
  // it anew.
  shaShutdownShaders();
  shaStartupShaders();
}

// ---- State ----

INDEX CShaderState::GetSortPriority() const {
  // An opaque state gives 10 with an alpha reference above zero and 20 without. Other states give
  // 30 when translucent and 100 for the remaining blend types, so an opaque state has a lower
  // number than a blended one, whatever its blend type says.
  if (ss_bOpaque) {
    return ss_fAlphaRef > 0.0f ? 10 : 20;
  }
  return ss_eBlendType == GFU_BT_TRANSLUCENT ? 30 : 100;
}

// ---- Services ----

namespace {

// The lookup and the registration below must use the same id, or a later start would not find the
// shader.
constexpr INDEX DEFAULT_SHADER_ID = 1001;

// Hands out the shared default shader, not a new one, so the caller must not delete it; null when
// there is none.
CResource* CreateDefaultShaderResource(IDENT /*idClass*/) { return sha_pshDefaultShader.Get(); }

void StartDefaultShaderService() {
  // A default shader already set is kept, and the module file is not consulted.
  if (sha_pshDefaultShader.Get() == nullptr) {
    try {
      CResourceFile* prf = resObtainFile_t("Bin/Engine.module");
      // The cast gives null when the id is absent or belongs to another class; both cases lead to
      // making the shader here.
      CShader* psh = dynamic_cast<CShader*>(resFindResourceByID(prf, DEFAULT_SHADER_ID));
      if (psh != nullptr) {
        sha_pshDefaultShader = psh;
      } else {
        // The storage comes from the engine's allocator with the shader's data type, and the
        // constructor then runs in place on it.
        void* pv = memNewRC_internal(static_cast<SLONG>(sizeof(CShader)), CShader::md_pdtDataType);
        psh = ::new (pv) CShader(&shaDeclareDefaultShader);
        // The reference is taken before registering, so if that throws, the shader is still held
        // and the start goes on with it.
        sha_pshDefaultShader = psh;
        // The module file keeps the shader, so later starts find it under its id.
        prf->RegisterModuleResource(psh, DEFAULT_SHADER_ID, "Default");
      }
    } catch (const CException& ex) {
      // A failure is only reported on the console; the null test below decides whether the service
      // can continue.
      conErrorF("%1\n", ex.GetDescription());
    }
  }
  CShader* psh = sha_pshDefaultShader.Get();
  if (psh == nullptr) {
    return;  // without the module file there is no default shader to start
  }
  if (psh->sh_pfnStartup != nullptr) {
    psh->sh_pfnStartup(psh);
  }
  if (sha_pspDefaultShaderArgs == nullptr) {
    sha_pspDefaultShaderArgs = shaNewObject<CDefaultShaderArgs>();
  }
  // Registered last, when the shader has been started and its arguments exist; the early return
  // above skips it.
  rscRegisterDefaultResourceCreator("CShader", &CreateDefaultShaderResource);
}

void StopDefaultShaderService() {
  // Stopping begins with the creator, so the default shader is no longer handed out while it is
  // taken down.
  rscUnregisterDefaultResourceCreator("CShader");
  CShader* psh = sha_pshDefaultShader.Get();
  if (psh != nullptr && psh->sh_pfnShutdown != nullptr) {
    psh->sh_pfnShutdown();
  }
  shaDeleteObject(sha_pspDefaultShaderArgs);
  sha_pspDefaultShaderArgs = nullptr;
  // Released last, because the shutdown function is read through this shader and this may be its
  // last reference.
  sha_pshDefaultShader = nullptr;
}

void StartShaderService() { rscRegisterBrowseInfo("CShader", "Shaders", "", "CShader", "Shader"); }
void StopShaderService() { rscUnregisterBrowseInfo("CShader", "Shaders", "", "CShader", "Shader"); }

}  // namespace

CService _svc_DefaultShader("DefaultShader", "GFX", 2, &StartDefaultShaderService, &StopDefaultShaderService,
                            SST_AUTOMATIC, 100);
CService _svc_Shader("Shader", "Application", 11, &StartShaderService, &StopShaderService, SST_AUTOMATIC,
                     100);

// ---- Declarations ----

void mdDeclareShader() {
  // CShaderArgs stands for the whole set here. The order below matters: base classes come before
  // derived ones, and a member's class before the class that holds it.
  if (mdIsDeclared(CShaderArgs::md_pdtDataType)) return;
  if (mdFindByName("ShaChannel") == nullptr) {
    MD_ENUM("ShaChannel", MD_PLAIN,
            {{SHA_CHANNEL_NONE, "SHA_CHANNEL_NONE", ""},
             {SHA_CHANNEL_MIN, "SHA_CHANNEL_MIN", ""},
             {SHA_POSITION, "SHA_POSITION", ""},
             {SHA_NORMAL, "SHA_NORMAL", ""},
             {SHA_TANGENT, "SHA_TANGENT", ""},
             {SHA_WEIGHTS, "SHA_WEIGHTS", ""},
             {SHA_INDICES, "SHA_INDICES", ""},
             {SHA_TEXCOORD, "SHA_TEXCOORD", ""},
             {SHA_TEXCOORD0, "SHA_TEXCOORD0", ""},
             {SHA_TEXCOORD1, "SHA_TEXCOORD1", ""},
             {SHA_TEXCOORD2, "SHA_TEXCOORD2", ""},
             {SHA_TEXCOORD3, "SHA_TEXCOORD3", ""},
             {SHA_TEXCOORD4, "SHA_TEXCOORD4", ""},
             {SHA_TEXCOORD5, "SHA_TEXCOORD5", ""},
             {SHA_TEXCOORD6, "SHA_TEXCOORD6", ""},
             {SHA_TEXCOORD7, "SHA_TEXCOORD7", ""},
             {SHA_COLOR, "SHA_COLOR", ""},
             {SHA_COLOR0, "SHA_COLOR0", ""},
             {SHA_COLOR1, "SHA_COLOR1", ""},
             {SHA_COLOR2, "SHA_COLOR2", ""},
             {SHA_COLOR3, "SHA_COLOR3", ""},
             {SHA_COLOR4, "SHA_COLOR4", ""},
             {SHA_COLOR5, "SHA_COLOR5", ""},
             {SHA_COLOR6, "SHA_COLOR6", ""},
             {SHA_COLOR7, "SHA_COLOR7", ""},
             {SHA_INDEX, "SHA_INDEX", ""},
             {SHA_OFFSET, "SHA_OFFSET", ""},
             {SHA_CHANNEL_MAX, "SHA_CHANNEL_MAX", ""}});
  }
  // The materials' declarations add the same enumeration under the same test, so whichever unit
  // runs first declares it.
  if (mdFindByName("EPlatform") == nullptr) {
    MD_ENUM("EPlatform", MD_FLAGSET,
            {{PLA_PC, "PLA_PC", "PC"},
             {PLA_CONSOLE, "PLA_CONSOLE", "Console"},
             {PLA_HANDHELD, "PLA_HANDHELD", "Handheld"}});
  }
  MD_BEGIN_CLASS(CShaderArgumentValue, "CShaderArgumentValue", 1, "CObject", DTF_ABSTRACT);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CShaderArgValBOOL, "CShaderArgValBOOL", 1, "CShaderArgumentValue", 0);
  MD_MEMBER(value, "BOOL", "value", "1", 0x80);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CShaderArgValFLOAT, "CShaderArgValFLOAT", 1, "CShaderArgumentValue", 0);
  MD_MEMBER(value, "FLOAT", "value", "1", 0x80);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CShaderArgValSLONG, "CShaderArgValSLONG", 1, "CShaderArgumentValue", 0);
  MD_MEMBER(value, "SLONG", "value", "1", 0x80);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CShaderArgValVector3f, "CShaderArgValVector3f", 1, "CShaderArgumentValue", 0);
  MD_MEMBER(value, "Vector3f", "value", "1", 0x80);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CShaderArgValMatrix44f, "CShaderArgValMatrix44f", 1, "CShaderArgumentValue", 0);
  MD_MEMBER(value, "Matrix44f", "value", "1", 0x80);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CShaderArgValCOLOR, "CShaderArgValCOLOR", 1, "CShaderArgumentValue", 0);
  MD_MEMBER(value, "COLOR", "value", "1", 0x80);
  MD_END_CLASS();
  // UV maps and colour maps both store an IDENT; the separate classes are what tells the two kinds
  // of argument apart.
  MD_BEGIN_CLASS(CShaderArgValUVMap, "CShaderArgValUVMap", 1, "CShaderArgumentValue", 0);
  MD_MEMBER(value, "IDENT", "value", "1", 0x80);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CShaderArgValColorMap, "CShaderArgValColorMap", 1, "CShaderArgumentValue", 0);
  MD_MEMBER(value, "IDENT", "value", "1", 0x80);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CShaderArgValTexture, "CShaderArgValTexture", 1, "CShaderArgumentValue", 0);
  MD_MEMBER(value, "Ptr<CTexture>", "value", "1", 0x8B);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CShaderArgValDepthCmp, "CShaderArgValDepthCmp", 1, "CShaderArgumentValue", 0);
  MD_MEMBER(value, "GfxComp", "value", "1", 0x80);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CShaderArgValBlendType, "CShaderArgValBlendType", 1, "CShaderArgumentValue", 0);
  MD_MEMBER(value, "GfuBlendType", "value", "1", 0x80);
  MD_END_CLASS();
  // Only the two block pointers are declared. The function pointers and the marks of made blocks
  // are unknown to the meta-data, so filling a shader through it does not make the shader an
  // owner.
  MD_BEGIN_CLASS(CShader, "CShader", 1, "CResource", 0);
  MD_MEMBER(sh_psaDefault, "CShaderArgs*", "", "1", 0);
  MD_MEMBER(sh_psaScratch, "CShaderArgs*", "", "2", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CShaderModifier, "CShaderModifier", 2, "CObject", DTF_ABSTRACT);
  MD_MEMBER(sm_ulPlatforms, "EPlatform", "Platforms", "1", 0);
  MD_END_CLASS();
  mdDeclareShaderModifiers();
  MD_BEGIN_CLASS(CShaderModifierList, "CShaderModifierList", 2, "", 0);
  MD_MEMBER(sml_csmModifiers, "CDynamicContainer<CShaderModifier>", "Modifiers", "1", 0x2035);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CShaderArgs, "CShaderArgs", 2, "CObject", DTF_ABSTRACT);
  MD_MEMBER(sa_smlModifiers, "CShaderModifierList", "Shader modifiers", "1", 0);
  MD_END_CLASS();
  // No members of its own are declared, so a member-by-member copy would miss its values;
  // CShaderConfig::mdCopy clones the block for that reason.
  MD_BEGIN_CLASS(CDefaultShaderArgs, "CDefaultShaderArgs", 2, "CShaderArgs", 0);
  MD_END_CLASS();
  // The first setting stands for all three; one added here is covered by the same test.
  if (mdFindDataByName("sha_iRenderingMode") == nullptr) {
    MD_SETTING(sha_iRenderingMode, "INDEX", 0x2, "");
    MD_SETTING(sha_bWireOverlay, "BOOL", 0x2, "");
    MD_SETTING(sha_ctMaxPrimitives, "INDEX", 0x2, "");
  }
  if (mdFindDataByName("_svc_Shader") == nullptr) {
    MD_SERVICE(_svc_Shader);
  }
}

void mdDeclareShaderReload() {
  if (mdFindDataByName("shaReloadShaders") == nullptr) {
    // The address is stored without its type, so the declared result and empty parameter list must
    // stay in step with the function.
    MD_FUNCTION(shaReloadShaders, "void", {}, 0, 0x2, "", reinterpret_cast<void*>(&shaReloadShaders));
  }
}

void mdDeclareDefaultShaderService() {
  if (mdFindDataByName("_svc_DefaultShader") == nullptr) {
    MD_SERVICE(_svc_DefaultShader);
  }
}

}  // namespace DrovaneEngine
