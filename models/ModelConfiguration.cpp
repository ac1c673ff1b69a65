// Model configurations: construction and destruction of what a model owns, the mdl* accessors,
// the checks after a read, finalising for a platform, unsharing, the editing-kit forwarding, the
// default resource and the service.
#include "models/ModelConfiguration.h"

#include <unordered_map>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Serialise.h"
#include "Core/Stock.h"
#include "materials/Material.h"
#include "models/AnimEvent.h"
#include "models/AnimQueue.h"
#include "models/Destruction.h"
#include "models/MechanismHooks.h"
#include "models/Mesh.h"
#include "models/ModelMutator.h"
#include "models/RenderMesh.h"
#include "models/ModelsDeclarationUnits.h"
#include "models/Skeleton.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {

// Holds together what a model owns or refers to, and gives the rest of the engine plain functions
// to reach it. A configuration is created through the metadata system, filled by a read, a copy or
// the setters, and repaired after a read or copy so that its child tree has no loops and a bounded
// depth. Children, the anim host and custom data are owned and deleted with it, while meshes, the
// skeleton and the holders are held by smart pointers. Editing and mechanisms go through an
// assigned kit and hooks, which may be null. Null arguments mostly end in corLogGuardBreach() and
// a neutral result.
IModelEditingKit* _pkitModel = nullptr;  // not owned; null until the host assigns one

// Forgets the kit without deleting it, since it belongs to whoever assigned it.
void ResetModelKit() { _pkitModel = nullptr; }
CResetHook _rhModelKit(&ResetModelKit);

// The host comes from mdNew, so it must be released with mdDelete, as the configuration's
// destructor does.
CModelAnimHost* NewAnimHost(CModelConfiguration* pmc) {
  CModelAnimHost* pmah = static_cast<CModelAnimHost*>(mdNew(CModelAnimHost::md_pdtDataType).mp_pObject);
  pmah->mah_pmcOwner = pmc;
  return pmah;
}

CString QuotedFileName(const CModelConfiguration* pmc) {
  const CString strFile = pmc->GetFileName();
  return strFile.Length() > 0 ? strFile : CString("<unnamed>");
}

// The height of a configuration's child tree: 0 without children. -1 when a chain of children
// leads back to a configuration already on the way down, -2 when it nests deeper than the limit.
// Each configuration is measured once.
class CChildTreeCheck {
 public:
  // A depth-first walk that remembers finished heights, so a model reached by several routes is
  // not walked again. Negative results are errors and are passed straight up.
  INDEX Height(const CModelConfiguration* pmc, INDEX iDepth) {
    if (iDepth > MDL_MAX_CHILD_DEPTH) return -2;
    auto it = ctc_mapHeights.find(pmc);
    if (it != ctc_mapHeights.end()) {
      // The model is still being measured further up, so this route has come back to it.
      if (it->second == ON_PATH) return -1;
      // A remembered height must be checked again at the new depth. With a limit of 32, a tree of
      // height 5 is fine at depth 3 but too deep at depth 28, because 28 + 5 = 33.
      if (iDepth + it->second > MDL_MAX_CHILD_DEPTH) return -2;
      return it->second;
    }
    ctc_mapHeights[pmc] = ON_PATH;
    INDEX iHeight = 0;
    for (INDEX i = 0; i < pmc->mc_cmiChildren.Count(); i++) {
      CModelConfigChild* pmcc = pmc->mc_cmiChildren.Pointer(i);
      if (pmcc == nullptr) continue;
      const INDEX iChild = InstanceHeight(pmcc->mcc_miChild, iDepth + 1);
      if (iChild < 0) {
        // After a failure the entry must not stay marked as on the path, or a later visit with
        // this checker would report a loop that is not there.
        ctc_mapHeights.erase(pmc);
        return iChild;
      }
      // A child without children of its own has height 0 and makes its parent 1. The tallest child
      // decides.
      if (iChild + 1 > iHeight) iHeight = iChild + 1;
    }
    ctc_mapHeights[pmc] = iHeight;
    return iHeight;
  }

  // The height below an instance at that depth: its configuration's tree and the children its
  // mutator attaches (one level further down), which a file may hold as well.
  INDEX InstanceHeight(const CModelInstance& mi, INDEX iDepth) {
    if (iDepth > MDL_MAX_CHILD_DEPTH) return -2;
    INDEX iHeight = 0;
    const CModelConfiguration* pmc = const_cast<CModelInstance&>(mi).mi_pmcConfiguration.Get();
    if (pmc != nullptr) {
      // The configuration sits at the same depth as the instance that uses it; only its children
      // are one level further down.
      iHeight = Height(pmc, iDepth);
      if (iHeight < 0) return iHeight;
    }
    if (mi.mi_pmmMutator == nullptr) return iHeight;
    const CDynamicContainer<CModelConfigChild>& cmcc = mi.mi_pmmMutator->mm_cmiChildren;
    for (INDEX i = 0; i < cmcc.Count(); i++) {
      if (cmcc.Pointer(i) == nullptr) continue;
      const INDEX iChild = InstanceHeight(cmcc.Pointer(i)->mcc_miChild, iDepth + 1);
      if (iChild < 0) return iChild;
      // The taller of the two branches counts: the configuration's own children or those the
      // mutator attaches.
      if (iChild + 1 > iHeight) iHeight = iChild + 1;
    }
    return iHeight;
  }

  // Enters a model as already on the way down, so that a tree which reaches it again is reported
  // as a loop.
  void MarkOnPath(const CModelConfiguration* pmc) { ctc_mapHeights[pmc] = ON_PATH; }

 private:
  // Kept apart from real heights, which are never negative, and from the results -1 and -2.
  static constexpr INDEX ON_PATH = -100;
  std::unordered_map<const CModelConfiguration*, INDEX> ctc_mapHeights;
};

