// Shader execution: the modification stack, scratch preparation, shaExecuteShader, materials
// drawn pass by pass with their fallback and the debug views, and the state queries.
#include <cmath>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Profile.h"
#include "graphics/Color.h"
#include "graphics/SimpleShaders.h"
#include "materials/Material.h"
#include "materials/Shader.h"
#include "materials/ShadingState_local.h"

namespace DrovaneEngine {

// ---- The modification stack ----

namespace {

struct CModEntry {
  IDENT me_idTarget;
  CShaderArgumentValue* me_psav = nullptr;  // owned by the modifier that made the entry
  CDataType* me_pdtKind = nullptr;
};

struct CModLevel {
  CStaticStackArray<CModEntry> ml_aEntries;
};

// The levels; those past the count are popped ones whose entry storage is kept for the next
// push, so that modified draws do not allocate once the stack has been that deep.
CStaticStackArray<CModLevel>& Levels() {
  static CStaticStackArray<CModLevel> _amlLevels;
  return _amlLevels;
}
INDEX _ctLevels = 0;

CModLevel* TopLevel() { return _ctLevels > 0 ? &Levels()[_ctLevels - 1] : nullptr; }

// Pops the level it pushed, also when an execute function throws.
class CModifierLevel {
 public:
  explicit CModifierLevel(CShaderModifierList* psml) { shaPushModifiers(psml); }
  ~CModifierLevel() { shaPopModifiers(); }
  CModifierLevel(const CModifierLevel&) = delete;
  CModifierLevel& operator=(const CModifierLevel&) = delete;
};

}  // namespace

void shaClearModificationStack() {
  Levels().Clear();
  _ctLevels = 0;
}

void shaPushModifiers(CShaderModifierList* psml) {
  CStaticStackArray<CModLevel>& aml = Levels();
  aml.SetAllocationStep(16);
  if (_ctLevels == aml.Count()) {
    aml.Push().ml_aEntries.SetAllocationStep(16);
  }
  CModLevel& ml = aml[_ctLevels];
  _ctLevels++;
  ml.ml_aEntries.PopAll();
  if (_ctLevels > 1) {
    // Inner draws see the outer modifications.
    const CModLevel& mlOuter = aml[_ctLevels - 2];
    const INDEX ct = mlOuter.ml_aEntries.Count();
    if (ct > 0) {
      CModEntry* pme = ml.ml_aEntries.Push(ct);
      for (INDEX i = 0; i < ct; i++) {
        pme[i] = mlOuter.ml_aEntries[i];
      }
    }
  }
  if (psml != nullptr) {
    // The list skips null entries.
    psml->ApplyModifications();
  }
}

void shaPopModifiers() {
  if (_ctLevels > 0) {
    _ctLevels--;
    Levels()[_ctLevels].ml_aEntries.PopAll();
  }
}

void shaModifyValue(IDENT idSource, IDENT idTarget, CShaderArgumentValue* psav) {
  CModLevel* pml = TopLevel();
  if (pml == nullptr) {
    return;
  }
  if (psav == nullptr) {
    corLogGuardBreach();
    return;
  }
  CDataType* pdtKind = psav->mdGetDataType();
  if (idSource.IsValid()) {
    for (INDEX i = 0; i < pml->ml_aEntries.Count(); i++) {
      CModEntry& me = pml->ml_aEntries[i];
      if (me.me_idTarget == idSource && me.me_pdtKind == pdtKind) {
        me.me_idTarget = idTarget;  // the modification made for the source now goes to the target
        return;
      }
    }
  }
  CModEntry& me = pml->ml_aEntries.Push();
  me.me_idTarget = idTarget;
  me.me_psav = psav;
  me.me_pdtKind = pdtKind;
}

void shaReadValue(IDENT idTarget, CShaderArgumentValue* psav) {
  CModLevel* pml = TopLevel();
  if (pml == nullptr || !idTarget.IsValid() || psav == nullptr) {
    return;
  }
  CDataType* pdtKind = psav->mdGetDataType();
  for (INDEX i = 0; i < pml->ml_aEntries.Count(); i++) {
    const CModEntry& me = pml->ml_aEntries[i];
    if (me.me_idTarget == idTarget && me.me_pdtKind == pdtKind) {
      psav->Copy(me.me_psav);
      return;
    }
  }
}

// ---- Execution ----

namespace {

// The block a shader runs with: the chosen one, or the shader's scratch block with the current
// modifications read into it. A chosen block of another class than the shader's is dropped in
// favour of the shader's defaults when there are modifications.
CShaderArgs* PrepareArguments(CShader* psh, CShaderArgs* psaChosen) {
  const CModLevel* pml = TopLevel();
  if (pml == nullptr || pml->ml_aEntries.Count() == 0) {
    return psaChosen;
  }
  CShaderArgs* psaDefault = psh->sh_psaDefault;
  CShaderArgs* psaScratch = psh->sh_psaScratch;
  CShaderArgs* psaSource = psaDefault == nullptr || psaChosen->mdGetDataType() == psaDefault->mdGetDataType()
                               ? psaChosen
                               : psaDefault;
  if (psaScratch == nullptr) {
    return psaChosen;
  }
  psaScratch->Copy(psaSource);
  psaScratch->ReadModifiers();
  return psaScratch;
}

// Puts the shader's defaults back into its scratch block when that was used.
void RestoreScratch(CShader* psh, CShaderArgs* psaUsed) {
  if (psaUsed != nullptr && psaUsed == psh->sh_psaScratch && psh->sh_psaDefault != nullptr) {
    psh->sh_psaScratch->Copy(psh->sh_psaDefault);
  }
}

class CScratchRestore {
 public:
  CScratchRestore(CShader* psh, CShaderArgs* psa) : sr_psh(psh), sr_psa(psa) {}
  ~CScratchRestore() { RestoreScratch(sr_psh, sr_psa); }
  CScratchRestore(const CScratchRestore&) = delete;
  CScratchRestore& operator=(const CScratchRestore&) = delete;

