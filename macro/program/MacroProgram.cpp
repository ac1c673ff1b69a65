// The data of macro programs and functions, the node IDs and the visit of a whole program.
#include "macro/program/MacroProgram.h"

namespace DrovaneEngine {

CMacroFunction::CMacroFunction() : mf_idName(strConvertStringToID("Main")) {}

CMacroFunction::~CMacroFunction() {
  CMacroStatement* pms = mf_pmsbStatementBlock;
  mf_pmsbStatementBlock = nullptr;
  macDeleteObject(pms);
}

void CMacroFunction::AssignIDs() {
  if (mf_pmsbStatementBlock != nullptr) mf_pmsbStatementBlock->AssignID();
}

void CMacroFunction::DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) {
  if (mf_pmsbStatementBlock != nullptr) mf_pmsbStatementBlock->DispatchVisitor(pmcsv);
}

CMacroProgram::CMacroProgram() {
  mp_cmfFunctions.SetAllocationStep(16);
  mp_cmfFunctions.Add(new CMacroFunction);
  mp_msProgramSource.SetMacroProgram(Handle<CMacroProgram>(this));
}

CMacroProgram::~CMacroProgram() {
  for (INDEX i = 0; i < mp_cmfFunctions.Count(); i++) {
    CMacroFunction* pmf = mp_cmfFunctions.Pointer(i);
    mp_cmfFunctions[i] = nullptr;
    macDeleteObject(pmf);
  }
  mp_cmfFunctions.Clear();
}

void CMacroProgram::AssignIDs() {
  for (INDEX i = 0; i < mp_cmfFunctions.Count(); i++) {
    if (mp_cmfFunctions.Pointer(i) != nullptr) mp_cmfFunctions.Pointer(i)->AssignIDs();
  }
}

void CMacroProgram::DispatchVisitor(CMacroCodeSegmentVisitor* pmcsv) {
  for (INDEX i = 0; i < mp_cmfFunctions.Count(); i++) {
    if (mp_cmfFunctions.Pointer(i) != nullptr) mp_cmfFunctions.Pointer(i)->DispatchVisitor(pmcsv);
  }
}

CMacroFunction* CMacroProgram::GetMacroFunction(IDENT idName) const {
  for (INDEX i = 0; i < mp_cmfFunctions.Count(); i++) {
    CMacroFunction* pmf = mp_cmfFunctions.Pointer(i);
    if (pmf != nullptr && pmf->mf_idName == idName) return pmf;
  }
  return nullptr;
}

}  // namespace DrovaneEngine