// Releases the models of an instance and of every child its mutator holds, all the way down.
// (A list instead of recursion: a file may nest them deeper than the stack would take.)
void DropModels(CModelInstance& miTop) {
  // Holds instances still to be cleared. The pointers are borrowed from the mutators, which stay
  // untouched; only the model references are dropped.
  std::vector<CModelInstance*> apmi{&miTop};
  while (!apmi.empty()) {
    CModelInstance* pmi = apmi.back();
    apmi.pop_back();
    pmi->mi_pmcConfiguration = nullptr;
    if (pmi->mi_pmmMutator == nullptr) continue;
    const CDynamicContainer<CModelConfigChild>& cmcc = pmi->mi_pmmMutator->mm_cmiChildren;
    for (INDEX i = 0; i < cmcc.Count(); i++) {
      if (cmcc.Pointer(i) != nullptr) apmi.push_back(&cmcc.Pointer(i)->mcc_miChild);
    }
  }
}

}  // namespace

// ---- Custom data, mesh instances, children, the anim host ----

CString CMeshModifier::mdGetName() {
  // The LOD comes first, then the surface, with an invalid id shown as a wildcard. A modifier for
  // surface "Glass" on no particular LOD reads "<any>:Glass".
  auto Name = [](IDENT id) { return id.IsValid() ? CString(strConvertIDToString(id)) : CString("<any>"); };
  return Name(mm_idMeshLOD) + ":" + Name(mm_idSurface);
}

CMeshModifierList::CMeshModifierList() { mml_ammModifiers.SetAllocationStep(16); }

// The mesh is shared with the source, but the modifier list is duplicated. Each instance deletes
// its own list, so two must never point at the same one.
CMeshInstance::CMeshInstance(const CMeshInstance& mshi) : mshi_spMesh(mshi.mshi_spMesh) {
  if (mshi.mshi_pmmlModifiers != nullptr) mshi_pmmlModifiers = new CMeshModifierList(*mshi.mshi_pmmlModifiers);
}

CMeshInstance& CMeshInstance::operator=(const CMeshInstance& mshi) {
  // Without this check an assignment to itself would delete the list and then try to copy from it.
  if (this == &mshi) return *this;
  mshi_spMesh = mshi.mshi_spMesh;
  delete mshi_pmmlModifiers;
  mshi_pmmlModifiers = mshi.mshi_pmmlModifiers != nullptr ? new CMeshModifierList(*mshi.mshi_pmmlModifiers) : nullptr;
  return *this;
}

CMeshInstance::~CMeshInstance() {
  delete mshi_pmmlModifiers;
  mshi_pmmlModifiers = nullptr;
}

CModelConfigChild::CModelConfigChild() : mcc_idName(strConvertStringToID("Unnamed")) {}

CString CModelConfigChild::mdGetName() {
  CString str = strConvertIDToString(mcc_idName);
  // The suffix appears only in the display name; the stored id does not change.
  if (mcc_bHidden) str += " (hidden)";
  return str;
}

// The host passes the change on to the model that holds it. Without an owner the call does
// nothing.
void CModelAnimHost::MarkChanged(SLONG slFlags) {
  if (mah_pmcOwner != nullptr) mah_pmcOwner->CResource::MarkChanged(ULONG(slFlags));
}

// Returns the owning model, or null while the host has none.
CResource* CModelAnimHost::GetResource() { return mah_pmcOwner; }

// ---- The configuration ----

CModelConfiguration::CModelConfiguration() : mc_pmahAnimHost(NewAnimHost(this)) { mc_cmiChildren.SetAllocationStep(16); }

CModelConfiguration::~CModelConfiguration() {
  // The type is asked from the object itself, so that a derived class is destroyed as what it
  // really is. The custom data below is handled the same way.
  if (mc_pmahAnimHost != nullptr) mdDelete(CMetaPointer(mc_pmahAnimHost->mdGetDataType(), mc_pmahAnimHost));
  mc_pmahAnimHost = nullptr;
  mc_pmthMechanisms = nullptr;
  mc_pdhDestructions = nullptr;
  // The edit object is made by the kit and has to be deleted by it, so this needs the kit still
  // assigned.
  if (_pkitModel != nullptr && mc_pemcEdit != nullptr) _pkitModel->DeleteEditModelConfig(mc_pemcEdit);
  mc_pemcEdit = nullptr;
  if (mc_pcmdCustomData != nullptr) mdDelete(CMetaPointer(mc_pcmdCustomData->mdGetDataType(), mc_pcmdCustomData));
  mc_pcmdCustomData = nullptr;
  // The container holds plain pointers, and the children belong to this configuration. They are
  // deleted one by one before the list is cleared.
  for (INDEX i = 0; i < mc_cmiChildren.Count(); i++) {
    CModelConfigChild* pmcc = mc_cmiChildren.Pointer(i);
    if (pmcc != nullptr) mdDelete(CMetaPointer(CModelConfigChild::md_pdtDataType, pmcc));
  }
  mc_cmiChildren.Clear();
  mc_amshMeshes.Clear();
  mc_psklSkeletion = nullptr;
}

void CModelConfiguration::mdPostRead() { AfterReadOrCopy(TRUE); }
void CModelConfiguration::mdPostCopy() { AfterReadOrCopy(FALSE); }

// Brings the object into the state the other functions count on, in this order: a host with the
// right owner, no null children, relinked instances, a bounded child tree, and last the fade and
// cull ranges.
void CModelConfiguration::AfterReadOrCopy(BOOL bRead) {
  // A damaged file may leave the owned host out; a configuration always has one.
  if (mc_pmahAnimHost == nullptr) mc_pmahAnimHost = NewAnimHost(this);
  // The owner is not among the host's declared members, so it has to be set again after a read or
  // a copy.
  mc_pmahAnimHost->mah_pmcOwner = this;
  // Children: null slots go, the embedded instances point back at themselves, and a child whose
  // model leads back to this configuration or nests too deep loses its model, so that no
  // traversal can loop or run away and no reference cycle keeps the models alive.
  while (mc_cmiChildren.Count() > 0) {
    // The search starts anew after each removal and the loop ends when no null is found. The
    // remaining children keep their order.
    INDEX iNull = -1;
    for (INDEX i = 0; i < mc_cmiChildren.Count() && iNull < 0; i++) {
      if (mc_cmiChildren.Pointer(i) == nullptr) iNull = i;
    }
    if (iNull < 0) break;
    mc_cmiChildren.RemoveKeepOrder(nullptr);
  }
  for (INDEX i = 0; i < mc_cmiChildren.Count(); i++) {
    CModelConfigChild& mcc = *mc_cmiChildren.Pointer(i);
    mcc.mcc_miChild.RelinkParts();
    // With neither a model nor a mutator there is nothing that could loop or nest.
    if (mcc.mcc_miChild.mi_pmcConfiguration.Get() == nullptr && mcc.mcc_miChild.mi_pmmMutator == nullptr) continue;
    // This configuration is on the way down, so a child leading back to it is a cycle.
    CChildTreeCheck ctc;
    ctc.MarkOnPath(this);
    // A direct child stands at depth 1, as this configuration is depth 0.
    const INDEX iResult = ctc.InstanceHeight(mcc.mcc_miChild, 1);
    if (iResult < 0) {
      conErrorF("Model '%1': child '%2' refused: its model %3.\n", QuotedFileName(this),
                strConvertIDToString(mcc.mcc_idName),
                iResult == -1 ? "leads back to a model that contains it" : "nests deeper than 32 models");
      // The children its mutator attaches lose their models too: the loop or the depth may lie
      // among them. Nothing is deleted here, since the objects read still await their own hooks.
      DropModels(mcc.mcc_miChild);
    }
  }
  (void)bRead;
  // Runs last, when the child list is already free of nulls and refused models.
  mdlUpdateFadeAndCullRanges(this);
}

