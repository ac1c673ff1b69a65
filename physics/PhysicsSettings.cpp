// The physics settings, their defaults, their declarations and their reset for tests.
#include "physics/PhysicsSettings.h"

#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Holds the tunable values of the physics step as plain globals, which other physics code reads
// directly. Two functions register them as settings in two groups, each skipping its group if it
// is already registered. The defaults stand a second time in the reset hook, so a default changed
// here has to be changed there too. The initialisers are constants, so the values are in place
// before the hook object is constructed.
BOOL phy_bFrictionIndex = 1;
INDEX phy_iSolverSubsteps = 10;
FLOAT phy_fSubstepSize = 0.01f;
FLOAT phy_fJointFriction = 0.0f;
BOOL phy_bSleeping = 1;
FLOAT phy_fLinearVelocityThreshold = 0.031622775f;  // the FLOAT nearest sqrt(0.001)
FLOAT phy_fAngularVelocityThreshold = 0.031622775f;
// Higher than the ordinary threshold, so quick-sleep bodies settle sooner: at a speed of 0.05 such
// a body counts as still, while another one, measured against 0.0316, counts as moving.
FLOAT phy_fQuickSleepLinearVelocityThreshold = 0.1f;
FLOAT phy_fQuickSleepAngularVelocityThreshold = 0.70710677f;  // the FLOAT nearest sqrt(0.5)
FLOAT phy_fSleepDelta = 0.5f;
FLOAT phy_fGlobalCsp = 0.0f;
FLOAT phy_fBallCsp = 0.0f;
FLOAT phy_fGlobalSp = 0.2f;
FLOAT phy_fLimitSp = 0.2f;
BOOL phy_bTunnelingProtection = 1;
BOOL phy_bContactReduction = 1;
// ClusterContactGroup treats values below 1 as 1. A cluster keeps at most five contacts, so with 3
// a group of 40 contacts shrinks to 15 or fewer.
BOOL phy_iContactClusters = 3;
BOOL phy_bAdaptiveIterations = 1;
BOOL phy_iEquationOrder = 2;
FLOAT phy_fSolutionThreshold = 0.1f;
INDEX phy_iAccIterations = 10;
FLOAT phy_fSORFactor = 1.0f;
BOOL phy_bWarmStarting = 1;
// WarmStartContact cancels this factor for a contact found again by a restore scale of 1 / 0.9,
// about 1.11; a factor outside the open range 0 to 1 gives a scale of 1.
FLOAT phy_fWarmStartFactor = 0.9f;
BOOL phy_bTransferAngularMomentum = 0;

namespace {

// A setting missing from this list would carry a changed value past the reset.
CResetHook _rhPhysicsSettings([] {
  phy_bFrictionIndex = 1;
  phy_iSolverSubsteps = 10;
  phy_fSubstepSize = 0.01f;
  phy_fJointFriction = 0.0f;
  phy_bSleeping = 1;
  phy_fLinearVelocityThreshold = 0.031622775f;
  phy_fAngularVelocityThreshold = 0.031622775f;
  phy_fQuickSleepLinearVelocityThreshold = 0.1f;
  phy_fQuickSleepAngularVelocityThreshold = 0.70710677f;
  phy_fSleepDelta = 0.5f;
  phy_fGlobalCsp = 0.0f;
  phy_fBallCsp = 0.0f;
  phy_fGlobalSp = 0.2f;
  phy_fLimitSp = 0.2f;
  phy_bTunnelingProtection = 1;
  phy_bContactReduction = 1;
  phy_iContactClusters = 3;
  phy_bAdaptiveIterations = 1;
  phy_iEquationOrder = 2;
  phy_fSolutionThreshold = 0.1f;
  phy_iAccIterations = 10;
  phy_fSORFactor = 1.0f;
  phy_bWarmStarting = 1;
  phy_fWarmStartFactor = 0.9f;
  phy_bTransferAngularMomentum = 0;
});

constexpr ULONG PHY_CONSOLE = DIF_CONSOLE;
constexpr ULONG PHY_PERSISTENT = DIF_CONSOLE | DIF_PERSISTENT;

}  // namespace

// The first name stands for the whole group in the test below, so the group has to be registered
// in one call.
void phyDeclareDomainSettings() {
  if (mdFindDataByName("phy_bFrictionIndex") != nullptr) {
    return;  // a second start-up in the same process
  }
  MD_SETTING(phy_bFrictionIndex, "BOOL", PHY_CONSOLE, "");
  MD_SETTING(phy_iSolverSubsteps, "INDEX", PHY_CONSOLE, "");
  MD_SETTING(phy_fSubstepSize, "FLOAT", PHY_CONSOLE, "");
  MD_SETTING(phy_fJointFriction, "FLOAT", PHY_CONSOLE, "");
  MD_SETTING(phy_bSleeping, "BOOL", PHY_CONSOLE, "");
  MD_SETTING(phy_fLinearVelocityThreshold, "FLOAT", PHY_CONSOLE, "");
  MD_SETTING(phy_fAngularVelocityThreshold, "FLOAT", PHY_CONSOLE, "");
  MD_SETTING(phy_fQuickSleepLinearVelocityThreshold, "FLOAT", PHY_CONSOLE, "");
  MD_SETTING(phy_fQuickSleepAngularVelocityThreshold, "FLOAT", PHY_CONSOLE, "");
  MD_SETTING(phy_fSleepDelta, "FLOAT", PHY_CONSOLE, "");
  MD_SETTING(phy_fGlobalCsp, "FLOAT", PHY_CONSOLE, "");
  MD_SETTING(phy_fBallCsp, "FLOAT", PHY_CONSOLE, "");
  MD_SETTING(phy_fGlobalSp, "FLOAT", PHY_CONSOLE, "");
  MD_SETTING(phy_fLimitSp, "FLOAT", PHY_CONSOLE, "");
  MD_SETTING(phy_bTunnelingProtection, "BOOL", PHY_CONSOLE, "");
  MD_SETTING(phy_bContactReduction, "BOOL", PHY_PERSISTENT, "");
  MD_SETTING(phy_iContactClusters, "BOOL", PHY_CONSOLE, "");
}

// Tests a name of its own, so this group does not depend on whether the other was declared first.
void mdDeclareClusterSolverSettings() {
  if (mdFindDataByName("phy_bAdaptiveIterations") != nullptr) {
    return;
  }
  MD_SETTING(phy_bAdaptiveIterations, "BOOL", PHY_CONSOLE, "");
  MD_SETTING(phy_iEquationOrder, "BOOL", PHY_CONSOLE, "");
  MD_SETTING(phy_fSolutionThreshold, "FLOAT", PHY_CONSOLE, "");
  MD_SETTING(phy_iAccIterations, "INDEX", PHY_CONSOLE, "");
  MD_SETTING(phy_fSORFactor, "FLOAT", PHY_CONSOLE, "");
  MD_SETTING(phy_bWarmStarting, "BOOL", PHY_PERSISTENT, "");
  MD_SETTING(phy_fWarmStartFactor, "FLOAT", PHY_PERSISTENT, "");
  MD_SETTING(phy_bTransferAngularMomentum, "BOOL", PHY_CONSOLE, "");
}

}  // namespace DrovaneEngine
