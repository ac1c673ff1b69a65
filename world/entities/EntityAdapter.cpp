// CEntityAdapter: the virtual operations of script entity classes, forwarded to the script
// class's functions, and the entity and world operations that scripts call.
#include <array>
#include <cstring>
#include <tuple>
#include <utility>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/MetaDeclare.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityProperties.h"
#include "world/machine/GenericCall.h"
#include "startup/NativeCall.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

namespace {

// Whether a declared type is the one named strType: the same description, else the same
// spelling (a type the registry does not know, such as a class of a subsystem not built yet,
// still matches by its name).
BOOL IsTypeNamed(const CTypeID& ti, const char* strType) {
  // Typedefs are followed here and again for the expected name, so an alias and the type it stands
  // for compare as the same description.
  CDataType* pdt = mdFollowTypedefs(ti.Resolve());
  // This test comes first because "void" needs no description: an empty type ID, one that resolves
  // to nothing and one of kind DTT_VOID all count as void.
  if (strcmp(strType, "void") == 0) {
    return ti.IsEmpty() || pdt == nullptr || pdt->GetKind() == DTT_VOID;
  }
  CDataType* pdtExpected = mdFollowTypedefs(CTypeID(strType).Resolve());
  // The null test matters: two names that both resolve to nothing would otherwise compare equal,
  // and unrelated unknown types would match.
  if (pdt != nullptr && pdt == pdtExpected) return TRUE;
  // First the spelling as declared is compared, then, on the next line, the spelling of the
  // description behind any typedefs.
  if (strcmp(ti.GetName(), strType) == 0) return TRUE;
  return pdt != nullptr && pdt->GetNameText() != nullptr && strcmp(pdt->GetNameText(), strType) == 0;
}

// A 32-bit integer result: the network behaviour may be declared as ENetBehavior or as a plain
// integer.
BOOL IsIntegerResult(const CTypeID& ti) {
  CDataType* pdt = mdFollowTypedefs(ti.Resolve());
  // The size test keeps out value fields of other widths, because the caller reserves and reads
  // the result as one SLONG.
  return pdt != nullptr && (pdt == md_pdtSLONG || pdt == md_pdtULONG ||
                            (pdt->GetKind() == DTT_VALUEFIELD && pdt->GetSize() == 4));
}

// The script function that stands for a native virtual: script code of the object's class
// (its current state's version first) with exactly the arguments given (first to last) and the
// result; null when there is none.
template <size_t N>
CDataInstance* FindScriptHook(CDataType* pdtClass, SLONG slState, const char* strName, const char* strResult,
                              const std::array<const char*, N>& astrArguments) {
  // Classes without the script flag are turned away before the name lookup, so they go straight to
  // the native fallback.
  if (pdtClass == nullptr || (pdtClass->GetFlags() & DTF_SCRIPTDEFINED) == 0) return nullptr;
  CDataInstance* pdi = vmFindScriptFunction(pdtClass, slState, strName);
  // RunScriptHook relies on these tests: it casts di_pmodOwner to CScriptModule statically and
  // passes di_slValue to the machine. The dynamic_cast also turns away an instance whose owner is
  // null.
  if (pdi == nullptr || (pdi->di_ulFlags & DIF_SCRIPTCODE) == 0 || pdi->GetType() == nullptr ||
      pdi->GetType()->GetKind() != DTT_FUNCTION || dynamic_cast<CScriptModule*>(pdi->di_pmodOwner) == nullptr) {
    return nullptr;
  }
  CDataType_Function* pdtf = static_cast<CDataType_Function*>(pdi->GetType());
  // The count must match before the loop, which indexes the stored arguments from N - 1 down to 0.
  if (pdtf->GetArgumentsCount() != INDEX(N)) return nullptr;
  // Arguments are stored last first.
  for (size_t i = 0; i < N; i++) {
    // For {"CJoint*", "FLOAT"}, N is 2: i = 0 compares stored argument 1 with "CJoint*", and i = 1
    // compares stored argument 0 with "FLOAT".
    if (!IsTypeNamed(pdtf->GetArgument(INDEX(N - 1 - i)).dtfa_tiType, astrArguments[i])) return nullptr;
  }
  const CTypeID& tiResult = pdtf->GetResultID();
  // Only an expected "SLONG" is widened to other 32-bit integers; every other result type has to
  // match by IsTypeNamed alone. The widening covers each hook that asks for "SLONG", so
  // GetLastUpdateSequence accepts such results as well as GetNetBehavior.
  if (strcmp(strResult, "SLONG") == 0 ? !(IsTypeNamed(tiResult, strResult) || IsIntegerResult(tiResult))
                                       : !IsTypeNamed(tiResult, strResult)) {
    return nullptr;
  }
  return pdi;
}

// Runs the script function of a hook of an adapter object (an entity or properties adapter) with
// the arguments; pResult (null for none) receives its result. FALSE, result untouched, when the class has no such function or it does not return
// (the machine has printed the script error then).
template <class R, size_t N, class O, class... A>
BOOL RunScriptHook(O* pen, const char* strName, const char* strResult, const std::array<const char*, N>& astrArguments,
                   R* pResult, const A&... a) {
  // This compares only the number of names and values. That each name describes the C++ type of
  // the value in the same position has to be kept right by hand in every hook below.
  static_assert(sizeof...(A) == N);
  // The lookup is repeated on every call with the object's current state, so a change of state can
  // select another version of the function at once.
  CDataInstance* pdi = FindScriptHook(pen->mdGetDataType(), pen->ena_iCurrentState, strName, strResult, astrArguments);
  if (pdi == nullptr) return FALSE;
  // An exception from the call ends here: it is printed and becomes FALSE, so native code that
  // calls a virtual sees an ordinary failed hook and can use its fallback.
  try {
    CVMScriptCall sc;
    // The last argument goes first, so that the first one lies highest.
    const std::tuple<const A&...> tArguments(a...);
    // The fold over the comma operator runs left to right, so for N = 3 it pushes elements 2, 1
    // and 0 of the tuple. With N = 0 it expands to nothing and no argument is pushed.
    [&]<size_t... I>(std::index_sequence<I...>) {
      (sc.PushArgument(std::get<N - 1 - I>(tArguments)), ...);
    }(std::make_index_sequence<N>());
    // Room for the result is set aside after the arguments and before the call; a void hook
    // reserves none and skips the read below as well.
    if constexpr (!std::is_void_v<R>) sc.ReserveResult(SLONG(sizeof(R)));
    // The static cast holds because FindScriptHook has accepted only instances owned by a script
    // module. The early return comes before the write to pResult, which keeps the caller's
    // variable unchanged.
    if (!sc.Call_t(static_cast<CScriptModule*>(pdi->di_pmodOwner), pdi->di_slValue, pen)) return FALSE;
    if constexpr (!std::is_void_v<R>) *pResult = sc.GetResult<R>();
    return TRUE;
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    return FALSE;
  }
}

// A hook without a result.
template <size_t N, class O, class... A>
void RunVoidHook(O* pen, const char* strName, const std::array<const char*, N>& astrArguments, const A&... a) {
  // The BOOL is dropped, so a missing or failed script function simply has no effect and the
  // caller cannot tell. A virtual that needs the native behaviour as its fallback must call
  // RunScriptHook itself and test the result.
  RunScriptHook<void>(pen, strName, "void", astrArguments, nullptr, a...);
}

using NoArguments = std::array<const char*, 0>;

}  // namespace

