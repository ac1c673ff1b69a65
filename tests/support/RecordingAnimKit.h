// An animation editing kit that records every call the engine makes, as the world editor
// would receive them, and plays the editor's part: it makes numbered edit objects, binds them
// to sets, and hands out the list of sets that a test says the editor holds for a host. Part
// of the test-support library.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "models/AnimHost.h"

namespace DrovaneEngine {

// The kit's object for a host: its number ("H1", "H2", ...) and whether it is open.
class CTestEditAnimHost : public CEditAnimHost {
 public:
  std::string teah_strName;
  BOOL teah_bOpen = FALSE;
  // The editor's sets for this host, handed out by GetEditAnimSets.
  std::vector<CEditAnimSet*> teah_apeasSets;
};

// The kit's object for a set: its number ("S1", ...) and the set it is bound to.
class CTestEditAnimSet : public CEditAnimSet {
 public:
  std::string teas_strName;
  CAnimSet* teas_pasBound = nullptr;  // not referenced
  // A set the editor created itself stands for no resource.
  BOOL teas_bEditorCreated = FALSE;
};

class CRecordingAnimKit : public IAnimationEditingKit {
 public:
  // "Call(arguments)" texts in call order; sets are shown by their edit object's name.
  std::vector<std::string> rak_astrCalls;

  CEditAnimHost* CreateEditAnimHost() override;
  void ReleaseEditAnimHost(CEditAnimHost* peah) override;
  void OpenEditAnimHost(CEditAnimHost* peah, CAnimHost* pah) override;
  void AddEditAnimSet(CEditAnimHost* peah, CEditAnimSet* peas) override;
  void KeepEditAnimSet(CEditAnimHost* peah, CEditAnimSet* peas) override;
  void GetEditAnimSets(CStaticStackArray<CEditAnimSet*>& apeas, CEditAnimHost* peah) override;
  void EndEnableEditMode(CEditAnimHost* peah) override;
  void EndDisableEditMode(CEditAnimHost* peah) override;
  BOOL IsEditAnimHostOpen(CEditAnimHost* peah) override;
  CEditAnimSet* CreateEditAnimSet() override;
  void ReleaseEditAnimSet(CEditAnimSet* peas) override;
  void BindEditAnimSet(CEditAnimSet* peas, CAnimSet* pas) override;
  CAnimSet* GetEditAnimSetResource(CEditAnimSet* peas) override;

  // The editor's side: a set it creates for the host (no resource behind it), and a set it
  // deletes from the host's list.
  CTestEditAnimSet* EditorCreatesSet(CEditAnimHost* peah);
  void EditorDeletesSet(CEditAnimHost* peah, CEditAnimSet* peas);

  INDEX CountReleased() const { return rak_ctReleased; }

 private:
  std::string NameOf(const CEditAnimHost* peah) const;
  std::string NameOf(const CEditAnimSet* peas) const;
  std::vector<std::unique_ptr<CTestEditAnimHost>> rak_apeahHosts;  // every host object made
  std::vector<std::unique_ptr<CTestEditAnimSet>> rak_apeasSets;    // every set object made
  INDEX rak_ctReleased = 0;
};

}  // namespace DrovaneEngine
