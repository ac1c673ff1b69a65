// The fixture of the input tests: a started input registry over the scripted keyboard and mouse
// source, the test clocks, and scripted devices registered after the engine's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Reset.h"
#include "Core/Time.h"
#include "media/Input.h"
#include "platform/KbdMouse.h"
#include "tests/support/ScriptedInputDevice.h"

namespace DrovaneEngine {

// Gives each test a started input registry that runs on scripted input and a clock moved by hand.
// The scripted source and test clocks go in before inpStartup, so the engine's own devices start
// on them, and TearDown resets the engine. The fixture owns the added devices in apsid while the
// registry gets plain pointers, so they live until the fixture itself is destroyed, after
// TearDown.
class InputFixture : public ::testing::Test {
 protected:
  CPlatformScriptedKbdMouse kms;
  std::vector<std::unique_ptr<CScriptedInputDevice>> apsid;

  void SetUp() override {
    plfSetKbdMouseSource(&kms);
    timSetTestClocks(TRUE);
    timSetTestUptime(Time::FromSeconds(100.0f));
    inpStartup();
  }
  void TearDown() override { corResetForTests(); }

  // Without strDesc the name doubles as the description. The returned reference survives later
  // calls, because a growing vector moves the unique_ptrs, not the devices.
  CScriptedInputDevice& AddDevice(const char* strName, std::vector<std::string> astrControls,
                                  const char* strDesc = nullptr) {
    apsid.push_back(std::make_unique<CScriptedInputDevice>(strName, strDesc != nullptr ? strDesc : strName,
                                                           std::move(astrControls)));
    inpRegisterDevice(apsid.back().get());
    return *apsid.back();
  }
  static void Advance(DOUBLE dSeconds) { timAdvanceTestUptime(Time::FromSecondsD(dSeconds)); }
  static std::vector<std::string> Lines(const CStringArray& astr) {
    std::vector<std::string> a;
    for (INDEX i = 0; i < astr.Count(); i++) a.push_back(astr[i].c_str());
    return a;
  }
  static bool HasLine(const CStringArray& astr, const std::string& strPart) {
    for (INDEX i = 0; i < astr.Count(); i++) {
      if (std::string(astr[i].c_str()).find(strPart) != std::string::npos) return true;
    }
    return false;
  }
};

}  // namespace DrovaneEngine