// The script function has to declare exactly this argument list and a void result; one with the
// right name but another signature is passed over, not called.
void CEntityAdapter::OnCreate(CEntityProperties* pep) {
  RunVoidHook(this, "OnCreate", std::array{"CEntityProperties*"}, pep);
}
void CEntityAdapter::OnNetCreate(CEntityProperties* pep) {
  RunVoidHook(this, "OnNetCreate", std::array{"CEntityProperties*"}, pep);
}
void CEntityAdapter::OnUpdate(CEntityProperties* pep) {
  RunVoidHook(this, "OnUpdate", std::array{"CEntityProperties*"}, pep);
}
void CEntityAdapter::OnDelete() { RunVoidHook(this, "OnDelete", NoArguments{}); }
void CEntityAdapter::OnJointUnlinked(CJoint* pjt) { RunVoidHook(this, "OnJointUnlinked", std::array{"CJoint*"}, pjt); }
void CEntityAdapter::OnJointOverload(CJoint* pjt, FLOAT fLoad) {
  RunVoidHook(this, "OnJointOverload", std::array{"CJoint*", "FLOAT"}, pjt, fLoad);
}
BOOL CEntityAdapter::OnHullTouched(Handle<CHull> hhuThis, Handle<CHull> hhuOther, CMaterialAttributes* pmaThis,
                                   CMaterialAttributes* pmaOther, Vector3f vPoint, Vector3f vNormal, FLOAT fDepth) {
  // The initial value is never returned: b is read only after the hook has reported TRUE and so
  // has been written.
  BOOL b = FALSE;
  if (RunScriptHook(this, "OnHullTouched", "BOOL",
                    std::array{"Handle<CHull>", "Handle<CHull>", "CMaterialAttributes*", "CMaterialAttributes*",
                               "Vector3f", "Vector3f", "FLOAT"},
                    &b, hhuThis, hhuOther, pmaThis, pmaOther, vPoint, vNormal, fDepth)) {
    return b;
  }
  // Reached when the class has no matching function and also when the script failed during the
  // call, so CEntity's answer may follow a script that ran in part.
  return CEntity::OnHullTouched(hhuThis, hhuOther, pmaThis, pmaOther, vPoint, vNormal, fDepth);
}
void CEntityAdapter::OnFluidTouched(Handle<CHull> hhuThis, Handle<CHull> hhuFluid, FLOAT fDepth) {
  RunVoidHook(this, "OnFluidTouched", std::array{"Handle<CHull>", "Handle<CHull>", "FLOAT"}, hhuThis, hhuFluid,
              fDepth);
}
void CEntityAdapter::OnForceFieldTouched(CHull* phuThis, CHull* phuField, const Vector3f& vForce) {
  // Scripts take the force by value.
  const Vector3f v = vForce;
  RunVoidHook(this, "OnForceFieldTouched", std::array{"CHull*", "CHull*", "Vector3f"}, phuThis, phuField, v);
}
void CEntityAdapter::OnBodyTunneling(Handle<CBody> hbo, Handle<CAspect> has) {
  RunVoidHook(this, "OnBodyTunneling", std::array{"Handle<CBody>", "Handle<CAspect>"}, hbo, has);
}
BOOL CEntityAdapter::IsRenderableVisible(CRenderable* pre) {
  BOOL b = FALSE;
  // The script's answer replaces CEntity's and is not combined with it: a hook that returns FALSE
  // is final, and the native test is not asked.
  return RunScriptHook(this, "IsRenderableVisible", "BOOL", std::array{"CRenderable*"}, &b, pre)
             ? b
             : CEntity::IsRenderableVisible(pre);
}
void CEntityAdapter::OnSimStart() { RunVoidHook(this, "OnSimStart", NoArguments{}); }
void CEntityAdapter::OnPostSimStart() { RunVoidHook(this, "OnPostSimStart", NoArguments{}); }
void CEntityAdapter::OnSpawn() { RunVoidHook(this, "OnSpawn", NoArguments{}); }
void CEntityAdapter::OnStep() { RunVoidHook(this, "OnStep", NoArguments{}); }
void CEntityAdapter::SetAbsPlacement(QuatVect qv) {
  RunVoidHook(this, "SetAbsPlacement", std::array{"QuatVect"}, qv);
}
QuatVect CEntityAdapter::GetAbsPlacement() {
  QuatVect qv;
  // The native placement is computed only when the hook gives none, as the conditional evaluates
  // just one of its branches.
  return RunScriptHook(this, "GetAbsPlacement", "QuatVect", NoArguments{}, &qv) ? qv : CEntity::GetAbsPlacement();
}
BOOL CEntityAdapter::PreWorldChange() {
  BOOL b = FALSE;
  return RunScriptHook(this, "PreWorldChange", "BOOL", NoArguments{}, &b) ? b : CEntity::PreWorldChange();
}
void CEntityAdapter::PostWorldChange() { RunVoidHook(this, "PostWorldChange", NoArguments{}); }