 private:
  CShader* sr_psh;
  CShaderArgs* sr_psa;
};

// Starts and stops the profile samples of one execution, only while the profiler was on at the
// start; an open sample is closed also when an execute function throws.
class CExecutionSamples {
 public:
  CExecutionSamples() : es_bOn(prf_bShowProfiler) {
    if (es_bOn) {
      _prfStartProfile("PrepareShaderParams()");
      es_bOpen = TRUE;
    }
  }
  ~CExecutionSamples() { Stop(); }
  CExecutionSamples(const CExecutionSamples&) = delete;
  CExecutionSamples& operator=(const CExecutionSamples&) = delete;
  void Next(const char* strName) {
    Stop();
    if (es_bOn) {
      _prfStartProfile(strName);
      es_bOpen = TRUE;
    }
  }
  void Stop() {
    if (es_bOpen) {
      _prfStopProfile();
      es_bOpen = FALSE;
    }
  }
  BOOL IsOn() const { return es_bOn; }

 private:
  BOOL es_bOn;
  BOOL es_bOpen = FALSE;
};

CShader* DefaultShader() { return sha_pshDefaultShader.Get(); }

// The number of passes of a material.
INDEX PassCount(CShaderPreset* pmtr) { return pmtr->sc_ascShaderConfigs.Count(); }

CShaderState PassState(CShaderConfig& sc) {
  CShaderState ss;
  shaGetShaderState(sc.sc_pshShader.Get(), sc.sc_pspParams, &ss);
  return ss;
}

INDEX ExecuteDefault(CDefaultShaderArgs& dsa) { return shaExecuteShader(DefaultShader(), &dsa); }

COLOR Opaque(COLOR col) { return col | 0xFF000000; }

}  // namespace

INDEX shaExecuteShader(CShader* psh, CShaderArgs* psa) {
  CExecutionSamples es;
  // The forced shader wins; no shader means the default shader with its default arguments.
  if (shaGetForcedShader() != nullptr) {
    psh = shaGetForcedShader();
    psa = shaGetForcedShaderArgs();
  } else if (psh == nullptr) {
    psh = DefaultShader();
    psa = sha_pspDefaultShaderArgs;
  }
  if (psh == nullptr || psh->sh_pfnExecute == nullptr) {
    return 0;  // nothing that could draw: a material then draws its fallback
  }
  if (psa == nullptr) {
    psa = psh->sh_psaDefault;
    if (psa == nullptr) {
      return 0;
    }
  }
  CModifierLevel ml(psa->sa_smlModifiers.sml_csmModifiers.Count() > 0 ? &psa->sa_smlModifiers : nullptr);
  CShaderArgs* psaUsed = PrepareArguments(psh, psa);
  CScratchRestore sr(psh, psaUsed);
  es.Next("ExecShader()");
  gfu_eCurrentSimpleShader = GFU_SHD_POS_TEX;
  gfu_colCurrentConstant = 0xFFFFFFFF;
  const INDEX iResult = psh->sh_pfnExecute(psaUsed);
  es.Next("PrepareShaderParams()");
  if (es.IsOn()) {
    _prfIncCounter(0.0f, nullptr, 0);
  }
  return iResult;
}

void shaGetShaderState(CShader* psh, CShaderArgs* psa, CShaderState* pss) {
  if (psh == nullptr) {
    return;
  }
  if (pss == nullptr) {
    corLogGuardBreach();
    return;
  }
  CProfileSample ps("GetShaderState()");
  if (psa == nullptr) {
    psa = psh->sh_psaDefault;
  }
  if (psa == nullptr || psh->sh_pfnGetState == nullptr) {
    return;
  }
  CShaderArgs* psaUsed = PrepareArguments(psh, psa);
  CScratchRestore sr(psh, psaUsed);
  psh->sh_pfnGetState(psaUsed, pss);
}

INDEX shaExecutePreset(CShaderPreset* pmtr) {
  // Forced shader, no material or no passes: the forced or the default shader draws it.
  if (shaGetForcedShader() != nullptr || pmtr == nullptr || PassCount(pmtr) < 1) {
    _sha_pspReplacedMaterial = pmtr;
    struct CReset {
      ~CReset() { _sha_pspReplacedMaterial = nullptr; }
    } reset;
    shaExecuteShader(nullptr, nullptr);
    return 1;
  }
  const INDEX ctPasses = PassCount(pmtr);
  if (sha_iRenderingMode < 0 && !sha_bWireOverlay) {
    for (INDEX i = 0; i < ctPasses; i++) {
      CShaderConfig& sc = pmtr->sc_ascShaderConfigs[i];
      if (shaExecuteShader(sc.sc_pshShader.Get(), sc.sc_pspParams) == 0) {
        // A pass that cannot draw shows in pink, translucent when the pass is.
        CDefaultShaderArgs dsa;
        dsa.dsa_savcWire.value = 0;
        dsa.dsa_savcFill.value = PassState(sc).ss_bOpaque ? 0xFFFF7FFF : 0x80FF7FFF;
        ExecuteDefault(dsa);
      }
    }
    return ctPasses;
  }

  CDefaultShaderArgs dsa;
  dsa.dsa_savcFill.value = 0;
  dsa.dsa_savcWire.value = 0;
  dsa.dsa_savcBackFill.value = 0;
  const BOOL bOverlay = sha_bWireOverlay && sha_iRenderingMode != 1;
  if (bOverlay) {
    _gfxPolygonOffset(1.0f, 0.0f);
  }
  INDEX iResult = ctPasses;
  switch (sha_iRenderingMode) {
    case 0:
      iResult = 0;
      break;
    case 1:
      dsa.dsa_savcWire.value = 0xFFFFFFFF;
      dsa.dsa_savcBackWire.value = 0xFF9F9F9F;
      ExecuteDefault(dsa);
      iResult = 1;
      break;
    case 2:
      dsa.dsa_savcFill.value = 0xFF9F9F9F;
      ExecuteDefault(dsa);
      iResult = 1;
      break;
    case 3:
      dsa.dsa_savcFill.value = 0xFFFFFFFF;
      dsa.dsa_savbFullBright.value = FALSE;
      ExecuteDefault(dsa);
      iResult = 1;
      break;
    case 4:
      dsa.dsa_savcFill.value = 0x10FFFFFF;
      for (INDEX i = 0; i < ctPasses; i++) {
        CShaderConfig& sc = pmtr->sc_ascShaderConfigs[i];
        dsa.dsa_savcBackFill.value = PassState(sc).ss_bSingleSided ? 0x10FFFF7F : 0;
        ExecuteDefault(dsa);
      }
      break;
    case 5: {
      FLOAT fDensity = (std::log2(FLOAT(_shaGetPrimitiveCount())) - 7.0f) / 3.0f;
      fDensity = fDensity > 0.0f ? (fDensity < 1.0f ? fDensity : 1.0f) : 0.0f;  // NaN counts as 0
      const SLONG slHue = SLONG(fDensity * 128.0f);
      const BOOL bSingleSided = PassState(pmtr->sc_ascShaderConfigs[0]).ss_bSingleSided;
      dsa.dsa_savcFill.value = Opaque(colFromHSV(slHue, 255, 191));
      dsa.dsa_savcWire.value = Opaque(colFromHSV(slHue, 191, 255));
      dsa.dsa_savcBackFill.value = bSingleSided ? dsa.dsa_savcFill.value : 0;
      dsa.dsa_savcBackWire.value = bSingleSided ? dsa.dsa_savcWire.value : 0;
      ExecuteDefault(dsa);
      iResult = 1;
      break;
    }
    case 6: {
      static const COLOR _acolPasses[4] = {0x7FFFFF, 0x007F00, 0x7F7F00, 0xFF0000};
      const COLOR col = _acolPasses[ctPasses < 0 ? 0 : (ctPasses > 3 ? 3 : ctPasses)];
      dsa.dsa_savcFill.value = Opaque(col);
      // The whole colour word is shifted, so a channel's low bit runs into the next one.
      dsa.dsa_savcWire.value = Opaque(col >> 1);
      ExecuteDefault(dsa);
      iResult = 1;
      break;
    }
    case 7: {
      static const COLOR _acolComplexity[6] = {0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF9F5F, 0xFF00FF, 0xFF0000};
      INDEX iEntry = ctPasses + _sha_ctSurfaces;
      iEntry = iEntry < 2 ? 2 : (iEntry > 7 ? 7 : iEntry);
      dsa.dsa_savcFill.value = Opaque(_acolComplexity[iEntry - 2]);
      ExecuteDefault(dsa);
      iResult = 1;
      break;
    }
    default:
      for (INDEX i = 0; i < ctPasses; i++) {
        CShaderConfig& sc = pmtr->sc_ascShaderConfigs[i];
        shaExecuteShader(sc.sc_pshShader.Get(), sc.sc_pspParams);
      }
      break;
  }
  if (bOverlay) {
    _gfxPolygonOffset(0.0f, 0.0f);
    dsa.dsa_savcFill.value = 0;
    dsa.dsa_savcBackFill.value = 0;
    dsa.dsa_savcWire.value = 0xFFDFDFDF;
    ExecuteDefault(dsa);
    iResult++;
  }
  return iResult;
}

void shaGetPresetState(CShaderPreset* pmtr, CShaderState* pss) {
  if (pmtr == nullptr || PassCount(pmtr) < 1) {
    return;
  }
  if (pss == nullptr) {
    corLogGuardBreach();
    return;
  }
  CShaderState& ss = *pss;
  ss.ss_eDepthFunc = GFX_LESS_EQUAL;
  ss.ss_fAlphaRef = 0.0f;
  ss.ss_bFullBright = TRUE;
  ss.ss_bOpaque = FALSE;
  ss.ss_ctMaxBones = 999;
  BOOL bTranslucentSeen = FALSE;
  BOOL bAlphaTestedSeen = FALSE;
  for (INDEX i = 0; i < PassCount(pmtr); i++) {
    const CShaderState p = PassState(pmtr->sc_ascShaderConfigs[i]);
    ss.ss_bFullBright = ss.ss_bFullBright && p.ss_bFullBright;
    ss.ss_bSingleSided = ss.ss_bSingleSided || p.ss_bSingleSided;
    ss.ss_ctMaxBones = p.ss_ctMaxBones < ss.ss_ctMaxBones ? p.ss_ctMaxBones : ss.ss_ctMaxBones;
    if (ss.ss_bOpaque) {
      continue;
    }
    if (p.ss_bOpaque) {
      ss.ss_eBlendType = GFU_BT_OPAQUE;
      if (p.ss_fAlphaRef > 0.0f) {
        if (ss.ss_fAlphaRef == 0.0f) {
          ss.ss_fAlphaRef = p.ss_fAlphaRef;
          ss.ss_ptoAlphaTexture = p.ss_ptoAlphaTexture;
          ss.ss_idUVMap = p.ss_idUVMap;
          ss.ss_fUScale = p.ss_fUScale;
          ss.ss_fVScale = p.ss_fVScale;
          ss.ss_fUOffset = p.ss_fUOffset;
          ss.ss_fVOffset = p.ss_fVOffset;
        }
        bAlphaTestedSeen = TRUE;
      } else if (p.ss_eDepthFunc != GFX_EQUAL) {
        ss.ss_bOpaque = TRUE;
        ss.ss_ptoAlphaTexture = nullptr;
        ss.ss_idUVMap = IDENT{};
        ss.ss_fUScale = 1.0f;
        ss.ss_fVScale = 1.0f;
        ss.ss_fUOffset = 0.0f;
        ss.ss_fVOffset = 0.0f;
      }
    } else if (!(bAlphaTestedSeen && p.ss_eDepthFunc == GFX_EQUAL)) {
      ss.ss_eBlendType = p.ss_eBlendType;
      ss.ss_ptoAlphaTexture = p.ss_ptoAlphaTexture;
      ss.ss_idUVMap = p.ss_idUVMap;
      ss.ss_fUScale = p.ss_fUScale;
      ss.ss_fVScale = p.ss_fVScale;
      ss.ss_fUOffset = p.ss_fUOffset;
      ss.ss_fVOffset = p.ss_fVOffset;
      bTranslucentSeen = TRUE;
    }
  }
  if (ss.ss_ctMaxBones == 999) {
    ss.ss_ctMaxBones = 0;
  }
  ss.ss_bOpaque = ss.ss_bOpaque || !bTranslucentSeen;
}

}  // namespace DrovaneEngine
