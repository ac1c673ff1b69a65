// Bindings and vibration effects as files: both forms read back what was written (the resolved
// codes are not saved), and files cut short or with bytes flipped are refused with an error or
// read as a whole object, never half-read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Exception.h"
#include "Core/Reset.h"
#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "coredecl/CoreDeclarations.h"
#include "media/InputBindings.h"
#include "media/MediaDeclarationUnits.h"
#include "media/Vibro.h"
#include "startup/GraphKinds.h"
#include "startup/StartupDeclarationUnits.h"

namespace DrovaneEngine {
namespace {

// The static flag makes this run once per process, although SetUp calls it before each test. The
// graph declarations are here because an effect's motor curve is written as a CLinearGraph object
// of its own.
void Declare() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  mdDeclareModuleCore();
  mdDeclareGraph();
  mdDeclareLinearGraph();
  mdDeclareInputBindingsData();
  mdDeclareInputBindings();
  mdDeclareXboxVibroFX();
}

// Puts the object into a single resource entry and writes that to a memory stream, as text or
// binary by bText. The object stays the caller's: the tests pass ones that live on their stack.
// The string is built with an explicit size because binary data may hold zero bytes.
std::string Write(CMetaPointer mp, BOOL bText) {
  CStaticStackArray<CResourceEntry> ae;
  CResourceEntry& re = ae.Push();
  re.re_mpObject = mp;
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, ae, bText);
  return std::string(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
}

// The object read, or null after an exception; the entries read are the caller's.
CMetaPointer Read(const std::string& strBytes, std::string* pstrError = nullptr) {
  CStaticStackArray<CResourceEntry> ae;
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(strBytes.data(), SLONG(strBytes.size()));
  // Writing leaves the position after the last byte, so without this step the reader would start
  // at the end and find nothing.
  strm.SeekBeg_t(0);
  try {
    mdReadResourceEntries_t(strm, ae);
  } catch (const CException& ex) {
    if (pstrError != nullptr) *pstrError = ex.GetDescription();
    // The null object is how the tests recognise a refused file; the reason goes to pstrError when
    // the caller asked for it.
    return CMetaPointer();
  }
  // Only entry 0 is handed back, so any further entries are deleted here, or nobody would own
  // them.
  for (INDEX i = 1; i < ae.Count(); i++) mdDelete(ae[i].re_mpObject);
  return ae.Count() > 0 ? ae[0].re_mpObject : CMetaPointer();
}

class InputFiles : public ::testing::Test {
 protected:
  void SetUp() override { Declare(); }
  // Declare does not run again after this reset, so the next test relies on the type declarations
  // surviving it.
  void TearDown() override { corResetForTests(); }
};

TEST_F(InputFiles, BindingsReadBackByName) {
  CInputBindings ib;
  // The quotes inside the text check the text form's string handling: if they were written bare,
  // the string would end early when read.
  ib.AddCommand(strConvertStringToID("Jump"), "Jump \"high\"", ICF_HIDDEN);
  ib.AddBinding("Keyboard+Mouse", "Space", strConvertStringToID("Jump"));
  ib.AddComboBinding("Keyboard+Mouse", "A", "Keyboard+Mouse", "Left Shift", strConvertStringToID("Jump"));
  ib.AddCommand(strConvertStringToID("Fire"), "Fire", 0);
  // Set by hand, without ResolveBindings, so that the 0 expected after reading shows the field was
  // left out of the file and not merely that it was never set.
  ib.GetData()->ibd_abcmCommands[0].bcm_abctControls[0].bct_ulControl = 0x10050;
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText);
    const CMetaPointer mp = Read(Write(CMetaPointer(CInputBindings::md_pdtDataType, &ib), bText));
    // Stops the test on a refused file or a wrong type, since the cast below relies on the type.
    ASSERT_EQ(mp.mp_pdtType, CInputBindings::md_pdtDataType);
    CInputBindings& ibRead = *static_cast<CInputBindings*>(mp.mp_pObject);
    ASSERT_EQ(ibRead.GetCommandsCount(), 2);
    EXPECT_EQ(ibRead.GetCommand(0), strConvertStringToID("Jump"));
    EXPECT_STREQ(ibRead.GetCommandHRF(0), "Jump \"high\"");
    EXPECT_TRUE(ibRead.IsCommandHidden(strConvertStringToID("Jump")));
    // Sort orders count from 1 in the order of adding, so Fire, the second command, has 2.
    EXPECT_EQ(ibRead.GetCommandSortOrder(strConvertStringToID("Fire")), 2);
    EXPECT_STREQ(ibRead.GetCommandBindingModControl(0, 1).c_str(), "Left Shift");
    // The codes are the registry's of the run, never saved.
    EXPECT_EQ(ibRead.GetData()->ibd_abcmCommands[0].bcm_abctControls[0].bct_ulControl, 0u);
    mdDelete(mp);
  }
}