// The result travels as a plain SLONG and is converted here, which is why the script may declare
// it as the enumeration or as an integer.
ENetBehavior CEntityAdapter::GetNetBehavior() {
  SLONG sl = 0;
  return RunScriptHook(this, "GetNetBehavior", "SLONG", NoArguments{}, &sl) ? ENetBehavior(sl)
                                                                            : CEntity::GetNetBehavior();
}
FLOAT CEntityAdapter::GetUpdatePriority() {
  FLOAT f = 0.0f;
  return RunScriptHook(this, "GetUpdatePriority", "FLOAT", NoArguments{}, &f) ? f : CEntity::GetUpdatePriority();
}
FLOAT CEntityAdapter::GetRelevantDistance() {
  FLOAT f = 0.0f;
  return RunScriptHook(this, "GetRelevantDistance", "FLOAT", NoArguments{}, &f) ? f
                                                                                : CEntity::GetRelevantDistance();
}
// A script class that defines this function should define SetTemplateID as well; with only one of
// the two, one side would use the script's value and the other CEntity's.
ULONG CEntityAdapter::GetTemplateID() {
  ULONG ul = 0;
  return RunScriptHook(this, "GetTemplateID", "ULONG", NoArguments{}, &ul) ? ul : CEntity::GetTemplateID();
}
void CEntityAdapter::SetTemplateID(ULONG ulID) {
  // The native setter runs only when the hook did not, so a script function that takes over the
  // setting also has to store the ID itself.
  if (!RunScriptHook<void>(this, "SetTemplateID", "void", std::array{"ULONG"}, nullptr, ulID)) {
    CEntity::SetTemplateID(ulID);
  }
}
void CEntityAdapter::CopyToTemplate(CEntity* penTemplate) {
  RunVoidHook(this, "CopyToTemplate", std::array{"CEntity*"}, penTemplate);
}
void CEntityAdapter::CopyFromTemplate(CEntity* penTemplate) {
  RunVoidHook(this, "CopyFromTemplate", std::array{"CEntity*"}, penTemplate);
}
SLONG CEntityAdapter::GetLastUpdateSequence() {
  SLONG sl = 0;
  return RunScriptHook(this, "GetLastUpdateSequence", "SLONG", NoArguments{}, &sl) ? sl
                                                                                   : CEntity::GetLastUpdateSequence();
}
// Follows the same rule as SetTemplateID: either the script function or CEntity takes the number,
// and CEntity also takes it after a script error.
void CEntityAdapter::SetLastUpdateSequence(SLONG sl) {
  if (!RunScriptHook<void>(this, "SetLastUpdateSequence", "void", std::array{"SLONG"}, nullptr, sl)) {
    CEntity::SetLastUpdateSequence(sl);
  }
}
void CEntityAdapter::PreSendUpdate() { RunVoidHook(this, "PreSendUpdate", NoArguments{}); }
void CEntityAdapter::AdjustBaseline(CEntity* penBaseline, SLONG slValue) {
  RunVoidHook(this, "AdjustBaseline", std::array{"CEntity*", "SLONG"}, penBaseline, slValue);
}
void CEntityAdapter::PostReceiveUpdate() { RunVoidHook(this, "PostReceiveUpdate", NoArguments{}); }
Box3f CEntityAdapter::GetBoundingBox() {
  Box3f box;
  return RunScriptHook(this, "GetBoundingBox", "Box3f", NoArguments{}, &box) ? box : CEntity::GetBoundingBox();
}
void CEntityAdapter::RenderRanges() { RunVoidHook(this, "RenderRanges", NoArguments{}); }