namespace {

// An exception while measuring becomes a size of 0, so one bad object does not stop the whole
// statistics row.
SLONG ResourceSize(CObject* pobj) {
  try {
    return mdGetResourceSize_t(pobj);
  } catch (const CException&) {
    return 0;
  }
}

// The per-LOD pieces of the statistics row, for the local meshes in order.
struct CMeshCounts {
  CString mc_strSurfaces, mc_strVertices, mc_strTriangles, mc_strShaders, mc_strWeights, mc_strTangents;
  CString mc_strUVMaps, mc_strColorMaps;
  INDEX mc_ctLODs = 0;
  // FALSE when the render mesh yields a null LOD, section or surface.
  BOOL Add(CRenderMesh* prm) {
    // Adds to the strings already there, so several local meshes follow one another in the same
    // column.
    const INDEX ctLODs = mdlGetRenderMeshLODCount(prm);
    for (INDEX iLOD = 0; iLOD < ctLODs; iLOD++) {
      CRenderMeshLOD* prml = mdlGetRenderMeshLOD(prm, iLOD);
      // The pieces of the LODs finished before a failure stay in the strings; the caller then
      // leaves the row empty.
      if (prml == nullptr) return FALSE;
      INDEX ctSurfaces = 0, ctVertices = 0, ctTriangles = 0, ctShaders = 0, ctWeights = 0, ctTangents = 0;
      for (INDEX iSection = 0; iSection < mdlGetSectionsCount(prml); iSection++) {
        CRenderMeshSection* prmsec = mdlGetSection(prml, iSection);
        if (prmsec == nullptr) return FALSE;
        for (INDEX iSurface = 0; iSurface < mdlGetSurfaceCount(prmsec); iSurface++) {
          const CRenderMeshSurface* prms = mdlGetSurface(prmsec, iSurface);
          if (prms == nullptr) return FALSE;
          ctSurfaces++;
          ctVertices += mdlGetSurfaceVertexCount(prms);
          ctTriangles += mdlGetSurfaceTriangleCount(prms);
          const CShaderPreset* psp = mdlGetSurfaceMaterial(prms);
          // Shaders are counted as the configurations inside a surface's preset; a surface without
          // a preset adds none.
          ctShaders += psp != nullptr ? psp->sc_ascShaderConfigs.Count() : 0;
          ctWeights += mdlGetSurfaceWeightsCount(prms);
          ctTangents += mdlGetSurfaceTangentsCount(prms);
        }
      }
      CStaticStackArray<IDENT> aidUV, aidColor;
      rmGetUVMaps(prml, aidUV);
      rmGetColorMaps(prml, aidColor);
      // One piece is the LOD number and the count, so 240 vertices in LOD 1 give "[1:240]".
      auto Piece = [iLOD](INDEX ct) { return strPrintF("[%1:%2]", iLOD, ct); };
      mc_strSurfaces += Piece(ctSurfaces);
      mc_strVertices += Piece(ctVertices);
      mc_strTriangles += Piece(ctTriangles);
      mc_strShaders += Piece(ctShaders);
      mc_strWeights += Piece(ctWeights);
      mc_strTangents += Piece(ctTangents);
      mc_strUVMaps += Piece(aidUV.Count());
      mc_strColorMaps += Piece(aidColor.Count());
    }
    mc_ctLODs = ctLODs;
    return TRUE;
  }
};

}  // namespace

