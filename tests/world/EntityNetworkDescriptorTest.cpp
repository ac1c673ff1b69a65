// The entity network descriptor: type codes, arrays, structures, refusals and functions.
#include "WorldTestSupport.h"
#include "world/entities/EntityNetworkDescriptor.h"

namespace wldtest {
namespace {

// Checks how CEntityNetworkDescriptor flattens a data type into a list of members, each with a
// type code, a byte offset and a name, and how it gathers remote functions. The types are declared
// at run time by a helper that returns the existing type when the name is already known, since
// declarations outlive a single test. The fixture adds an enum and a base and derived structure,
// and the cases feed types to the descriptor's collecting methods and read its arrays. The last
// case goes through an entity class, which keeps a descriptor only when there is something to
// send.
CDataType_Struct* DeclareStruct(const char* strName, const char* strBase,
                                std::vector<std::tuple<const char*, const char*, SLONG, ULONG>> aMembers) {
  if (CDataType* pdt = mdFindByName(strName)) return static_cast<CDataType_Struct*>(pdt);
  SLONG slSize = 0;
  // Room is reckoned as 16 bytes past the highest offset, without looking up member sizes: offsets
  // 0 and 4 give 20, and an empty list leaves 0.
  for (const auto& m : aMembers) slSize = std::max(slSize, std::get<2>(m) + 16);
  CDataType_Struct* pdts = mdBeginClassDeclaration(strName, 1, strBase, 0, slSize);
  for (const auto& [strType, strMember, slOffset, ulFlags] : aMembers) {
    mdAddMemberDeclaration(pdts, strType, "", strMember, "", slOffset, ulFlags);
  }
  static CDataType* _pdt = nullptr;
  mdEndClassDeclaration(pdts, &_pdt);
  return pdts;
}

class EntityNetworkDescriptorTest : public CWorldTest {
 protected:
  void SetUp() override {
    CWorldTest::SetUp();
    if (mdFindByName("NdColour") == nullptr) {
      MD_ENUM("NdColour", MD_PLAIN, {{0, "NDC_RED", "Red"}, {1, "NDC_BLUE", "Blue"}});
    }
    // CNdInner must exist before CNdOuter names it as its base. in_fKept carries no flag, so the
    // tests can see it being left out, and out_uwSent sits at 8, behind the base's two four-byte
    // members.
    DeclareStruct("CNdInner", "", {{"SLONG", "in_slSent", 0, SMF_NETUPDATE}, {"FLOAT", "in_fKept", 4, 0}});
    DeclareStruct("CNdOuter", "CNdInner", {{"UWORD", "out_uwSent", 8, SMF_NETUPDATE}});
  }
  CEntityNetworkDescriptor m_end;
};

TEST_F(EntityNetworkDescriptorTest, TypeCodesOfSimpleAndNamedTypes) {
  // The codes tell width, not sign: SWORD shares EMT_UWORD, and INDEX ends up as EMT_ULONG. DOUBLE
  // and SQUAD still produce an entry, marked EMT_INVALID, whereas the pointer and container
  // checked after the table produce none.
  struct {
    const char* strType;
    EEntityMemberType eType;
  } aCases[] = {
      {"FLOAT", EMT_FLOAT},
      {"BOOL", EMT_BOOL},
      {"UBYTE", EMT_UBYTE},
      {"SWORD", EMT_UWORD},
      {"ULONG", EMT_ULONG},
      {"INDEX", EMT_ULONG},
      {"NdColour", EMT_ENUM},
      {"IDENT", EMT_IDENT},
      {"CString", EMT_STRING},
      {"DOUBLE", EMT_INVALID},
      {"SQUAD", EMT_INVALID},
      {"Handle<CEntity>", EMT_HANDLE},
      {"Ptr<CEntityClass>", EMT_RESOURCE},
  };
  for (const auto& c : aCases) {
    CEntityNetworkDescriptor end;
    CDataType* pdt = CTypeID(c.strType).Resolve();
    ASSERT_NE(pdt, nullptr) << c.strType;
    end.CollectType(pdt, 12, "m");
    ASSERT_EQ(end.end_aemdMembers.Count(), 1) << c.strType;
    EXPECT_EQ(end.end_aemdMembers[0].emd_eType, c.eType) << c.strType;
    EXPECT_EQ(end.end_aemdMembers[0].emd_slOffset, 12);
    // An alias other than BOOL is followed to the type it names.
    EXPECT_EQ(end.end_aemdMembers[0].emd_pdtType, c.eType == EMT_BOOL ? pdt : mdFollowTypedefs(pdt))
        << c.strType;
  }
  // Pointers, containers and functions are never sent.
  for (const char* str : {"CEntity*", "CDynamicContainer<CEntity>"}) {
    CEntityNetworkDescriptor end;
    end.CollectType(CTypeID(str).Resolve(), 0, "m");
    EXPECT_TRUE(end.IsEmpty()) << str;
  }
}

TEST_F(EntityNetworkDescriptorTest, ArraysOfSimpleTypesExpandByElement) {
  m_end.CollectType(CTypeID("FLOAT[3]").Resolve(), 100, "N");
  ASSERT_EQ(m_end.end_aemdMembers.Count(), 3);
  for (INDEX i = 0; i < 3; i++) {
    EXPECT_EQ(m_end.end_aemdMembers[i].emd_eType, EMT_FLOAT);
    // Elements follow one another by the size of a FLOAT: 100, 104 and 108.
    EXPECT_EQ(m_end.end_aemdMembers[i].emd_slOffset, 100 + 4 * i);
    EXPECT_EQ(std::string(m_end.end_aemdMembers[i].emd_strName.c_str()), "N[" + std::to_string(i) + "]");
  }
  CEntityNetworkDescriptor end;
  end.CollectType(CTypeID("BOOL[2]").Resolve(), 0, "B");
  ASSERT_EQ(end.end_aemdMembers.Count(), 2);
  // The elements keep the BOOL alias too; following it to its underlying type would lose this
  // code.
  EXPECT_EQ(end.end_aemdMembers[1].emd_eType, EMT_BOOL);
}

TEST_F(EntityNetworkDescriptorTest, ArraysOfStructuresOrArraysAreRefused) {
  for (const char* str : {"CNdInner[2]", "FLOAT[2][3]"}) {
    CDataType* pdt = CTypeID(str).Resolve();
    // Makes sure the type itself resolves, so that the exception below can only be about the
    // array's element type.
    ASSERT_NE(pdt, nullptr) << str;
    try {
      m_end.CollectType(pdt, 0, "A");
      // Reached only if CollectType accepts the type.
      ADD_FAILURE() << str;
    } catch (const CException& e) {
      EXPECT_STREQ(e.GetDescription(),
                   "Network updates are allowed only for one dimensional arrays of simple types.\n");
    }
  }
}

TEST_F(EntityNetworkDescriptorTest, StructuresAddTheirFlaggedMembersBaseFirst) {
  // The name passed in is dropped for a structure, because entries are named after the declaring
  // structure and the member. Offsets add up from the start given here: 40 + 0 for in_slSent and
  // 40 + 8 for out_uwSent.
  m_end.CollectType(mdFindByName("CNdOuter"), 40, "ignored");
  ASSERT_EQ(m_end.end_aemdMembers.Count(), 2);
  EXPECT_EQ(std::string(m_end.end_aemdMembers[0].emd_strName.c_str()), "CNdInner.in_slSent");
  EXPECT_EQ(m_end.end_aemdMembers[0].emd_slOffset, 40);
  EXPECT_EQ(std::string(m_end.end_aemdMembers[1].emd_strName.c_str()), "CNdOuter.out_uwSent");
  EXPECT_EQ(m_end.end_aemdMembers[1].emd_eType, EMT_UWORD);
  EXPECT_EQ(m_end.end_aemdMembers[1].emd_slOffset, 48);
  // A structure member flagged for updates contributes only its own flagged members.
  CDataType_Struct* pdts = DeclareStruct(
      "CNdHolder", "", {{"CNdInner", "h_inPart", 4, SMF_NETUPDATE}, {"SLONG", "h_slNot", 0, 0}});
  CEntityNetworkDescriptor end;
  end.CollectDescription(pdts);
  // Of the holder's two members only h_inPart is flagged, and of its parts only in_slSent, which
  // lands at 4 + 0.
  ASSERT_EQ(end.end_aemdMembers.Count(), 1);
  EXPECT_EQ(end.end_aemdMembers[0].emd_slOffset, 4);
}

TEST_F(EntityNetworkDescriptorTest, FunctionsOfTheBaseComeFirst) {
  CDataType_Struct* pdtsBase = DeclareStruct("CNdRpcBase", "CEntity", {});
  CDataType_Struct* pdtsDerived = DeclareStruct("CNdRpcDerived", "CNdRpcBase", {});
  // The types stay registered for the life of the process, so a repeated run must not add the
  // functions a second time.
  if (pdtsBase->dts_cdtFunctions.Count() == 0) {
    auto AddFunction = [](CDataType_Struct* pdts, const char* strName, ULONG ulFlags, bool bInstance) {
      CDataType_Function* pdtf = new CDataType_Function(CTypeID(pdts), strName, CTypeID("void"), ulFlags);
      pdts->dts_cdtFunctions.Add(pdtf);
      if (bInstance) {
        // The instance is registered under the qualified name, such as CNdRpcBase::Ping, and that
        // is the name the collected entries report.
        CDataInstance* pdi = new CDataInstance(strPrintF("%1::%2", pdts->GetNameText(), strName).c_str(),
                                               nullptr, CTypeID(pdtf), 0);
        mdRegisterData(pdi);
      }
    };
    AddFunction(pdtsBase, "Ping", DTF_RPC, true);
    AddFunction(pdtsBase, "Local", 0, true);
    AddFunction(pdtsDerived, "Pong", DTF_RPC | DTF_RELIABLE, true);
    // Flagged as remote but given no registered instance, to see what takes its place in the list.
    AddFunction(pdtsDerived, "Lost", DTF_RPC, false);
  }
  m_end.CollectFunctions(pdtsDerived);
  ASSERT_EQ(m_end.end_cdiFunctions.Count(), 3);
  EXPECT_STREQ(m_end.end_cdiFunctions.Pointer(0)->GetNameText(), "CNdRpcBase::Ping");
  EXPECT_STREQ(m_end.end_cdiFunctions.Pointer(1)->GetNameText(), "CNdRpcDerived::Pong");
  // Lost keeps its position as a null entry, so anyone walking the list must check for null. Local
  // is absent altogether, since it has an instance but no DTF_RPC flag.
  EXPECT_EQ(m_end.end_cdiFunctions.Pointer(2), nullptr);
}

TEST_F(EntityNetworkDescriptorTest, AClassThatReplicatesNothingHasNoDescriptor) {
  EXPECT_EQ(m_pec->ec_pndNetwork, nullptr);
  m_pec->CreateNetworkDescriptor();
  // Asking for a descriptor explicitly still gives null when no member or function is flagged.
  EXPECT_EQ(m_pec->ec_pndNetwork, nullptr);
  DeclareStruct("CNdReplicated", "CEntity", {{"FLOAT", "r_fSpeed", 24, SMF_NETUPDATE}});
  CEntityClass* pec = NewClass("CNdReplicated", "CTstProperties");
  pec->CreateNetworkDescriptor();
  ASSERT_NE(pec->ec_pndNetwork, nullptr);
  ASSERT_EQ(pec->ec_pndNetwork->end_aemdMembers.Count(), 1);  // CEntity's own members are not sent
  EXPECT_EQ(std::string(pec->ec_pndNetwork->end_aemdMembers[0].emd_strName.c_str()),
            "CNdReplicated.r_fSpeed");
  // A copy shares the descriptor and never deletes it.
  {
    CEntityClass* pecCopy = new CEntityClass(*pec);
    EXPECT_EQ(pecCopy->ec_pndNetwork, pec->ec_pndNetwork);
    delete pecCopy;
  }
  // Read after the copy is gone; had the copy owned the descriptor, this would touch freed memory.
  EXPECT_EQ(pec->ec_pndNetwork->end_aemdMembers.Count(), 1);
}

}  // namespace
}  // namespace wldtest