void CEntityPropertiesAdapter::SetPlacement(const QuatVect& qvAbsolute) {
  const QuatVect qv = qvAbsolute;
  // The type name is the plain "QuatVect" although the virtual takes a reference, so scripts
  // declare the placement by value.
  if (!RunScriptHook<void>(this, "SetPlacement", "void", std::array{"QuatVect"}, nullptr, qv)) {
    CEntityProperties::SetPlacement(qvAbsolute);
  }
}
QuatVect CEntityPropertiesAdapter::GetPlacement() {
  QuatVect qv;
  return RunScriptHook(this, "GetPlacement", "QuatVect", NoArguments{}, &qv) ? qv : CEntityProperties::GetPlacement();
}
CEntity* CEntityPropertiesAdapter::GetEffectiveEntity() {
  CEntity* pen = nullptr;
  // A null returned by the script is a valid answer and is passed on; only a hook that did not
  // complete leads to the native choice.
  return RunScriptHook(this, "GetEffectiveEntity", "CEntity*", NoArguments{}, &pen)
             ? pen
             : CEntityProperties::GetEffectiveEntity();
}
Box3f CEntityPropertiesAdapter::GetBoundingBox() {
  Box3f box;
  return RunScriptHook(this, "GetBoundingBox", "Box3f", NoArguments{}, &box) ? box
                                                                             : CEntityProperties::GetBoundingBox();
}
BOOL CEntityPropertiesAdapter::OnStretch(Vector3f vStretch) {
  BOOL b = FALSE;
  return RunScriptHook(this, "OnStretch", "BOOL", std::array{"Vector3f"}, &b, vStretch)
             ? b
             : CEntityProperties::OnStretch(vStretch);
}
BOOL CEntityPropertiesAdapter::OnGetStretch(Vector3f* pvStretch) {
  BOOL b = FALSE;
  // The pointer itself is the argument, so the script works on the caller's vector, while the BOOL
  // comes back separately through b.
  return RunScriptHook(this, "OnGetStretch", "BOOL", std::array{"Vector3f*"}, &b, pvStretch)
             ? b
             : CEntityProperties::OnGetStretch(pvStretch);
}
BOOL CEntityPropertiesAdapter::IsHideable() {
  BOOL b = FALSE;
  return RunScriptHook(this, "IsHideable", "BOOL", NoArguments{}, &b) ? b : CEntityProperties::IsHideable();
}
BOOL CEntityPropertiesAdapter::IsImportant() {
  BOOL b = FALSE;
  return RunScriptHook(this, "IsImportant", "BOOL", NoArguments{}, &b) ? b : CEntityProperties::IsImportant();
}