CStockDumpInfo CModelConfiguration::GetSimpleInfoCSV() {
  // Header and row share this format. A new column needs a new place here and an entry of the same
  // width in both argument lists.
  constexpr const char* FORMAT = "%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12,%13,%14,%15,%16";
  CStockDumpInfo sdi;
  sdi.sdi_strHeader =
      strPrintF(FORMAT, strArg("Size [KB]", "9"), strArg("Attachments", "12"), strArg("Meshes", "7"),
                strArg("LODs", "7"), strArg("Surfaces [LOD:n]", "41"), strArg("Vertices [LOD:n]", "42"),
                strArg("Triangles [LOD:n]", "43"), strArg("Shaders [LOD:n]", "41"), strArg("Weights [LOD:n]", "41"),
                strArg("Tangents [LOD:n]", "42"), strArg("UVMaps [LOD:n]", "40"), strArg("ColorMaps [LOD:n]", "43"),
                strArg("Skeleton LODs", "14"), strArg("Skeleton Bones [LOD:(MaxDist)-NBones]", "62"),
                strArg("AnimSets", "9"), strArg("Animations Size", "16"));
  sdi.sdi_strDumpFile = "ModelRelated.csv";
  const CString strOwnFile = GetFileName();
  // A part counts as local when it has no file of its own or names the model's own file. Parts
  // from other files are left out of the detailed counts.
  auto IsLocal = [&strOwnFile](const CResource* pres) {
    const CString strFile = pres->GetFileName();
    return strFile == "" || strFile == strOwnFile;
  };
  CMeshCounts mc;
  for (INDEX i = 0; i < mc_amshMeshes.Count(); i++) {
    CMesh* pmsh = mc_amshMeshes[i].mshi_spMesh.Get();
    if (pmsh == nullptr || !IsLocal(pmsh)) continue;
    CRenderMesh* prm = mshGetRenderMesh(*pmsh);
    if (prm == nullptr) continue;
    if (!mc.Add(prm)) {
      // The header and the dump file name are already set at this point, so the caller gets those
      // with an empty row.
      corLogGuardBreach();
      return sdi;
    }
  }
  INDEX ctSkeletonLODs = 0;
  CString strBones;
  CSkeleton* pskl = mc_psklSkeletion.Get();
  if (pskl != nullptr && IsLocal(pskl)) {
    ctSkeletonLODs = sklGetSkeletonLODCount(pskl);
    for (INDEX iLOD = 0; iLOD < ctSkeletonLODs; iLOD++) {
      const CSkeletonLOD* pslod = sklGetSkeletonLOD(pskl, iLOD);
      strBones += strPrintF("[%1:(%2m)-%3]", iLOD, sklGetSkeletonLODMaxDistance(pslod), sklGetBoneCount(pslod));
    }
  }
  // The column with the number of anim sets counts the whole list, while the size adds up only the
  // local ones.
  CDynamicContainer<const CAnimSet> cas;
  if (mc_pmahAnimHost != nullptr) aniAnimHostEnumerateAnimSets(*mc_pmahAnimHost, cas);
  DOUBLE dAnimSize = 0.0;
  for (INDEX i = 0; i < cas.Count(); i++) {
    const CAnimSet* pas = cas.Pointer(i);
    if (pas != nullptr && IsLocal(pas)) dAnimSize += DOUBLE(ResourceSize(const_cast<CAnimSet*>(pas)));
  }
  sdi.sdi_strRow = strPrintF(
      FORMAT, strArg(DOUBLE(ResourceSize(this)) / 1024.0, "9.2"), strArg(mc_cmiChildren.Count(), "12"),
      strArg(mc_amshMeshes.Count(), "7"), strArg(mc.mc_ctLODs, "7"), strArg(mc.mc_strSurfaces, "41"),
      strArg(mc.mc_strVertices, "42"), strArg(mc.mc_strTriangles, "43"), strArg(mc.mc_strShaders, "41"),
      strArg(mc.mc_strWeights, "41"), strArg(mc.mc_strTangents, "42"), strArg(mc.mc_strUVMaps, "40"),
      strArg(mc.mc_strColorMaps, "43"), strArg(ctSkeletonLODs, "14"), strArg(strBones, "62"),
      strArg(cas.Count(), "9"), strArg(dAnimSize * 0.001, "16.2"));
  return sdi;
}

// Adds the models' mesh sources to the shell string as quoted .lwo paths. Sources body and head,
// for example, give "body.lwo" "head.lwo", each in its own quotes so that spaces in a path do no
// harm.
void CModelConfiguration::GetShellOpenPaths(CString& strOpen, CString& strShell) {
  CString strPaths;
  const INDEX ct = mc_amshMeshes.Count();
  for (INDEX i = 0; i < ct; i++) {
    CMesh* pmsh = mc_amshMeshes[i].mshi_spMesh.Get();
    if (pmsh == nullptr) continue;
    strPaths += "\"";
    strPaths += strNoFileExt(mshGetSourceFileName(pmsh).c_str());
    strPaths += ".lwo\"";
    if (i != ct - 1) strPaths += " ";
  }
  // The base resource fills (clears) both strings, so it runs first and the mesh sources follow.
  CResource::GetShellOpenPaths(strOpen, strShell);
  strShell += strPaths;
}

// Removes for good the modifiers that do not apply to the platform, so it belongs on data meant
// for that platform alone.
void CModelConfiguration::Finalize(EPlatform ePlatform, const char* /*strFileName*/) {
  for (INDEX iMesh = 0; iMesh < mc_amshMeshes.Count(); iMesh++) {
    CMeshModifierList* pmml = mc_amshMeshes[iMesh].mshi_pmmlModifiers;
    if (pmml == nullptr) continue;
    CStaticStackArray<CMeshModifier>& amm = pmml->mml_ammModifiers;
    // Runs backwards because a deletion moves the later entries down; going forwards would skip
    // the one after each deleted entry.
    for (INDEX i = amm.Count() - 1; i >= 0; i--) {
      // The platforms are a bit mask. A mask of 0x5 against platform 0x2 gives 0 and the modifier
      // goes; an empty mask is removed on any platform.
      if ((amm[i].mm_ulPlatforms & ULONG(ePlatform)) != 0) continue;
      amm.Delete(i);
    }
  }
}

// ---- Life and meshes ----

CModelConfiguration* mdlCreateModelConfiguration() {
  return static_cast<CModelConfiguration*>(mdNew(CModelConfiguration::md_pdtDataType).mp_pObject);
}

// The array has a fixed size, so a new one with one more place is filled and moved in. The new
// entry has no modifiers, and the copied ones get duplicates of their lists.
void mdlModelConfigAddMesh(CModelConfiguration* pmc, CMesh* pmsh) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return;
  }
  const INDEX ct = pmc->mc_amshMeshes.Count();
  CStaticArray<CMeshInstance> amshi;
  amshi.New(ct + 1);
  for (INDEX i = 0; i < ct; i++) amshi[i] = pmc->mc_amshMeshes[i];
  amshi[ct].mshi_spMesh = pmsh;
  pmc->mc_amshMeshes = std::move(amshi);
}

// Removes only the first entry that holds the mesh, together with its modifiers. Later entries
// with the same mesh stay, and if none matches nothing changes.
void mdlModelConfigRemoveRenderMesh(CModelConfiguration* pmc, CMesh* pmsh) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return;
  }
  const INDEX ct = pmc->mc_amshMeshes.Count();
  for (INDEX iFound = 0; iFound < ct; iFound++) {
    if (pmc->mc_amshMeshes[iFound].mshi_spMesh.Get() != pmsh) continue;
    CStaticArray<CMeshInstance> amshi;
    // Removing the only mesh leaves the new array without any allocation, that is, empty.
    if (ct > 1) amshi.New(ct - 1);
    for (INDEX i = 0, k = 0; i < ct; i++) {
      // k moves on only for entries that are kept, which closes the gap and preserves the order.
      if (i != iFound) amshi[k++] = pmc->mc_amshMeshes[i];
    }
    pmc->mc_amshMeshes = std::move(amshi);
    return;
  }
}

