// The phy_* settings that tune the physics step: contact reduction, substeps, the iterative
// solver, sleeping, tunnelling protection and the default stiffness and softness of rows.
// They are read at every use, so a change from the console takes effect at the next one.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

// Declared by the physics domain's declaration function, in this order.
extern BOOL phy_bFrictionIndex;                        // friction rows are bounded by their normal row
extern INDEX phy_iSolverSubsteps;                      // the last island's substep count
extern FLOAT phy_fSubstepSize;                         // seconds per substep of islands of 2+ bodies
extern FLOAT phy_fJointFriction;                       // bounds of the joints' friction rows
extern BOOL phy_bSleeping;
extern FLOAT phy_fLinearVelocityThreshold;             // a body moves while its speed is at least this
extern FLOAT phy_fAngularVelocityThreshold;
extern FLOAT phy_fQuickSleepLinearVelocityThreshold;   // the same for ASF_QUICKSLEEP bodies
extern FLOAT phy_fQuickSleepAngularVelocityThreshold;
extern FLOAT phy_fSleepDelta;                          // seconds without movement before sleeping
extern FLOAT phy_fGlobalCsp;                           // softness every row is reset to
extern FLOAT phy_fBallCsp;                             // relative softness of ball-type rows
extern FLOAT phy_fGlobalSp;                            // fraction of a joint's error fixed per substep
extern FLOAT phy_fLimitSp;                             // the same for joint limits
extern BOOL phy_bTunnelingProtection;
extern BOOL phy_bContactReduction;
extern BOOL phy_iContactClusters;                      // a count, declared BOOL: all 32 bits kept
// Declared by the cluster solver's declaration function, in this order.
extern BOOL phy_bAdaptiveIterations;
extern BOOL phy_iEquationOrder;                        // an order code 0..3, declared BOOL: all 32 bits kept
extern FLOAT phy_fSolutionThreshold;
extern INDEX phy_iAccIterations;                       // most sweeps per substep
extern FLOAT phy_fSORFactor;
extern BOOL phy_bWarmStarting;
extern FLOAT phy_fWarmStartFactor;
extern BOOL phy_bTransferAngularMomentum;

// The first seventeen, for the physics domain's declaration function.
void phyDeclareDomainSettings();

}  // namespace DrovaneEngine