void CEntityIteratorAdapter::ProcessEntity(Handle<CEntity> hen) {
  // Called once for each entity of a walk. When the script class lacks the function, the entity is
  // passed over and the walk goes on.
  RunVoidHook(this, "ProcessEntity", std::array{"Handle<CEntity>"}, hen);
}

namespace {

// The entity a world function hands to scripts, as a handle.
Handle<CEntity> WorldInfoHandle() { return Handle<CEntity>(wldGetWorldInfo()); }

// A script's walk over the world's entities: the script's iterator is reached through its
// handle at every entity, so an iterator that the script deletes during the walk ends it.
class CScriptIteration : public CEntityIterator {
 public:
  // The handle is taken once, while the script's iterator is known to exist; no raw pointer is
  // kept for later entities.
  explicit CScriptIteration(CEntityIterator* pei) : si_hIterator(hvPointerToHandle(pei)) {}
  void ProcessEntity(Handle<CEntity> hen) override {
    // The handle is resolved anew for each entity, because the previous call may have deleted the
    // iterator. From then on it gives null and the remaining entities pass without a call. The
    // cast relies on the constructor having made the handle from a CEntityIterator.
    CEntityIterator* pei = static_cast<CEntityIterator*>(hvHandleToPointer(si_hIterator));
    if (pei != nullptr) pei->ProcessEntity(hen);
  }

