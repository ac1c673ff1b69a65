// The collision subsystem's declarations to the meta-data: the domain and its setting, the grid
// with its nodes and links, the hull base and its template, and the collision-mesh settings.
#include "Core/MetaDeclare.h"
#include "collision/CollisionDomain.h"
#include "collision/CollisionGrid.h"
#include "collision/CollisionMeshSettings.h"
#include "collision/Hull.h"
#include "collision/HullCategories.h"
#include "startup/NativeCall.h"
#include "collision/CollisionDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

BOOL cld_bUseCollisionMeshTree = TRUE;
BOOL cld_bRenderSplitPlanes = FALSE;
BOOL cld_bRenderCollisionMeshFeatures = FALSE;
BOOL cld_bRenderSingleCollisionMeshNode = FALSE;
INDEX cld_iCollisionMeshNodeToRender = 0;

void mdDeclareCollisionDomain() {
  if (mdIsDeclared(CCollisionDomain::md_pdtDataType)) return;  // a second start-up in the same process
  MD_SETTING(cld_bUseCollisionGrid, "BOOL", DIF_CONSOLE, "Use collision grid");
  MD_BEGIN_CLASS(CCollisionDomain, "CCollisionDomain", 1, "", 0);
  // The hull lists are the hulls' entities' to own: a meta-data delete of the domain must not
  // delete what they point to. They are written (as references) and not copied.
  MD_MEMBER(cd_chuHulls, "CDynamicContainer<CHull>", "", "1", SMF_DONTCOPY);
  MD_MEMBER(cd_pcgCollisionGrid, "CCollisionGrid*", "", "2", SMF_DONTCOPY | SMF_OWNED);
  MD_MEMBER(cd_chuActiveHulls, "CDynamicContainer<CHull>", "", "3", SMF_DONTCOPY);
  MD_MEMBER(cd_bProcessingCollisions, "BOOL", "", "4", 0);
  // The next serial number, so hulls made after a load get the numbers they would have got.
  MD_MEMBER(cd_ulNextSerial, "ULONG", "", "5", 0);
  MD_HOOK(MD_POSTREAD, &CCollisionDomain::mdPostRead);
  MD_END_CLASS();
}

void mdDeclareCollisionGrid() {
  if (mdIsDeclared(CCollisionGrid::md_pdtDataType)) return;  // a second start-up in the same process
  MD_BEGIN_CLASS(CGridNode, "CGridNode", 1, "", 0);
  MD_MEMBER(gnd_aiChild, "INDEX[4]", "", "1", 0);
  MD_MEMBER(gnd_iFirstLink, "INDEX", "", "2", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CGridLink, "CGridLink", 1, "", 0);
  MD_MEMBER(glnk_pHull, "CHull*", "", "1", 0);
  MD_MEMBER(glnk_iNextLink, "INDEX", "", "2", 0);
  MD_END_CLASS();
  // The nodes and links are rebuilt from the hulls after a read (the domain's post-read), so
  // they are neither written nor copied: a file never carries indices into them.
  MD_BEGIN_CLASS(CCollisionGrid, "CCollisionGrid", 1, "", 0);
  MD_MEMBER(cgd_agndNodes, "CStaticArray<CGridNode>", "", "1", SMF_TEMPORARY);
  MD_MEMBER(cgd_aNodesFreeIndices, "CStaticStackArray<INDEX>", "", "2", SMF_TEMPORARY);
  MD_MEMBER(cgd_aglnkLinks, "CStaticArray<CGridLink>", "", "3", SMF_TEMPORARY);
  MD_MEMBER(cgd_aLinksFreeIndices, "CStaticStackArray<INDEX>", "", "4", SMF_TEMPORARY);
  MD_MEMBER(cgd_iGridLevels, "INDEX", "", "5", 0);
  MD_MEMBER(cgd_fGridWorldSize, "FLOAT", "", "6", 0);
  MD_END_CLASS();
}