void mdlModelConfigurationRemoveAllMeshes(CModelConfiguration* pmc) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return;
  }
  pmc->mc_amshMeshes.Clear();
}

SLONG mdlModelConfigGetMeshCount(CModelConfiguration* pmc) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return pmc->mc_amshMeshes.Count();
}

// An index out of range is logged as a breach, unlike in mdlGetChild(), which quietly returns null
// for it. A valid entry may still hold no mesh and give null.
CMesh* mdlModelConfigGetMesh(CModelConfiguration* pmc, SLONG iMesh) {
  if (pmc == nullptr || iMesh < 0 || iMesh >= pmc->mc_amshMeshes.Count()) {
    corLogGuardBreach();
    return nullptr;
  }
  return pmc->mc_amshMeshes[iMesh].mshi_spMesh.Get();
}

// Appends to the result without emptying it first. Entries without a mesh are passed over, so
// positions need not match the indices of mdlModelConfigGetMesh().
void mdlModelConfigGetMeshes(CModelConfiguration* pmc, CDynamicContainer<CMesh>& cmshResult) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return;
  }
  for (INDEX i = 0; i < pmc->mc_amshMeshes.Count(); i++) {
    CMesh* pmsh = pmc->mc_amshMeshes[i].mshi_spMesh.Get();
    if (pmsh != nullptr) cmshResult.Add(pmsh);
  }
}

// A null skeleton is allowed and takes the present one away.
void mdlModelConfigurationSetSkeleton(CModelConfiguration* pmc, CSkeleton* pskl) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return;
  }
  pmc->mc_psklSkeletion = pskl;
}

CSkeleton* mdlModelConfigurationGetSkeleton(CModelConfiguration* pmc) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  return pmc->mc_psklSkeletion.Get();
}

// The bone depends on the skeleton LOD chosen for the distance. No skeleton, no fitting LOD or a
// LOD without bones gives an invalid id without a log entry.
IDENT mdlGetModelRootBone(CModelConfiguration* pmc, FLOAT fDistance) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return IDENT{};
  }
  CSkeleton* pskl = pmc->mc_psklSkeletion.Get();
  if (pskl == nullptr) return IDENT{};
  const INDEX iLOD = sklFindSkeletonLOD(pskl, fDistance);
  if (iLOD < 0) return IDENT{};
  CSkeletonLOD& slod = pskl->skl_aslodSkeletonLODs[iLOD];
  // Checked before the root is asked for, so that sklGetRootBone() sees only a LOD with bones.
  if (slod.slod_asbBones.Count() == 0) return IDENT{};
  const SkeletonBone* psb = sklGetRootBone(&slod);
  return psb != nullptr ? psb->sb_idName : IDENT{};
}

// ---- Animation ----

CModelAnimHost* mdlModelConfigGetAnimHost(CModelConfiguration* pmc) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  return pmc->mc_pmahAnimHost;
}

// A model without a host or without the animation gives FALSE quietly; only a null configuration
// is logged.
BOOL mdlAnimationExists(CModelConfiguration* pmc, IDENT idAnimation) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  return pmc->mc_pmahAnimHost != nullptr && aniFindAnimationInAnimHost(*pmc->mc_pmahAnimHost, idAnimation) != nullptr;
}

CAnimEvent* mdlFindAnimEvent(CModelConfiguration* pmc, IDENT idAnimation, CDataType* pdtEvent) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  if (pmc->mc_pmahAnimHost == nullptr) return nullptr;
  const CAnimation* pan = aniFindAnimationInAnimHost(*pmc->mc_pmahAnimHost, idAnimation);
  // Null may mean either that the animation is missing or that it has no such event.
  return pan != nullptr ? aniFindAnimEvent(pan, pdtEvent) : nullptr;
}

// ---- Holders and custom data ----

CMechanismHolderHooks mdl_mhhMechanisms;

// The holder's class is not known here, so a hook turns it into the smart object that is stored.
void mdlSetMechanismHolder(CModelConfiguration* pmc, CMechanismTemplateHolder* pmth) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return;
  }
  // Without the hook a holder cannot be stored, and the previous one stays in place. Clearing with
  // null needs no hook and always goes through.
  if (pmth != nullptr && mdl_mhhMechanisms.mhh_pfnToSmart == nullptr) {
    corLogGuardBreach();
    return;
  }
  pmc->mc_pmthMechanisms = pmth != nullptr ? mdl_mhhMechanisms.mhh_pfnToSmart(pmth) : nullptr;
}

CMechanismTemplateHolder* mdlModelConfigurationGetMechanismHolder(CModelConfiguration* pmc) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  CSmartObject* pso = pmc->mc_pmthMechanisms.Get();
  // Also null when a holder is stored but no hook can turn it back, so callers cannot tell that
  // from having no holder.
  if (pso == nullptr || mdl_mhhMechanisms.mhh_pfnFromSmart == nullptr) return nullptr;
  return mdl_mhhMechanisms.mhh_pfnFromSmart(pso);
}

// -1 stands for a missing model, a missing holder, a missing hook or an unknown mechanism alike.
INDEX mdlFindMechanismInModelConfiguration(CModelConfiguration* pmc, IDENT idMechanism) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return -1;
  }
  CMechanismTemplateHolder* pmth = mdlModelConfigurationGetMechanismHolder(pmc);
  if (pmth == nullptr || mdl_mhhMechanisms.mhh_pfnFindMechanism == nullptr) return -1;
  return mdl_mhhMechanisms.mhh_pfnFindMechanism(pmth, idMechanism);
}

BOOL mdlModelConfigurationDoesHaveMechanism(CModelConfiguration* pmc, IDENT idMechanism) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  return mdlFindMechanismInModelConfiguration(pmc, idMechanism) != -1;
}

void mdlDestructionConfigCreateEffects(CDestructionConfig* pdc, CModelRenderable* pmr, FLOAT f, CEntity* pen,
                                       const Vector3f& vParentVelocity, BOOL b) {
  if (pdc == nullptr) {
    corLogGuardBreach();
    return;
  }
  // The plain entity pointer is wrapped in a handle for the call.
  pdc->CreateEffects(pmr, f, Handle<CEntity>(pen), vParentVelocity, b);
}