 private:
  HANDLE si_hIterator;
};

void ScriptIterateEntities(CEntityIterator* pei) {
  // A null iterator from a script makes the call do nothing; no walk is started.
  if (pei == nullptr) return;
  // The wrapper lives on the stack, so it serves only for the duration of the walk started on the
  // next line.
  CScriptIteration si(pei);
  wldIterateEntities(&si);
}

void ScriptIterateEntitiesSorted(CEntityIterator* pei) {
  if (pei == nullptr) return;
  // The same wrapper guards the sorted walk; the order of the entities comes from
  // wldIterateEntitiesSorted alone.
  CScriptIteration si(pei);
  wldIterateEntitiesSorted(&si);
}

// Declares a member function of CEntity to scripts: a function type in the class's function
// list and its named instance "CEntity::<name>", whose address is the adapter.
void DeclareEntityOperation(const char* strName, const char* strResult,
                            std::initializer_list<CMetaArgumentDeclaration> aArguments, void* pAdapter) {
  // CEntity's own type must be declared before this runs, since the new function type refers to it
  // and is added to its list.
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(CEntity::md_pdtDataType);
  CDataType_Function* pdtf = new CDataType_Function(CTypeID(pdts), strName, CTypeID(strResult), 0);
  // Stored last argument first.
  for (auto it = aArguments.end(); it != aArguments.begin();) {
    // The step back comes first because end() lies past the last element. For SetNextThink,
    // idThinker is added as argument 0 and fDelay as argument 1, the same order FindScriptHook
    // reads. An empty list adds nothing.
    --it;
    pdtf->AddArgument(CDataType_FunctionArgument(CTypeID(it->mad_strType), it->mad_strName));
  }
  pdts->dts_cdtFunctions.Add(pdtf);
  const CString strFull = strPrintF("CEntity::%1", strName);
  // Both objects made here stay allocated: the function type belongs to the class's list and the
  // instance to the registry. For "Delete" the registered name is "CEntity::Delete".
  mdRegisterData(new CDataInstance(strFull.c_str(), pAdapter, CTypeID(pdtf), 0));
}

}  // namespace

// The operations of entities that scripts call, and the world's functions a game script needs.
void entDeclareScriptOperations() {
  // In each declaration the strings are what scripts are checked against, while the stub is made
  // from the native function itself. A change to a native signature therefore needs the same
  // change in its strings.
  DeclareEntityOperation("GetEntityID", "ULONG", {}, vmNativeStubAddress<&CEntity::GetEntityID>());
  DeclareEntityOperation("GetEntityProperties", "CEntityProperties*", {},
                         vmNativeStubAddress<&CEntity::GetEntityProperties>());
  DeclareEntityOperation("SetNextThink", "void", {{"FLOAT", "fDelay"}, {"IDENT", "idThinker"}},
                         vmNativeStubAddress<&CEntity::SetNextThink>());
  DeclareEntityOperation("ClearNextThink", "void", {}, vmNativeStubAddress<&CEntity::ClearNextThink>());
  DeclareEntityOperation("IsOnStepEnabled", "BOOL", {}, vmNativeStubAddress<&CEntity::IsOnStepEnabled>());
  DeclareEntityOperation("EnableOnStep", "void", {{"SLONG", "slPrecedence"}},
                         vmNativeStubAddress<&CEntity::EnableOnStep>());
  DeclareEntityOperation("DisableOnStep", "void", {}, vmNativeStubAddress<&CEntity::DisableOnStep>());
  DeclareEntityOperation("Delete", "void", {}, vmNativeStubAddress<&CEntity::Delete>());
  MD_FUNCTION(wldGetEntityWithID, "Handle<CEntity>", {{"ULONG", "ulID"}}, 0, 0, "",
              vmNativeStubAddress<&wldGetEntityWithID>());
  // The script name is bound to WorldInfoHandle instead of the native function of that name, so
  // scripts receive a handle and not a pointer.
  mdDeclareFunction("wldGetWorldInfo", "Handle<CEntity>", {}, 0, 0, "", vmNativeStubAddress<&WorldInfoHandle>());
  MD_FUNCTION(wldGetCurrent, "CWorld*", {}, 0, 0, "", vmNativeStubAddress<&wldGetCurrent>());
  // Scripts reach the wrapper under the native name, so each walk they start goes through
  // CScriptIteration.
  mdDeclareFunction("wldIterateEntities", "void", {{"CEntityIterator*", "pei"}}, 0, 0, "",
                    vmNativeStubAddress<&ScriptIterateEntities>());
  mdDeclareFunction("wldIterateEntitiesSorted", "void", {{"CEntityIterator*", "pei"}}, 0, 0, "",
                    vmNativeStubAddress<&ScriptIterateEntitiesSorted>());
}

}  // namespace DrovaneEngine