void mdDeclareHull() {
  if (mdIsDeclared(CHull::md_pdtDataType)) return;  // a second start-up in the same process
  MD_ENUM("HullAspectFlags", MD_FLAGSET, {{ASF_WASTESTED, "ASF_WASTESTED", "Was tested"}});
  MD_ENUM("HullCombinationFlags", MD_FLAGSET,
          {{HCF_COLLIDE, "HCF_COLLIDE", "Collide"},
           {HCF_IGNORE, "HCF_IGNORE", "Ignore"},
           {HCF_NOTIFY, "HCF_NOTIFY", "Notify"},
           {HCF_PASS, "HCF_PASS", "Pass"},
           {HCF_REGISTERED, "HCF_REGISTERED", "Registered"}});
  MD_BEGIN_CLASS(CHull, "CHull", 1, "CAspect", DTF_ABSTRACT);
  // The body the hull moves with: a reference, so a written, read or copied hull keeps the link
  // to its entity's body (a copy's link is remapped to the copied body).
  MD_MEMBER(hu_pboBody, "CBody*", "", "1", 0);
  MD_MEMBER(hu_idCategory, "IDENT", "", "2", 0);
  // The mechanism the hull belongs to (declared by physics): a reference, so a saved or copied
  // mechanism's hulls keep telling its parts apart.
  MD_MEMBER(hu_pmchMechanism, "CMechanism*", "", "9", 0);
  // The grid state is rebuilt when the hull joins a domain; a file never sets it.
  MD_MEMBER(hu_ix0, "INDEX", "", "3", SMF_TEMPORARY);
  MD_MEMBER(hu_ix1, "INDEX", "", "4", SMF_TEMPORARY);
  MD_MEMBER(hu_iy0, "INDEX", "", "5", SMF_TEMPORARY);
  MD_MEMBER(hu_iy1, "INDEX", "", "6", SMF_TEMPORARY);
  MD_MEMBER(hu_iSubLevel, "INDEX", "", "7", SMF_TEMPORARY);
  MD_MEMBER(hu_bHullTested, "BOOL", "", "8", SMF_TEMPORARY);
  MD_MEMBER(hu_iPartIndex, "INDEX", "", "10", 0);
  // The broad phase orders pairs by it, so a loaded game pairs as the saved one did.
  MD_MEMBER(hu_ulSerial, "ULONG", "", "11", 0);
  MD_HOOK(MD_POSTCOPY, &CHull::mdPostCopy);
  MD_END_CLASS();
  // Scripts place, activate and deactivate hulls (deleting one is memDelete of its handle);
  // they may do so from inside the broad phase's notifications, which hold hulls by handle.
  for (CDataInstance* pdi :
       {mdDeclareFunction("CHull::SetAbsPlacement", "void", {{"QuatVect", "qvPlacement"}}, 0, 0, "",
                          vmNativeStubAddress<&CHull::SetAbsPlacement>()),
        mdDeclareFunction("CHull::Activate", "void", {}, 0, 0, "", vmNativeStubAddress<&CHull::Activate>()),
        mdDeclareFunction("CHull::Deactivate", "void", {}, 0, 0, "", vmNativeStubAddress<&CHull::Deactivate>())}) {
    // Methods: the compiler calls them on the object they are reached through.
    if (pdi != nullptr) static_cast<CDataType_Function*>(pdi->di_tiType.Resolve())->SetOwner(CTypeID("CHull"));
  }
  MD_BEGIN_CLASS(CHullTemplate, "CHullTemplate", 1, "", DTF_ABSTRACT);
  MD_MEMBER(hut_qvRelPlacement, "QuatVect", "Rel. placement", "1", 0);
  MD_MEMBER(hut_iPartIndex, "INDEX", "", "2", 0);
  MD_END_CLASS();
}

void mdDeclareCollisionMeshSettings() {
  if (mdFindDataByName("cld_bUseCollisionMeshTree") != nullptr) {
    return;  // a second start-up in the same process
  }
  MD_SETTING(cld_bUseCollisionMeshTree, "BOOL", DIF_CONSOLE, "");
  MD_SETTING(cld_bRenderSplitPlanes, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "");
  MD_SETTING(cld_bRenderCollisionMeshFeatures, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "");
  MD_SETTING(cld_bRenderSingleCollisionMeshNode, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "");
  MD_SETTING(cld_iCollisionMeshNodeToRender, "INDEX", DIF_CONSOLE | DIF_PERSISTENT, "");
}

}  // namespace DrovaneEngine