TEST_F(InputFiles, EffectsReadBackWithTheirCurves) {
  CXboxVibroFX fx;
  CStaticStackArray<Vector2f> av;
  av.Push() = {0.0f, 1.0f};
  av.Push() = {0.5f, 0.25f};
  fx.xvfx_pgMotorLow = new CLinearGraph(av);
  // 0.75 has an exact binary form, so it can be compared for equality after the text form too.
  fx.xvfx_fDuration = 0.75f;
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText);
    const CMetaPointer mp = Read(Write(CMetaPointer(fx.mdGetDataType(), &fx), bText));
    ASSERT_EQ(mp.mp_pdtType, CXboxVibroFX::md_pdtDataType);
    CXboxVibroFX& fxRead = *static_cast<CXboxVibroFX*>(mp.mp_pObject);
    EXPECT_EQ(fxRead.xvfx_fDuration, 0.75f);
    ASSERT_NE(fxRead.xvfx_pgMotorLow, nullptr);
    // The field is a base pointer, so the type is asked of the object itself: it shows that the
    // reader made a CLinearGraph, which the next cast needs.
    EXPECT_EQ(fxRead.xvfx_pgMotorLow->mdGetDataType(), CLinearGraph::md_pdtDataType);
    EXPECT_EQ(static_cast<CLinearGraph*>(fxRead.xvfx_pgMotorLow)->lg_acpControlPoints.Count(), 2);
    EXPECT_EQ(fxRead.xvfx_pgMotorHigh, nullptr);
    mdDelete(mp);
  }
}

TEST_F(InputFiles, DamagedFilesAreRefusedWhole) {
  CInputBindings ib;
  for (INDEX i = 0; i < 3; i++) {
    const IDENT id = strConvertStringToID(("C" + std::to_string(i)).c_str());
    ib.AddCommand(id, "Command", 0);
    ib.AddComboBinding("Pad", "Key", "Pad", "Shift", id);
  }
  CXboxVibroFX fx;
  CStaticStackArray<Vector2f> av;
  av.Push() = {0.0f, 1.0f};
  fx.xvfx_pgMotorHigh = new CLinearGraph(av);
  const CMetaPointer amp[] = {CMetaPointer(CInputBindings::md_pdtDataType, &ib),
                              CMetaPointer(fx.mdGetDataType(), &fx)};
  for (const CMetaPointer& mpSource : amp) {
    const std::string str = Write(mpSource, FALSE);
    // Tries each proper prefix, from the empty file to one byte short; the full length is left out
    // because it reads well.
    for (size_t ct = 0; ct < str.size(); ct++) {
      std::string strError;
      const CMetaPointer mp = Read(str.substr(0, ct), &strError);
      EXPECT_EQ(mp.mp_pObject, nullptr) << ct;
      EXPECT_FALSE(strError.empty()) << ct;
      if (mp.mp_pObject != nullptr) mdDelete(mp);
    }
    // Every byte flipped in turn: refused with an error, or read as a whole file whose bindings
    // work like any others (names are looked up, nothing is trusted).
    for (size_t i = 0; i < str.size(); i++) {
      std::string strFlipped = str;
      // The mask is not zero, so the byte always changes: 0x00 becomes 0xA5, for example.
      strFlipped[i] = char(strFlipped[i] ^ 0xA5);
      std::string strError;
      const CMetaPointer mp = Read(strFlipped, &strError);
      // Refusal is a valid outcome here, and so is success: a flip inside a name can still leave a
      // well-formed file.
      if (mp.mp_pObject == nullptr) continue;
      if (mp.mp_pdtType == CInputBindings::md_pdtDataType) {
        CInputBindings& ibRead = *static_cast<CInputBindings*>(mp.mp_pObject);
        ibRead.ResolveBindings();
        ibRead.PollValues();
        ibRead.SubstituteCommands("{C0} {C1} {C2}");
        // Runs one index past each end: with three commands, -1 to 3. Binding 0 may be missing as
        // well, and both cases must be answered without a bad access.
        for (INDEX iCommand = -1; iCommand <= ibRead.GetCommandsCount(); iCommand++) {
          ibRead.GetCommandBindingControl(iCommand, 0);
        }
      }
      mdDelete(mp);
    }
    const std::string strText = Write(mpSource, TRUE);
    // Each cut loses at least the last closing brace, without which the text is incomplete; a cut
    // after it could still read whole. With that brace at position 100, the lengths tried are 0,
    // 3, 6 and so on up to 96.
    for (size_t ct = 0; ct + 1 < strText.rfind('}'); ct += 3) {
      std::string strError;
      const CMetaPointer mp = Read(strText.substr(0, ct), &strError);
      EXPECT_EQ(mp.mp_pObject, nullptr) << ct;
      if (mp.mp_pObject != nullptr) mdDelete(mp);
    }
  }
}

}  // namespace
}  // namespace DrovaneEngine