CDestructionHolder* mdlGetDestructionsHolder(CModelConfiguration* pmc) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  return pmc->mc_pdhDestructions.Get();
}

CCustomModelData* mdlModelConfigGetCustomData(CModelConfiguration* pmc) {
  // A null configuration simply gives null here and is not logged.
  return pmc != nullptr ? pmc->mc_pcmdCustomData : nullptr;
}

// ---- Children ----

CModelConfigChild* mdlCreateChild() {
  return static_cast<CModelConfigChild*>(mdNew(CModelConfigChild::md_pdtDataType).mp_pObject);
}

// Only for a child that is in no configuration's list: the destructor deletes the listed ones
// itself, and would do so a second time. Null is accepted.
void mdlDeleteChild(CModelConfigChild* pmcc) {
  if (pmcc == nullptr) return;
  mdDelete(CMetaPointer(CModelConfigChild::md_pdtDataType, pmcc));
}

// The copy refers to the same model and takes over offset, target bone, name and stretch. The
// hidden flag and any mutator are not taken over. The caller owns the result until it is added to
// a configuration.
CModelConfigChild* mdlCloneChild(CModelConfigChild* pmcc) {
  if (pmcc == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  CModelConfigChild* pmccNew = mdlCreateChild();
  pmccNew->mcc_qvTargetOffset = pmcc->mcc_qvTargetOffset;
  pmccNew->mcc_idTargetBone = pmcc->mcc_idTargetBone;
  pmccNew->mcc_idName = pmcc->mcc_idName;
  pmccNew->mcc_miChild.mi_pmcConfiguration = pmcc->mcc_miChild.mi_pmcConfiguration;
  pmccNew->mcc_miChild.mi_vStretch = pmcc->mcc_miChild.mi_vStretch;
  return pmccNew;
}

// Names need not be unique; the first child in list order wins.
CModelConfigChild* mdlFindChild(CModelConfiguration* pmc, IDENT idName) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  for (INDEX i = 0; i < pmc->mc_cmiChildren.Count(); i++) {
    CModelConfigChild* pmcc = pmc->mc_cmiChildren.Pointer(i);
    if (pmcc != nullptr && pmcc->mcc_idName == idName) return pmcc;
  }
  return nullptr;
}

CModelConfigChild* mdlGetChild(CModelConfiguration* pmc, SLONG iChild) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  if (iChild < 0 || iChild >= pmc->mc_cmiChildren.Count()) return nullptr;
  return pmc->mc_cmiChildren.Pointer(iChild);
}

// Appends the configuration's own pointers, not copies, so the children must not be deleted
// through the result.
void mdlModelConfigurationGetChildren(CModelConfiguration* pmc, CDynamicContainer<CModelConfigChild>& cmccResult) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return;
  }
  for (INDEX i = 0; i < pmc->mc_cmiChildren.Count(); i++) cmccResult.Add(pmc->mc_cmiChildren.Pointer(i));
}

// The configuration owns the child from now on and deletes it in its destructor. The loop and
// depth checks run after a read or a copy and not here, so the caller must not add a child whose
// model leads back to this one.
void mdlModelConfigurationAddChild(CModelConfiguration* pmc, CModelConfigChild* pmcc) {
  if (pmc == nullptr || pmcc == nullptr) {
    corLogGuardBreach();
    return;
  }
  pmc->mc_cmiChildren.Add(pmcc);
}

// Expands to a test that leaves the calling function. Setters pass nothing and return plainly;
// getters pass the value a null child yields.
#define MDL_CHILD_GUARD(ret)  \
  if (pmcc == nullptr) {      \
    corLogGuardBreach();      \
    return ret;               \
  }

void mdlSetChildName(CModelConfigChild* pmcc, IDENT idName) {
  MDL_CHILD_GUARD()
  pmcc->mcc_idName = idName;
}
IDENT mdlGetChildName(CModelConfigChild* pmcc) {
  MDL_CHILD_GUARD(IDENT{})
  return pmcc->mcc_idName;
}
void mdlSetChildTarget(CModelConfigChild* pmcc, IDENT idBone) {
  MDL_CHILD_GUARD()
  pmcc->mcc_idTargetBone = idBone;
}
IDENT mdlGetChildTarget(CModelConfigChild* pmcc) {
  MDL_CHILD_GUARD(IDENT{})
  return pmcc->mcc_idTargetBone;
}
void mdlSetChildOffset(CModelConfigChild* pmcc, const QuatVect& qvOffset) {
  MDL_CHILD_GUARD()
  pmcc->mcc_qvTargetOffset = qvOffset;
}
// A null child yields the identity, an offset that moves nothing.
QuatVect mdlGetChildOffset(CModelConfigChild* pmcc) {
  MDL_CHILD_GUARD(QuatVect::Identity())
  return pmcc->mcc_qvTargetOffset;
}
// Set through the instance's own function and not written to the field directly, unlike the name,
// bone and offset.
void mdlSetChildStretch(CModelConfigChild* pmcc, const Vector3f& vStretch) {
  MDL_CHILD_GUARD()
  mdlModelInstanceSetStretch(&pmcc->mcc_miChild, vStretch);
}
Vector3f mdlGetChildStretch(CModelConfigChild* pmcc) {
  // The extra parentheses are needed: the preprocessor would otherwise split the braces at their
  // commas into three macro arguments.
  MDL_CHILD_GUARD((Vector3f{1.0f, 1.0f, 1.0f}))
  return pmcc->mcc_miChild.mi_vStretch;
}
// Changes only the reference; stretch, offset and target bone of the child stay as they are. Null
// takes the model away.
void mdlSetChildModel(CModelConfigChild* pmcc, CModelConfiguration* pmc) {
  MDL_CHILD_GUARD()
  pmcc->mcc_miChild.mi_pmcConfiguration = pmc;
}
CModelConfiguration* mdlGetChildModel(CModelConfigChild* pmcc) {
  MDL_CHILD_GUARD(nullptr)
  return pmcc->mcc_miChild.mi_pmcConfiguration.Get();
}
// The instance is embedded in the child, so the pointer is good only as long as the child exists.
CModelInstance* mdlGetChildInstance(CModelConfigChild* pmcc) {
  MDL_CHILD_GUARD(nullptr)
  return &pmcc->mcc_miChild;
}
void mdlShowChild(CModelConfigChild* pmcc) {
  MDL_CHILD_GUARD()
  pmcc->mcc_bHidden = FALSE;
}
void mdlHideChild(CModelConfigChild* pmcc) {
  MDL_CHILD_GUARD()
  pmcc->mcc_bHidden = TRUE;
}
// A null child counts as not hidden, after the breach has been logged.
BOOL mdlIsChildHidden(CModelConfigChild* pmcc) {
  MDL_CHILD_GUARD(FALSE)
  return pmcc->mcc_bHidden;
}

