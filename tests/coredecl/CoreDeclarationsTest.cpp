// Tests of module "Core"'s declarations: names, flags, glue masks, members, enumerations,
// settings, commands and services, and the special glue of Time, CService and the value types.
#include <csignal>
#include <cstddef>
#include <set>
#include <string>

#include "Core/Application.h"
#include "Core/CoreServices.h"
#include "Core/Debug.h"
#include "Core/Files.h"
#include "Core/Ident.h"
#include "Core/LoadTasks.h"
#include "Core/Math.h"
#include "Core/Memory.h"
#include "Core/MetaGlue.h"
#include "Core/Module.h"
#include "Core/Profile.h"
#include "Core/Service.h"
#include "Core/Stream.h"
#include "Core/Threads.h"
#include "Core/Time.h"
#include "Core/Translate.h"
#include "CoreDeclTestSupport.h"
#include "coredecl/CoreGlueTraits.h"

namespace coredecltest {
namespace {

using CoreDeclarationsTest = CCoreDeclFixture;

// One expected row for a struct type, looked up by strName. The member count covers the class's
// own members, not inherited ones: CTaskPoolThread and its base CBaseThread both have 1 here, and
// index 0 of CTaskPoolThread is its own tpt_ptpTaskPool.
struct ClassCase {
  const char* strName;
  const char* strBase;  // "" for none
  ULONG ulFlags;
  // Expected twice: as the description's own mask and as dtf_ulMask of its function table.
  ULONG ulGlueMask;
  SLONG slVersion;
  INDEX ctMembers;
};

// The three rows with flags 0x20040 and mask 0xa are the classes that
// AbstractClassesCannotBeCreatedButConcreteTasksCan expects mdNew to refuse. Making one of them
// concrete means changing both places.
const ClassCase _aClasses[] = {
    {"CModuleBeacon", "CResource", 0x20000, 0x30000b, 1, 0},
    {"CModuleLoader", "", 0x20000, 0x30000b, 1, 0},
    {"CProfileSampleManual", "", 0x20000, 0x30000b, 1, 0},
    {"CService", "", 0x20000, 0x30000b, 1, 7},
    {"Time", "", 0x20000, 0x30000b, 1, 1},
    {"CModule", "CResource", 0x20000, 0x30000b, 1, 0},
    {"CDummyResource", "CResource", 0x20000, 0x30000b, 1, 0},
    {"CLoadResourceTask", "CBaseTask", 0x20000, 0x30000b, 1, 0},
    {"CMetaLoadTask", "CBaseTask", 0x20000, 0x30000b, 1, 0},
    {"CLoadCompleteMarker", "CBaseTask", 0x20000, 0x30000b, 1, 0},
    {"CResourceTask", "", 0x20040, 0xa, 1, 0},
    {"CResourceProxy", "CSmartObject", 0x20000, 0x30000b, 1, 0},
    {"CBaseThreadImp", "", 0x20000, 0x30000b, 1, 0},
    {"CBaseThread", "", 0x20040, 0xa, 1, 1},
    {"CTaskPoolThread", "CBaseThread", 0x20000, 0x30000b, 1, 1},
    {"CTaskPoolImp", "", 0x20000, 0x30000b, 1, 3},
    {"CBaseTask", "", 0x20040, 0xa, 1, 0},
    {"CTaskPool", "", 0x20000, 0x30000b, 1, 1},
    // The value types also carry DTF_RAW (0x1): they may be copied by their bytes.
    {"Vector2l", "", 0x20001, 0x30000b, 1, 2},
    {"Vector2f", "", 0x20001, 0x30000b, 1, 2},
    {"Vector3f", "", 0x20001, 0x30000b, 1, 3},
    {"Vector4f", "", 0x20001, 0x30000b, 1, 4},
    {"Matrix33f", "", 0x20001, 0x30000b, 1, 9},
    {"Matrix34f", "", 0x20001, 0x30000b, 1, 12},
    {"Matrix44f", "", 0x20001, 0x30000b, 1, 16},
    {"Box1f", "", 0x20001, 0x30000b, 1, 2},
    {"Box2l", "", 0x20001, 0x30000b, 1, 4},
    {"Box2f", "", 0x20001, 0x30000b, 1, 4},
    {"Box3f", "", 0x20001, 0x30000b, 1, 6},
    {"Plane4f", "", 0x20001, 0x30000b, 1, 4},
    {"Quaternion4f", "", 0x20001, 0x30000b, 1, 4},
    {"QuatVect", "", 0x20001, 0x30000b, 1, 2},
    {"Ray3f", "", 0x20001, 0x30000b, 1, 2},
    {"CPrimitiveDesc", "", 0x20000, 0x30040b, 3, 4},
};

// Walks _aClasses and compares exact values, so an extra flag or glue bit fails just as a missing
// one does. An ASSERT leaves the whole test, so the rows after a missing class are not checked in
// that run.
TEST_F(CoreDeclarationsTest, EveryClassResolvesWithItsFlagsGlueMaskVersionBaseAndMembers) {
  CMetaModule* pmm = mdFindModuleByName("Core");
  // Must hold before the loop: a null pmm would compare equal to the null module of a type that
  // belongs to none.
  ASSERT_NE(pmm, nullptr);
  for (const ClassCase& cc : _aClasses) {
    SCOPED_TRACE(cc.strName);
    CDataType* pdt = mdFindByName(cc.strName);
    ASSERT_NE(pdt, nullptr);
    // The kind is asserted first because the static_cast below does no check of its own.
    ASSERT_EQ(pdt->GetKind(), DTT_STRUCT);
    EXPECT_EQ(pdt->GetModule(), pmm);
    CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
    EXPECT_EQ(pdts->GetFlags(), cc.ulFlags);
    EXPECT_EQ(pdts->GetGlueMask(), cc.ulGlueMask);
    EXPECT_EQ(pdts->GetFunctions()->dtf_ulMask, cc.ulGlueMask);
    EXPECT_EQ(pdts->GetVersion(), cc.slVersion);
    EXPECT_EQ(pdts->GetMembersCount(), cc.ctMembers);
    EXPECT_EQ(pdts->GetDisplayName(), IDENT{});
    // For a class without a base the stored ID itself has to be empty; for the others the base
    // must have resolved to a description, whose name is then compared.
    if (cc.strBase[0] == 0) {
      EXPECT_TRUE(pdts->GetBaseID().IsEmpty());
    } else {
      ASSERT_NE(pdts->GetBase(), nullptr);
      EXPECT_STREQ(pdts->GetBase()->GetNameText(), cc.strBase);
    }
    // Checks merely that the member types resolved. The exact types are compared for the selected
    // members in _aMembers.
    for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
      EXPECT_NE(pdts->GetMember(i)->GetType(), nullptr) << pdts->GetMember(i)->GetName();
    }
  }
}

// A type's static slot and the lookup by name must give the same pointer, so code using either
// sees one description. The six names have rows in _aClasses, whose test requires the lookup to be
// non-null.
TEST_F(CoreDeclarationsTest, DeclaredStaticTypesAreTheRegisteredDescriptions) {
  EXPECT_EQ(CService::md_pdtDataType, mdFindByName("CService"));
  EXPECT_EQ(CModule::md_pdtDataType, mdFindByName("CModule"));
  EXPECT_EQ(CResourceProxy::md_pdtDataType, mdFindByName("CResourceProxy"));
  EXPECT_EQ(mdStaticTypeSlot<Time>(), mdFindByName("Time"));
  EXPECT_EQ(mdStaticTypeSlot<Box3f>(), mdFindByName("Box3f"));
  EXPECT_EQ(mdStaticTypeSlot<CTaskPoolImp>(), mdFindByName("CTaskPoolImp"));
}

// One expected struct member, found by class name and by its index among the class's own members.
struct MemberCase {
  const char* strClass;
  INDEX iMember;
  const char* strName;
  const char* strLabel;
  // The ID is text and need not follow the position: member 0 of CTaskPoolThread has ID "2", and
  // member 2 of CTaskPoolImp has ID "4".
  const char* strID;
  const char* strType;  // the resolved type's name
  // Kind of the member's type as declared, without following a typedef: an INDEX member is
  // DTT_TYPEDEF, while an SLONG member is DTT_SIMPLE.
  INDEX iKind;
  ULONG ulFlags;
  SLONG slOffset;
};

// Takes the offset from the real C++ layout, so a reordered class needs no change in the table.
// The cast turns offsetof's size_t into the type of slOffset.
#define OFS(C, m) SLONG(offsetof(C, m))
// GCC warns about offsetof on types that are not standard layout. The warning is silenced for this
// table alone, and the push lets the earlier state be restored after it.
_Pragma("GCC diagnostic push") _Pragma(
    "GCC diagnostic ignored \"-Winvalid-offsetof\"") const MemberCase _aMembers[] = {
    {"CService", 0, "svc_idName", "", "1", "IDENT", DTT_SIMPLE, 0, OFS(CService, svc_idName)},
    {"CService", 1, "svc_idGroup", "", "2", "IDENT", DTT_SIMPLE, 0, OFS(CService, svc_idGroup)},
    {"CService", 2, "svc_ulFlags", "", "3", "ULONG", DTT_SIMPLE, 0, OFS(CService, svc_ulFlags)},
    {"CService", 3, "svc_iRunLevel", "", "4", "INDEX", DTT_TYPEDEF, 0, OFS(CService, svc_iRunLevel)},
    {"CService", 4, "svc_iPriority", "", "5", "INDEX", DTT_TYPEDEF, 0, OFS(CService, svc_iPriority)},
    {"CService", 5, "svc_pmodModule", "", "6", "CModule*", DTT_POINTER, 0, OFS(CService, svc_pmodModule)},
    {"CService", 6, "svc_sstType", "", "7", "SvcStartType", DTT_VALUEFIELD, 0, OFS(CService, svc_sstType)},
    {"Time", 0, "value", "", "1", "SQUAD", DTT_SIMPLE, 0, OFS(Time, value)},
    {"CBaseThread", 0, "bt_pbtImp", "", "1", "CBaseThreadImp*", DTT_POINTER, SMF_OWNED,
     OFS(CBaseThread, bt_pbtImp)},
    {"CTaskPoolThread", 0, "tpt_ptpTaskPool", "", "2", "CTaskPool*", DTT_POINTER, 0,
     OFS(CTaskPoolThread, tpt_ptpTaskPool)},
    {"CTaskPoolImp", 0, "tp_ctThreads", "", "1", "INDEX", DTT_TYPEDEF, 0, OFS(CTaskPoolImp, tp_ctThreads)},
    {"CTaskPoolImp", 1, "tp_ctTasks", "", "2", "INDEX", DTT_TYPEDEF, 0, OFS(CTaskPoolImp, tp_ctTasks)},
    {"CTaskPoolImp", 2, "tp_ctptThreads", "", "4", "CDynamicContainer<CTaskPoolThread>",
     DTT_CDYNAMICCONTAINER, 0, OFS(CTaskPoolImp, tp_ctptThreads)},
    {"CTaskPool", 0, "tp_ptpImp", "", "1", "CTaskPoolImp*", DTT_POINTER, SMF_OWNED,
     OFS(CTaskPool, tp_ptpImp)},
    {"Vector2l", 1, "y", "y", "2", "SLONG", DTT_SIMPLE, SMF_NETUPDATE, OFS(Vector2l, y)},
    {"Vector3f", 2, "z", "z", "3", "FLOAT", DTT_SIMPLE, SMF_NETUPDATE, OFS(Vector3f, z)},
    {"Quaternion4f", 3, "w", "w", "4", "FLOAT", DTT_SIMPLE, SMF_NETUPDATE, OFS(Quaternion4f, w)},
    {"QuatVect", 0, "q", "q", "1", "Quaternion4f", DTT_STRUCT, SMF_NETUPDATE, OFS(QuatVect, q)},
    {"QuatVect", 1, "v", "v", "2", "Vector3f", DTT_STRUCT, SMF_NETUPDATE, OFS(QuatVect, v)},
    {"Plane4f", 3, "w", "w", "4", "FLOAT", DTT_SIMPLE, 0, OFS(Plane4f, w)},
    {"Box3f", 3, "x1", "x1", "4", "FLOAT", DTT_SIMPLE, 0, OFS(Box3f, x1)},
    {"Box2l", 2, "x1", "x1", "3", "SLONG", DTT_SIMPLE, 0, OFS(Box2l, x1)},
    {"Matrix33f", 5, "m12", "m12", "6", "FLOAT", DTT_SIMPLE, 0, OFS(Matrix33f, m12)},
    {"Matrix34f", 11, "m23", "", "12", "FLOAT", DTT_SIMPLE, 0, OFS(Matrix34f, m23)},
    {"Matrix44f", 12, "m30", "", "13", "FLOAT", DTT_SIMPLE, 0, OFS(Matrix44f, m30)},
    {"Ray3f", 1, "dir", "", "2", "Vector3f", DTT_STRUCT, 0, OFS(Ray3f, dir)},
    {"CPrimitiveDesc", 0, "pd_prtType", "Type", "1", "PrimitiveType", DTT_VALUEFIELD, 0,
     OFS(CPrimitiveDesc, pd_prtType)},
    {"CPrimitiveDesc", 3, "pd_fSizeZ", "Size Z", "4", "FLOAT", DTT_SIMPLE, 0, OFS(CPrimitiveDesc, pd_fSizeZ)},
};
// Has to stay below the last use of OFS, because the warning arises where the macro is expanded,
// not where it is defined.
_Pragma("GCC diagnostic pop")
#undef OFS