#undef MDL_CHILD_GUARD

// ---- Box ----

Box3f mdlModelConfigurationGetBoundingBox(const CModelConfiguration* pmc) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    // The empty box stands for no model, while a configuration returns whatever box was stored.
    return Box3f::Empty();
  }
  return pmc->mc_boxBoundingBox;
}

// Stores the box as given and does not recalculate the fade and cull ranges.
void mdlModelConfigurationSetBoundingBox(CModelConfiguration* pmc, const Box3f& box) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return;
  }
  pmc->mc_boxBoundingBox = box;
}

// ---- Editing ----

void mdlAssignEditingKit(IModelEditingKit* pkit) { _pkitModel = pkit; }

void mdlEnableEditMode(CModelConfiguration* pmc) {
  if (pmc == nullptr || _pkitModel == nullptr) {
    corLogGuardBreach();
    return;
  }
  // The edit object is made at the first call and used again after that, so switching editing off
  // and on keeps the same one.
  if (pmc->mc_pemcEdit == nullptr) pmc->mc_pemcEdit = _pkitModel->CreateEditModelConfig();
  _pkitModel->EnableEditMode(pmc->mc_pemcEdit);
}

// Editing ends but the edit object remains, to be deleted with the configuration. Calling this
// before editing was ever enabled is logged as a breach.
void mdlDisableEditMode(CModelConfiguration* pmc) {
  if (pmc == nullptr || pmc->mc_pemcEdit == nullptr || _pkitModel == nullptr) {
    corLogGuardBreach();
    return;
  }
  _pkitModel->DisableEditMode(pmc->mc_pemcEdit);
}

// A plain question, so missing pieces give FALSE without a breach being logged.
BOOL mdlIsOpenForEdit(const CModelConfiguration* pmc) {
  return pmc != nullptr && pmc->mc_pemcEdit != nullptr && _pkitModel != nullptr &&
         _pkitModel->IsOpenForEdit(pmc->mc_pemcEdit) != 0;
}

CEditModelConfig* mdlGetEditModelConfig(CModelConfiguration* pmc) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  return pmc->mc_pemcEdit;
}

// ---- Resource operations ----

void mdlModelConfigurationGetShellOpenPaths(CModelConfiguration* pmc, CString& strOpen, CString& strShell) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return;
  }
  pmc->GetShellOpenPaths(strOpen, strShell);
}

// Gives the instance its own copy of a shared model. The skeleton, meshes, anim sets, mechanism
// holder, child models and custom data are checked before anything is copied, so a refusal leaves
// the instance as it was.
BOOL mdlUnshareModelConfig(CModelInstance* pmi) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  CModelConfiguration* pmc = pmi->mi_pmcConfiguration.Get();
  if (pmc == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  // A model that is not shared needs no copy, and that counts as success.
  if (!pmc->IsShared()) return TRUE;
  const CString strFile = pmc->GetFileName();
  // Prints the reason with the file name and returns FALSE, so each check can refuse in a single
  // statement.
  auto Refuse = [&](const char* strFormat) {
    conWarningF(strFormat, strFile);
    return FALSE;
  };
  if (pmc->mc_psklSkeletion.Get() != nullptr && !pmc->mc_psklSkeletion->IsShared()) {
    return Refuse("Can't unshare model %1, because it has local skeleton\n");
  }
  for (INDEX i = 0; i < pmc->mc_amshMeshes.Count(); i++) {
    CMesh* pmsh = pmc->mc_amshMeshes[i].mshi_spMesh.Get();
    if (pmsh != nullptr && !pmsh->IsShared()) return Refuse("Can't unshare model %1, because it has local mesh\n");
  }
  if (pmc->mc_pmahAnimHost != nullptr) {
    CDynamicContainer<const CAnimSet> cas;
    aniAnimHostEnumerateAnimSets(*pmc->mc_pmahAnimHost, cas);
    for (INDEX i = 0; i < cas.Count(); i++) {
      if (!cas.Pointer(i)->IsShared()) return Refuse("Can't unshare model %1, because it has local animsets\n");
    }
  }
  CMechanismTemplateHolder* pmth = mdlModelConfigurationGetMechanismHolder(pmc);
  // If there is a holder but no hook to ask whether it is shared, the answer is taken as no and
  // the request is refused.
  if (pmth != nullptr && (mdl_mhhMechanisms.mhh_pfnIsShared == nullptr || !mdl_mhhMechanisms.mhh_pfnIsShared(pmth))) {
    return Refuse("Can't unshare model %1, because it has local mechanism template holder\n");
  }
  for (INDEX i = 0; i < pmc->mc_cmiChildren.Count(); i++) {
    CModelConfiguration* pmcChild = pmc->mc_cmiChildren.Pointer(i)->mcc_miChild.mi_pmcConfiguration.Get();
    if (pmcChild != nullptr && !pmcChild->IsShared()) {
      return Refuse("Can't unshare model %1, because it has local children\n");
    }
  }
  if (pmc->mc_pcmdCustomData != nullptr && !pmc->mc_pcmdCustomData->IsShared()) {
    return Refuse("Can't unshare model %1, because it has local custom data\n");
  }
  CResource* presCopy = resUnshareResource(pmc);
  if (presCopy == nullptr) return FALSE;
  // Only this instance moves to the copy; others that use the shared model keep it.
  pmi->mi_pmcConfiguration = static_cast<CModelConfiguration*>(presCopy);
  return TRUE;
}