    TEST_F(CoreDeclarationsTest, MembersHaveTheirIdsLabelsTypesFlagsAndRealOffsets) {
  // Compares the rows by index, so a member moved within its declaration fails even if its name
  // and ID stay the same.
  for (const MemberCase& mc : _aMembers) {
    SCOPED_TRACE(std::string(mc.strClass) + "::" + mc.strName);
    // A static_cast of null stays null, so the assertion after it still catches a class that was
    // not found.
    CDataType_Struct* pdts = static_cast<CDataType_Struct*>(mdFindByName(mc.strClass));
    ASSERT_NE(pdts, nullptr);
    // Keeps GetMember from being called with an index past the end when a declaration has lost a
    // member.
    ASSERT_LT(mc.iMember, pdts->GetMembersCount());
    const CDataType_StructMember* pm = pdts->GetMember(mc.iMember);
    EXPECT_STREQ(pm->GetName(), mc.strName);
    EXPECT_STREQ(pm->GetLabel(), mc.strLabel);
    EXPECT_STREQ(pm->GetID(), mc.strID);
    EXPECT_EQ(pm->GetFlags(), mc.ulFlags);
    EXPECT_EQ(pm->GetOffset(), mc.slOffset);
    ASSERT_NE(pm->GetType(), nullptr);
    EXPECT_EQ(pm->GetType()->GetKind(), mc.iKind);
    EXPECT_STREQ(pm->GetType()->GetNameText(), mc.strType);
  }
  // The service's start type resolves to the enumeration itself.
  CDataType_Struct* pdtsService = static_cast<CDataType_Struct*>(mdFindByName("CService"));
  // Member 6 is svc_sstType. Comparing pointers is stricter than the table's comparison of names:
  // a second description with the same name would fail here.
  EXPECT_EQ(pdtsService->GetMember(6)->GetType(), mdFindByName("SvcStartType"));
}

// One expected enumeration. The entries are tuples of value, name and label, in declaration order.
struct EnumCase {
  const char* strName;
  INDEX iFieldType;
  std::vector<std::tuple<SLONG, const char*, const char*>> aEntries;
};

// Entries are matched by position and carry their value separately: in ConsoleMessageType entry 3
// is CMT_INFO with value 4, and entry 7 is CMT_FATAL with value 0x40.
TEST_F(CoreDeclarationsTest, EnumerationsHaveTheirKindSizeAndEntriesInOrder) {
  const EnumCase aCases[] = {
      {"ConsoleMessageType",
       VFT_FLAGS,
       {{0, "CMT_NONE", "None"},
        {1, "CMT_LOG", "Log"},
        {2, "CMT_TRACE", "Trace"},
        {4, "CMT_INFO", "Info"},
        {8, "CMT_DEBUG", "Debug"},
        {0x10, "CMT_WARNING", "Warning"},
        {0x20, "CMT_ERROR", "Error"},
        {0x40, "CMT_FATAL", "Fatal"}}},
      {"SvcStartType", VFT_ENUM, {{0, "SST_AUTOMATIC", ""}, {1, "SST_MANUAL", ""}}},
      {"PrimitiveType",
       VFT_ENUM,
       {{0, "PRT_SPHERE", "Sphere"},
        {1, "PRT_BOX", "Box"},
        {2, "PRT_CAPSULE", "Capsule"},
        {3, "PRT_CYLINDER", "Cylinder"},
        {4, "PRT_CONE", "Cone"},
        {5, "PRT_ELIPSOID", "Elipsoid"}}},
  };
  for (const EnumCase& ec : aCases) {
    SCOPED_TRACE(ec.strName);
    CDataType* pdt = mdFindByName(ec.strName);
    ASSERT_NE(pdt, nullptr);
    // Asserted before the cast to CDataType_ValueField, which is right just for this kind.
    ASSERT_EQ(pdt->GetKind(), DTT_VALUEFIELD);
    EXPECT_EQ(pdt->GetModule(), mdFindModuleByName("Core"));
    CDataType_ValueField* pdtvf = static_cast<CDataType_ValueField*>(pdt);
    EXPECT_EQ(pdtvf->GetFieldType(), ec.iFieldType);
    EXPECT_EQ(pdtvf->GetSize(), 4);
    // An assertion, not an expectation, because the loop runs to the declared count and would
    // index past the end of aEntries if the type had more entries.
    ASSERT_EQ(pdtvf->GetEntriesCount(), INDEX(ec.aEntries.size()));
    for (INDEX i = 0; i < pdtvf->GetEntriesCount(); i++) {
      EXPECT_EQ(pdtvf->GetEntry(i).GetValue(), std::get<0>(ec.aEntries[i]));
      EXPECT_STREQ(pdtvf->GetEntry(i).GetName(), std::get<1>(ec.aEntries[i]));
      EXPECT_STREQ(pdtvf->GetEntry(i).GetLabel(), std::get<2>(ec.aEntries[i]));
    }
  }
}

// One expected data instance: a global variable of Core, the name of its declared type, its flags
// and its address.
struct InstanceCase {
  const char* strName;
  const char* strType;  // resolved type name; "" for a function type
  ULONG ulFlags;
  const void* pAddress;  // null: not checked (functions)
};

// The 18 rows with flags 0x6 are the names listed again in
// ExactlyTheEighteenPersistentSettingsAreWrittenForModuleCore; the other settings have 0x2 and the
// services 0. Making a setting persistent, or no longer so, means changing both lists.
const InstanceCase _aSettings[] = {
    {"cor_iEmulatePlatform", "INDEX", 0x2, &cor_iEmulatePlatform},
    {"fil_iWriteCacheSize", "SLONG", 0x6, &fil_iWriteCacheSize},
    {"fil_bPreferZips", "BOOL", 0x6, &fil_bPreferZips},
    {"fil_iReportStats", "INDEX", 0x6, &fil_iReportStats},
    {"fil_bReportFileOpen", "BOOL", 0x2, &fil_bReportFileOpen},
    {"fil_iReadFailRange", "INDEX", 0x2, &fil_iReadFailRange},
    {"prf_bShowProfiler", "BOOL", 0x2, &prf_bShowProfiler},
    {"prf_tmRefreshInterval", "FLOAT", 0x6, &prf_tmRefreshInterval},
    {"prf_bFrozenProfiler", "BOOL", 0x2, &prf_bFrozenProfiler},
    {"prf_bAutoFreezeProfiler", "BOOL", 0x6, &prf_bAutoFreezeProfiler},
    {"prf_strOutputFilter", "CString", 0x2, &prf_strOutputFilter},
    {"prf_iMaxNodeDepth", "INDEX", 0x2, &prf_iMaxNodeDepth},
    {"dbg_bStealthMode", "BOOL", 0x2, &dbg_bStealthMode},
    {"dbg_bLockStealthMode", "BOOL", 0x2, &dbg_bLockStealthMode},
    {"mmp_slMinBlockSize", "SLONG", 0x6, &mmp_slMinBlockSize},
    {"mmp_bIgnoreBlocksWithDesc", "SLONG", 0x6, &mmp_bIgnoreBlocksWithDesc},
    {"mmp_strAcceptedDescs", "CString", 0x6, &mmp_strAcceptedDescs},
    {"mmp_strIgnoredDescs", "CString", 0x6, &mmp_strIgnoredDescs},
    {"mmp_strAcceptedTypes", "CString", 0x6, &mmp_strAcceptedTypes},
    {"mmt_bTrackStrings", "BOOL", 0x2, &mmt_bTrackStrings},
    {"mmt_strTrackString", "CString", 0x6, &mmt_strTrackString},
    {"mmt_bSortOnlyBySize", "BOOL", 0x6, &mmt_bSortOnlyBySize},
    {"mmt_slMinBlockSize", "SLONG", 0x6, &mmt_slMinBlockSize},
    {"md_iReportUnusedObjects", "INDEX", 0x6, &md_iReportUnusedObjects},
    {"md_bAllowRawLoading", "BOOL", 0x2, &md_bAllowRawLoading},
    {"md_bReportReadStats", "BOOL", 0x6, &md_bReportReadStats},
    {"md_bPrecaching", "BOOL", 0x6, &md_bPrecaching},
    {"md_bLoadMiscasedTypes", "BOOL", 0x2, &md_bLoadMiscasedTypes},
    {"str_strTransPrefix", "CString", 0x6, &str_strTransPrefix},
    {"str_strLocaleDir", "CString", 0x2, &str_strLocaleDir},
    {"str_strCurrentLocale", "CString", 0x6, &str_strCurrentLocale},
    {"_svc_PerFrameUpdates", "CService", 0, &_svc_PerFrameUpdates},
    {"_svc_ResourceBrowseInfo", "CService", 0, &_svc_ResourceBrowseInfo},
    {"_svc_ResourceLoader", "CService", 0, &_svc_ResourceLoader},
    {"_svc_Resource", "CService", 0, &_svc_Resource},
    {"_svc_MultiThreading", "CService", 0, &_svc_MultiThreading},
    {"_svc_MultiThreading_System", "CService", 0, &_svc_MultiThreading_System},
    {"_svc_Window", "CService", 0, &_svc_Window},
    {"_svc_Window_System", "CService", 0, &_svc_Window_System},
};

// Looks up each row of _aSettings by name and checks where it points as well as how it is
// described.
TEST_F(CoreDeclarationsTest, SettingsAndServicesResolveToTheirVariablesTypesAndFlags) {
  for (const InstanceCase& ic : _aSettings) {
    SCOPED_TRACE(ic.strName);
    CDataInstance* pdi = mdFindDataByName(ic.strName);
    ASSERT_NE(pdi, nullptr);
    EXPECT_EQ(pdi->GetModule(), mdFindModuleByName("Core"));
    // The declaration must point at the very variable that C++ code uses. With the address of a
    // copy, a value set through the declaration would not reach Core.
    EXPECT_EQ(pdi->GetAddress(), ic.pAddress);
    EXPECT_EQ(pdi->GetFlags(), ic.ulFlags);
    EXPECT_EQ(pdi->GetAlias(), IDENT{});
    // The rows hold settings and services, and for both kinds di_slValue is expected to stay at
    // -1.
    EXPECT_EQ(pdi->di_slValue, -1);
    ASSERT_NE(pdi->GetType(), nullptr);
    EXPECT_STREQ(pdi->GetType()->GetNameText(), ic.strType);
  }
}

// Checks a sample of the service records: their names, group and run levels are set once the
// module is declared.
TEST_F(CoreDeclarationsTest, ServicesAreEnrolledUnderTheirNamesAndStartedOnlyByTheirGroup) {
  EXPECT_STREQ(strConvertIDToString(_svc_PerFrameUpdates.svc_idName), "Service.PerFrameUpdates");
  EXPECT_STREQ(strConvertIDToString(_svc_Window_System.svc_idGroup), "Group.Application");
  EXPECT_EQ(_svc_MultiThreading_System.svc_iRunLevel, 1);
  EXPECT_EQ(_svc_Window.svc_iRunLevel, 8);
  // Being enrolled is not being started: nothing in this test starts the service, so it must not
  // be running.
  EXPECT_FALSE(svcIsServiceRunning(_svc_PerFrameUpdates.svc_idName));
}

// The stealth lock runs as the per-frame work of _svc_PerFrameUpdates.
TEST_F(CoreDeclarationsTest, LockedStealthModeComesBackEveryFrameOnlyWhileThePerFrameServiceRuns) {
  // Started by its name ID, the same value that is used to query and stop it. Without the running
  // service the callbacks below would leave the flag alone, hence the assertion that follows.
  svcStartService(_svc_PerFrameUpdates.svc_idName);
  ASSERT_TRUE(svcIsServiceRunning(_svc_PerFrameUpdates.svc_idName));
  dbg_bStealthMode = FALSE;
  // One call stands for one frame. The flag is changed between calls, so each expectation shows
  // what a single frame did to it.
  pfuCallPerFrameCallbacks();
  EXPECT_EQ(dbg_bStealthMode, FALSE);  // not locked: a console line may lift it
  dbg_bLockStealthMode = TRUE;
  pfuCallPerFrameCallbacks();
  EXPECT_EQ(dbg_bStealthMode, TRUE);
  dbg_bStealthMode = FALSE;  // a console line tries to lift it
  pfuCallPerFrameCallbacks();
  EXPECT_EQ(dbg_bStealthMode, TRUE);
  // The lock stays TRUE from here on, so the flag remaining FALSE after the next call is due to
  // the stopped service and not to a lifted lock.
  svcStopService(_svc_PerFrameUpdates.svc_idName);
  dbg_bStealthMode = FALSE;
  pfuCallPerFrameCallbacks();
  EXPECT_EQ(dbg_bStealthMode, FALSE);
}

// The settings file writes, for module "Core", the instances that carry the persistent flag.
TEST_F(CoreDeclarationsTest, ExactlyTheEighteenPersistentSettingsAreWrittenForModuleCore) {
  // Written out by name on purpose, apart from the flags in _aSettings, so that a change of either
  // the declarations or this list has to be made knowingly.
  const std::set<std::string> setExpected = {"fil_iWriteCacheSize",       "fil_bPreferZips",
                                             "fil_iReportStats",          "prf_tmRefreshInterval",
                                             "prf_bAutoFreezeProfiler",   "mmp_slMinBlockSize",
                                             "mmp_bIgnoreBlocksWithDesc", "mmp_strAcceptedDescs",
                                             "mmp_strIgnoredDescs",       "mmp_strAcceptedTypes",
                                             "mmt_strTrackString",        "mmt_bSortOnlyBySize",
                                             "mmt_slMinBlockSize",        "md_iReportUnusedObjects",
                                             "md_bReportReadStats",       "md_bPrecaching",
                                             "str_strTransPrefix",        "str_strCurrentLocale"};
  // A set drops duplicates silently. If a name were listed twice in place of another, the size
  // would be 17 and this line would tell, before the contents are compared.
  ASSERT_EQ(setExpected.size(), 18u);
  CMetaModule* pmm = mdFindModuleByName("Core");
  ASSERT_NE(pmm, nullptr);
  std::set<std::string> setWritten;
  // Goes through the module's whole data list, functions and services included, so an instance
  // that gained the flag by mistake is found even if no table names it.
  for (INDEX i = 0; i < pmm->GetDataCount(); i++) {
    CDataInstance* pdi = pmm->GetData(i);
    // Tests the bit and not the whole value, because persistent settings carry another flag too:
    // those with 0x6 pass, those with 0x2 do not.
    if (pdi->GetFlags() & DIF_PERSISTENT) {
      setWritten.insert(pdi->GetNameText());
    }
  }
  // Set equality fails in both directions, for a missing setting and for one too many.
  EXPECT_EQ(setWritten, setExpected);
}

// One expected function declaration. Two sets of flags are kept apart: ulFunctionFlags belongs to
// the function's type, ulInstanceFlags to the data instance that names it and holds its adapter's
// address.
struct FunctionCase {
  const char* strName;
  const char* strResult;
  // For mthClampF the stored order is fUpLimit, fDnLimit, f, where the call order is f, fDnLimit,
  // fUpLimit. It matches the value stack, where CStackCall places the last argument lowest.
  std::vector<std::pair<const char*, const char*>> aStored;  // (type, name), last argument first
  ULONG ulFunctionFlags;
  ULONG ulInstanceFlags;
};

// In these rows the math functions have function flags 0x4000 and instance flags 0; the others
// have function flags 0, with 0x2 on the instance for most commands.
TEST_F(CoreDeclarationsTest, FunctionsStoreTheirArgumentsLastFirstWithTheirFlags) {
  const FunctionCase aCases[] = {
      {"prfDumpProfile", "void", {}, 0, 0x2},
      {"prfFreezeProfiler", "void", {}, 0, 0x2},
      {"prfUnfreezeProfiler", "void", {}, 0, 0x2},
      {"svcStartService", "void", {{"IDENT", "idServiceName"}}, 0, 0},
      {"dbgMakeAccessViolation", "void", {{"SLONG", "i"}}, 0, 0},
      {"dbgMakeStackOverflow", "void", {{"SLONG", "i"}}, 0, 0},
      {"dbgMakeFatalError", "void", {{"SLONG", "i"}}, 0, 0},
      {"memCheckMemory", "BOOL", {}, 0, 0x2},
      {"mmpSetBeginTraceAge", "void", {}, 0, 0x2},
      {"mmpSetEndTraceAge", "void", {}, 0, 0x2},
      {"mmpDumpDescriptors", "void", {}, 0, 0x2},
      {"mmpDumpStackTrace", "void", {}, 0, 0x2},
      {"mmpDumpTracedDataTypes", "void", {}, 0, 0x2},
      {"mmtDumpDescriptions", "void", {}, 0, 0x2},
      {"mmtDumpStackTrace", "void", {}, 0, 0x2},
      {"mmtDumpDataType", "void", {}, 0, 0x2},
      {"mmtSetSpecificTraceBeginAge", "void", {{"INDEX", "iAge"}}, 0, 0x2},
      {"mmtSetSpecificTraceEndAge", "void", {{"INDEX", "iAge"}}, 0, 0x2},
      {"mmtSetTraceBeginAge", "void", {}, 0, 0x2},
      {"mmtSetTraceEndAge", "void", {}, 0, 0x2},
      {"mmtGetAllocationAge", "INDEX", {}, 0, 0x2},
      {"resDumpStock", "void", {}, 0, 0x2},
      {"resDumpStockCSV", "void", {}, 0, 0x2},
      {"resFreeUnusedStock", "void", {}, 0, 0x2},
      {"resFreeUnusedStockTrivial", "void", {}, 0, 0x2},
      {"resFreeUnusedProxies", "void", {}, 0, 0x2},
      {"resDumpResourceProxies", "void", {}, 0, 0x2},
      {"resStoreStockState", "void", {}, 0, 0x2},
      {"resDisplayStockDiff", "void", {}, 0, 0x2},
      {"resDumpRefHolderStack", "void", {}, 0, 0x2},
      {"dbgDumpIDENTs", "void", {}, 0, 0x2},
      {"strReloadTransTables", "void", {{"CString", "strCurrentLocale"}}, 0, 0x2},
      {"mthAbsF", "FLOAT", {{"FLOAT", "f"}}, 0x4000, 0},
      {"mthRndL", "ULONG", {}, 0x4000, 0},
      {"mthClampF", "FLOAT", {{"FLOAT", "fUpLimit"}, {"FLOAT", "fDnLimit"}, {"FLOAT", "f"}}, 0x4000, 0},
      {"mthClampUpL", "SLONG", {{"SLONG", "slUpLimit"}, {"SLONG", "sl"}}, 0x4000, 0},
      {"mthSinCosF", "void", {{"FLOAT&", "tCos"}, {"FLOAT&", "tSin"}, {"FLOAT", "fRad"}}, 0x4000, 0},
      {"mthCalcRatio",
       "FLOAT",
       {{"FLOAT", "fFadeOut"},
        {"FLOAT", "fFadeIn"},
        {"FLOAT", "fEnd"},
        {"FLOAT", "fStart"},
        {"FLOAT", "fRatio"}},
       0x4000,
       0},
  };
  for (const FunctionCase& fc : aCases) {
    SCOPED_TRACE(fc.strName);
    CDataInstance* pdi = mdFindDataByName(fc.strName);
    ASSERT_NE(pdi, nullptr);
    EXPECT_EQ(pdi->GetModule(), mdFindModuleByName("Core"));
    EXPECT_EQ(pdi->GetFlags(), fc.ulInstanceFlags);
    // Adapters have no name to compare with, so only their presence is checked here. The command
    // tests further down call some of them through AdapterOf.
    EXPECT_NE(pdi->GetAddress(), nullptr);
    ASSERT_NE(pdi->GetType(), nullptr);
    ASSERT_EQ(pdi->GetType()->GetKind(), DTT_FUNCTION);
    CDataType_Function* pdtf = static_cast<CDataType_Function*>(pdi->GetType());
    // An empty owner ID: these are free functions, not members of a class.
    EXPECT_TRUE(pdtf->GetOwnerID().IsEmpty());
    EXPECT_EQ(pdtf->GetFlags(), fc.ulFunctionFlags);
    ASSERT_NE(pdtf->GetResult(), nullptr);
    EXPECT_STREQ(pdtf->GetResult()->GetNameText(), fc.strResult);
    // Guards the indexing of aStored in the loop, which runs to the declared count.
    ASSERT_EQ(pdtf->GetArgumentsCount(), INDEX(fc.aStored.size()));
    for (INDEX i = 0; i < pdtf->GetArgumentsCount(); i++) {
      ASSERT_NE(pdtf->GetArgument(i).GetType(), nullptr);
      EXPECT_STREQ(pdtf->GetArgument(i).GetType()->GetNameText(), fc.aStored[i].first);
      EXPECT_STREQ(pdtf->GetArgument(i).GetName(), fc.aStored[i].second);
    }
  }
  // The outputs of mthSinCosF are references to FLOAT.
  CDataType_Function* pdtfSinCos =
      static_cast<CDataType_Function*>(mdFindDataByName("mthSinCosF")->GetType());
  // Index 0 is the last argument, tCos, because of the stored order. The table compares the name
  // "FLOAT&"; this checks that the type really is of the reference kind.
  EXPECT_EQ(pdtfSinCos->GetArgument(0).GetType()->GetKind(), DTT_REFERENCE);
}

// Counts names against distinct adapter addresses. 49 names over 45 addresses means that four
// names reuse an adapter; two such pairs are named at the end. Adding a math function changes the
// first number, and the second too unless it shares an adapter.
TEST_F(CoreDeclarationsTest, ModuleCoreDeclaresFortyNineMathFunctionsOverFortyFiveAdapters) {
  CMetaModule* pmm = mdFindModuleByName("Core");
  std::set<void*> setAdapters;
  INDEX ctMath = 0;
  for (INDEX i = 0; i < pmm->GetDataCount(); i++) {
    CDataInstance* pdi = pmm->GetData(i);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test:
    // "mthAbsF" counts, a name with "mth" further inside does not.
    if (std::string(pdi->GetNameText()).rfind("mth", 0) == 0) {
      ctMath++;
      setAdapters.insert(pdi->GetAddress());
    }
  }
  EXPECT_EQ(ctMath, 49);
  EXPECT_EQ(setAdapters.size(), 45u);
  EXPECT_EQ(mdFindDataByName("mthClampUpF")->GetAddress(), mdFindDataByName("mthMinF")->GetAddress());
  EXPECT_EQ(mdFindDataByName("mthClampDnL")->GetAddress(), mdFindDataByName("mthMaxL")->GetAddress());
}

// ---- Special glue ----

TEST_F(CoreDeclarationsTest, ServiceArraysHaveNoCountWordAndModuleArraysHaveOne) {
  // Checked at compile time, so a wrong trait stops the build. A type with bCountWord keeps the
  // element count with its array block; for the others the count is known only from the caller.
  static_assert(!mdGlueTraits<CService>::bCountWord);
  static_assert(!mdGlueTraits<Time>::bCountWord);
  static_assert(mdGlueTraits<CModule>::bCountWord);
  static_assert(mdGlueTraits<CProfileSampleManual>::bCountWord);
  // The same count has to be given to mdDelete, since a CService array stores none. The priority
  // of 100 read in the loop shows that the constructor ran for the elements and that they lie at
  // the expected stride.
  CMetaPointer mpServices = mdNew(mdFindByName("CService"), 3);
  ASSERT_NE(mpServices.mp_pObject, nullptr);
  CService* psvc = static_cast<CService*>(mpServices.mp_pObject);
  for (INDEX i = 0; i < 3; i++) {
    EXPECT_EQ(psvc[i].svc_iPriority, 100);  // the default constructor ran on each record
  }
  mdDelete(mpServices, 3);  // a wrong block start would be caught by the sanitizer build

  CMetaPointer mpModules = mdNew(mdFindByName("CModule"), 3);
  ASSERT_NE(mpModules.mp_pObject, nullptr);
  // Reads the stored count back, which makes sense only for types with a count word; that is why
  // the CService array above is not asked.
  EXPECT_EQ(memGetArrayCount(mpModules.mp_pObject), 3);
  mdDelete(mpModules, 3);

  // A count of 0 is still an array: it gives a non-null block with a stored count of 0 and is
  // released with 0. It differs from -1, which the tests below pass to get a single object.
  CMetaPointer mpEmpty = mdNew(mdFindByName("CModule"), 0);
  ASSERT_NE(mpEmpty.mp_pObject, nullptr);
  EXPECT_EQ(memGetArrayCount(mpEmpty.mp_pObject), 0);
  mdDelete(mpEmpty, 0);
}

// Separates two steps that are easily confused: allocation, which hands out zeroed memory for
// Time, and the construct and destruct glue, which must not touch the bytes of these types.
TEST_F(CoreDeclarationsTest, TimeAndValueTypesAreLeftAsAllocatedByNewAndConstruct) {
  CMetaPointer mpTime = mdNew(mdFindByName("Time"), -1);
  ASSERT_NE(mpTime.mp_pObject, nullptr);
  EXPECT_EQ(static_cast<Time*>(mpTime.mp_pObject)->value, 0);  // the typed protocol zero-fills
  // Construct and destruct in place leave the bytes alone.
  Time tm{1234567};
  // The glue functions are called directly on a local variable, with no allocation involved, so
  // any change to the value could come only from them.
  CDataTypeFunctions* pdtf = static_cast<CDataType_Struct*>(mdFindByName("Time"))->GetFunctions();
  pdtf->dtf_pfnConstruct(CMetaPointer(mdFindByName("Time"), &tm));
  pdtf->dtf_pfnDestruct(CMetaPointer(mdFindByName("Time"), &tm));
  // A construct that cleared the object would give 0 here in place of 1234567.
  EXPECT_EQ(tm.value, 1234567);
  mdDelete(mpTime);

  Vector3f v{1.0f, 2.0f, 3.0f};
  CDataType* pdtV = mdFindByName("Vector3f");
  static_cast<CDataType_Struct*>(pdtV)->GetFunctions()->dtf_pfnConstruct(CMetaPointer(pdtV, &v));
  EXPECT_EQ(v.y, 2.0f);
  // Covers allocating and releasing an array of a value type; the contents are not looked at.
  CMetaPointer mpArray = mdNew(pdtV, 4);
  ASSERT_NE(mpArray.mp_pObject, nullptr);
  mdDelete(mpArray, 4);
}

// Creates the object through its description, checks the defaults its construction gives, then
// plays an editor's part: it changes a member and calls the post-change glue by hand.
TEST_F(CoreDeclarationsTest, PrimitiveDescIsAUnitSphereAndItsPostChangeKeepsSizesPositive) {
  CDataType* pdt = mdFindByName("CPrimitiveDesc");
  CMetaPointer mp = mdNew(pdt, -1);
  ASSERT_NE(mp.mp_pObject, nullptr);
  CPrimitiveDesc* ppd = static_cast<CPrimitiveDesc*>(mp.mp_pObject);
  EXPECT_EQ(ppd->pd_prtType, PRT_SPHERE);
  EXPECT_EQ(ppd->pd_fSizeX, 1.0f);
  EXPECT_EQ(ppd->pd_fSizeY, 1.0f);
  EXPECT_EQ(ppd->pd_fSizeZ, 1.0f);
  ppd->pd_fSizeY = -2.5f;
  CDataTypeFunctions* pdtf = static_cast<CDataType_Struct*>(pdt)->GetFunctions();
  // Asserted before the call, because the function pointer is meant to be used only if the type
  // provides this glue.
  ASSERT_TRUE(pdtf->Has(MD_POSTCHANGE));
  // Takes the whole object and a typed pointer to the member that changed. The size -2.5 becomes
  // 2.5, so the sign is dropped; the value is not clamped to zero or to a default.
  EXPECT_TRUE(pdtf->dtf_pfnPostChange(mp, CMetaPointer(mdFindByName("FLOAT"), &ppd->pd_fSizeY)));
  EXPECT_EQ(ppd->pd_fSizeY, 2.5f);
  mdDelete(mp);
}

// An abstract class has a description and can be found by name, yet mdNew must return a null
// object for it. Classes derived from these bases are then created to show that the refusal is not
// inherited.
TEST_F(CoreDeclarationsTest, AbstractClassesCannotBeCreatedButConcreteTasksCan) {
  for (const char* strName : {"CResourceTask", "CBaseThread", "CBaseTask"}) {
    SCOPED_TRACE(strName);
    EXPECT_TRUE(mdIsAbstract(mdFindByName(strName)));
    // Keeps whatever the refused creation prints out of the test output. The capture is ended in
    // the same round, before the next name begins its own.
    conBeginCapture();
    EXPECT_EQ(mdNew(mdFindByName(strName)).mp_pObject, nullptr);
    conEndCapture();
  }
  CMetaPointer mp = mdNew(mdFindByName("CLoadCompleteMarker"));
  ASSERT_NE(mp.mp_pObject, nullptr);
  static_cast<CLoadCompleteMarker*>(mp.mp_pObject)->OnExecute(nullptr);  // no flag: nothing
  mdDelete(mp);
  CMetaPointer mpThread = mdNew(mdFindByName("CTaskPoolThread"));
  ASSERT_NE(mpThread.mp_pObject, nullptr);
  // A thread created through its description belongs to no pool, so the pointer has to start as
  // null.
  EXPECT_EQ(static_cast<CTaskPoolThread*>(mpThread.mp_pObject)->tpt_ptpTaskPool, nullptr);
  mdDelete(mpThread);
}

// Runs two counting tasks and then a marker on a pool of one thread, and checks from the count
// that the marker did not overtake them.
TEST_F(CoreDeclarationsTest, LoadTasksRunInQueueOrderOnThePool) {
  CTaskPool tp(1);
  // This flag and the counter are declared after the pool and so are destroyed before it. The
  // tasks refer to both, which is why WaitForAll must come before the end of the test.
  std::atomic<bool> bDone{false};
  INDEX ctRuns = 0;
  tp.AddTask(new CMetaLoadTask([&]() { ctRuns++; }));
  // Makes the order visible in the sum: run before the marker it adds 1, for a total of 2; run
  // after it, it would add 100, for a total of 101.
  tp.AddTask(new CMetaLoadTask([&]() { ctRuns += bDone.load() ? 100 : 1; }));
  tp.AddTask(new CLoadCompleteMarker(&bDone));
  tp.WaitForAll();
  EXPECT_TRUE(bDone.load());
  EXPECT_EQ(ctRuns, 2);
}

// ---- Commands ----

TEST_F(CoreDeclarationsTest, FreezeAndUnfreezeCommandsSetTheFrozenSetting) {
  prf_bFrozenProfiler = FALSE;
  CStackCall sc;
  // With a result size of 0 only the object slot lies above the base of 256, so Top() is 256 +
  // VM_OBJECT_SLOT.
  const SLONG slAfterFreeze = sc.Call(AdapterOf("prfFreezeProfiler"), 0);
  // An adapter without a result must leave the stack pointer where it found it.
  EXPECT_EQ(slAfterFreeze, sc.Top());
  EXPECT_EQ(prf_bFrozenProfiler, TRUE);
  const SLONG slAfterUnfreeze = sc.Call(AdapterOf("prfUnfreezeProfiler"), 0);
  EXPECT_EQ(slAfterUnfreeze, sc.Top());
  EXPECT_EQ(prf_bFrozenProfiler, FALSE);
}

// Compares the adapters' results with those of direct calls, so the test does not depend on what
// the values are.
TEST_F(CoreDeclarationsTest, CommandsWithResultsReturnCoresResultUnchanged) {
  CStackCall sc;
  const SLONG slAfter = sc.Call(AdapterOf("memCheckMemory"), 4);
  // An adapter with a result takes the object slot off and leaves the result on top: with no
  // arguments and 4 result bytes the pointer ends at 256 + 4 = 260.
  EXPECT_EQ(slAfter, sc.Top() - VM_OBJECT_SLOT);
  // Call fills the result slot with 0xEE beforehand, so an adapter that wrote nothing would not
  // pass by finding a leftover value.
  EXPECT_EQ(sc.Result<BOOL>(), memCheckMemory());
  const INDEX iAge = mmtGetAllocationAge();
  sc.Call(AdapterOf("mmtGetAllocationAge"), 4);
  EXPECT_EQ(sc.Result<INDEX>(), iAge);
}

// Passes an age through each adapter and reads it back through Core's own getter. Different
// numbers are used, so a begin age stored as the end age would show.
TEST_F(CoreDeclarationsTest, TraceAgeCommandsPassTheirArgument) {
  CStackCall sc;
  sc.Arg<INDEX>(4321);
  const SLONG slAfter = sc.Call(AdapterOf("mmtSetSpecificTraceBeginAge"), 0);
  // The argument stays on the stack as well: an adapter without a result does not remove it, and
  // the pointer is unchanged.
  EXPECT_EQ(slAfter, sc.Top());
  EXPECT_EQ(mmtGetTraceBeginAge(), 4321);
  // A new object is needed because Arg adds to a list that Call does not clear; reusing sc would
  // lay out both 4321 and 9876.
  CStackCall sc2;
  sc2.Arg<INDEX>(9876);
  sc2.Call(AdapterOf("mmtSetSpecificTraceEndAge"), 0);
  EXPECT_EQ(mmtGetTraceEndAge(), 9876);
}

// Builds the stack by hand. CStackCall copies arguments as raw bytes, which does not suit a
// CString, whose constructor and destructor have to run.
TEST_F(CoreDeclarationsTest, ReloadTransTablesPassesItsOwnCopyOfTheString) {
  vmGetVirtualMachine();
  // The caller's constructed CString lies in the argument slot.
  UBYTE* pubSlot = CStackCall::Stack() + 512;
  // Constructed in place in VM memory, so nothing destroys it automatically; the explicit
  // destructor call at the end of the test does.
  CString* pstrArg = ::new (pubSlot) CString("");
  CString strCaller = *pstrArg;
  // The top of the layout: argument at 512, no result slot because the function returns nothing,
  // then the object slot, cleared below as CStackCall would do.
  vm_slStackPointer = 512 + VM_STRING_SLOT + VM_OBJECT_SLOT;
  memset(CStackCall::Stack() + 512 + VM_STRING_SLOT, 0, VM_OBJECT_SLOT);
  // A marker value, so that what is found afterwards must have been put there by the call.
  str_strCurrentLocale = "xx";
  AdapterOf("strReloadTransTables")();
  EXPECT_EQ(vm_slStackPointer, 512 + VM_STRING_SLOT + VM_OBJECT_SLOT);
  EXPECT_STREQ(str_strCurrentLocale.c_str(), "");     // Core's function got the empty locale
  EXPECT_STREQ(pstrArg->c_str(), strCaller.c_str());  // the caller's string is as it was
  // Runs after the last comparison that reads the argument. Since the adapter worked on its own
  // copy, the string is still alive here and is destroyed exactly once.
  pstrArg->~CString();
  vm_slStackPointer = 0;
}

// The commands run inside the test process, so this relies on the switch being off: an adapter
// that ignored it would take the whole test program down.
TEST_F(CoreDeclarationsTest, CrashCommandsOnlyPrintWhileDisabled) {
  dbg_bAllowCrashCommands = FALSE;
  for (const char* strName : {"dbgMakeAccessViolation", "dbgMakeStackOverflow", "dbgMakeFatalError"}) {
    SCOPED_TRACE(strName);
    CStackCall sc;
    sc.Arg<SLONG>(7);
    conBeginCapture();
    sc.Call(AdapterOf(strName), 0);
    CStringArray astrLines = conEndCapture();
    ASSERT_EQ(astrLines.Count(), 1);
    EXPECT_STREQ(astrLines[0].c_str(), "Crash commands are disabled.");
  }
}

// Fatal error hook that turns the error into an exception, so that control comes back to the test
// with the message.
void ThrowOnFatal(const char* strMessage) { throw CSimpleException(strMessage); }

TEST_F(CoreDeclarationsTest, FatalErrorCommandActsWhenAllowed) {
  dbg_bAllowCrashCommands = TRUE;
  // Must be installed before the call, as it is the way control returns from the fatal error.
  conSetFatalErrorHook(&ThrowOnFatal);
  CStackCall sc;
  sc.Arg<SLONG>(42);
  try {
    sc.Call(AdapterOf("dbgMakeFatalError"), 0);
    // Reached only if the adapter returned normally, which would mean that the command did nothing
    // although it was allowed.
    ADD_FAILURE() << "no fatal error";
  } catch (const CException& ex) {
    // Searches for the text instead of comparing the whole description. The 42 in it shows that
    // the argument came through the adapter.
    EXPECT_NE(std::string(ex.GetDescription()).find("Fatal error requested (42)."), std::string::npos)
        << ex.GetDescription();
  }
  // The exception leaves CStackCall::Call before its own reset of the stack pointer, so it is done
  // here. The hook and the switch are put back as well, for the tests that follow in this process.
  vm_slStackPointer = 0;
  conSetFatalErrorHook(nullptr);
  dbg_bAllowCrashCommands = FALSE;
}

TEST_F(CoreDeclarationsTest, AccessViolationCommandCrashesWhenAllowed) {
  // In this style the child process runs the test binary anew instead of continuing from a plain
  // fork, which suits a program whose other tests start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child process, so the changed switch and signal handler do not reach
  // the other tests. SIGSEGV is set back to its default action so that the access violation ends
  // the child.
  EXPECT_DEATH(
      {
        signal(SIGSEGV, SIG_DFL);
        dbg_bAllowCrashCommands = TRUE;
        dbgMakeAccessViolation(1);
      },
      "");
}

}  // namespace
}  // namespace coredecltest