CResource* mdlCreateDefaultModelConfiguration(IDENT /*idClass*/) {
  CModelConfiguration* pmc = mdlCreateModelConfiguration();
  // The smart pointer holds the new mesh until the configuration has its own reference.
  Ptr<CResource> presMesh = rscCreateDefaultResource("CMesh");
  // The resource is created by class name, so its type is confirmed before the cast. If the mesh
  // is missing or of another type, the model is returned without meshes.
  if (presMesh.Get() != nullptr && mdIsDerivedFrom(presMesh->mdGetDataType(), CMesh::md_pdtDataType)) {
    mdlModelConfigAddMesh(pmc, static_cast<CMesh*>(presMesh.Get()));
  }
  return pmc;
}

// ---- The service ----

namespace {

void StartModelConfigService() {
  rscRegisterBrowseInfo("CModelConfiguration", "Models", "*.mdl", "CModelConfiguration", "Model");
  rscRegisterDefaultResourceCreator("CModelConfiguration", &mdlCreateDefaultModelConfiguration);
}

// Undoes the start step with the same arguments; a change in one function has to be repeated in
// the other.
void StopModelConfigService() {
  rscUnregisterBrowseInfo("CModelConfiguration", "Models", "*.mdl", "CModelConfiguration", "Model");
  rscUnregisterDefaultResourceCreator("CModelConfiguration");
}

}  // namespace

// Ties the two functions above to the life of the service, so model files can be browsed and
// default models created only while it runs.
CService _svc_ModelConfig("ModelConfig", "Application", 11, &StartModelConfigService, &StopModelConfigService,
                          SST_AUTOMATIC, 100);

// ---- Declarations ----

void mdDeclareCustomModelData() {
  // The class may be asked for from several places, and only the first call declares it.
  if (mdIsDeclared(CCustomModelData::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CCustomModelData, "CCustomModelData", 1, "", DTF_ABSTRACT);
  MD_END_CLASS();
}

void mdDeclareModelConfiguration() {
  if (mdIsDeclared(CModelConfiguration::md_pdtDataType)) return;
  // The classes that the members below refer to are declared first.
  mdDeclareSkeleton();
  mdDeclareMesh();
  mdDeclareAnimHost();
  mdDeclareCustomModelData();
  mdDeclareModelInstance();
  mdDeclareDestructionHolder();
  // The order goes from the inside out: modifier, modifier list, mesh instance, child, host and at
  // last the configuration, so each class follows the ones it contains.
  MD_BEGIN_CLASS(CMeshModifier, "CMeshModifier", 2, "", 0);
  MD_MEMBER(mm_idSurface, "IDENT", "Surface", "1", 0);
  MD_MEMBER(mm_idMeshLOD, "IDENT", "MeshLOD", "4", 0);
  MD_MEMBER(mm_ulPlatforms, "EPlatform", "Platforms", "5", 0);
  MD_MEMBER(mm_pmtrMaterial, "Ptr<CShaderPreset>", "Material", "3", 0xB);
  MD_HOOK(MD_GETNAME, &CMeshModifier::mdGetName);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMeshModifierList, "CMeshModifierList", 1, "", 0);
  MD_MEMBER(mml_ammModifiers, "CStaticStackArray<CMeshModifier>", "Modifiers", "1", 0x30);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMeshInstance, "CMeshInstance", 2, "", 0);
  MD_MEMBER(mshi_spMesh, "Ptr<CMesh>", "Mesh", "1", 0xB);
  MD_MEMBER(mshi_pmmlModifiers, "CMeshModifierList*", "Modifier list", "2", 0x2005);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CModelConfigChild, "CModelConfigChild", 2, "", 0);
  MD_MEMBER(mcc_idName, "IDENT", "Name", "1", 0);
  MD_MEMBER(mcc_bHidden, "BOOL", "Hidden", "5", 0);
  MD_MEMBER(mcc_idTargetBone, "IDENT", "Target bone", "2", 0);
  MD_MEMBER(mcc_qvTargetOffset, "QuatVect", "Target offset", "3", 0);
  MD_MEMBER(mcc_miChild, "CModelInstance", "Model instance", "4", 0);
  MD_HOOK(MD_GETNAME, &CModelConfigChild::mdGetName);
  MD_END_CLASS();
  // No members are listed, so the owner pointer is not part of the declared data and has to be
  // restored by the hooks of the configuration.
  MD_BEGIN_CLASS(CModelAnimHost, "CModelAnimHost", 1, "CAnimHost", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CEditModelConfig, "CEditModelConfig", 1, "CObject", DTF_ABSTRACT);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CModelConfiguration, "CModelConfiguration", 12, "CResource", 0);
  MD_MEMBER(mc_psklSkeletion, "Ptr<CSkeleton>", "Skeleton", "2", 0xB);
  MD_MEMBER(mc_amshMeshes, "CStaticArray<CMeshInstance>", "Meshes", "3", 0x31);
  MD_MEMBER(mc_pmahAnimHost, "CModelAnimHost*", "Anim host", "9", SMF_OWNED);
  MD_MEMBER(mc_pmthMechanisms, "Ptr<CMechanismTemplateHolder>", "Meshanisms", "10", 0xB);
  MD_MEMBER(mc_pdhDestructions, "Ptr<CDestructionHolder>", "Destructions", "14", 0xB);
  MD_MEMBER(mc_cmiChildren, "CDynamicContainer<CModelConfigChild>", "Children", "8", 0x2030);
  MD_MEMBER(mc_pcmdCustomData, "CCustomModelData*", "Schemes", "16", 0x2003);
  MD_MEMBER(mc_boxBoundingBox, "Box3f", "", "1", 0);
  MD_MEMBER(mc_fFadeOutStart, "FLOAT", "", "6", 0);
  MD_MEMBER(mc_fFadeOutEnd, "FLOAT", "", "7", 0);
  MD_MEMBER(mc_fMaxDistance, "FLOAT", "", "12", 0);
  MD_MEMBER(mc_pemcEdit, "CEditModelConfig*", "Edit", "13", 0x2100);
  // Both hooks lead to AfterReadOrCopy(), which repairs the host and the children before the model
  // is used.
  MD_HOOK(MD_POSTREAD, &CModelConfiguration::mdPostRead);
  MD_HOOK(MD_POSTCOPY, &CModelConfiguration::mdPostCopy);
  MD_END_CLASS();
  // The service is registered only if no data of that name is known yet.
  if (mdFindDataByName("_svc_ModelConfig") == nullptr) MD_SERVICE(_svc_ModelConfig);
}

}  // namespace DrovaneEngine
