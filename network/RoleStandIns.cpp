// The answers tests install for the roles' calls when no such role is current.
#include "Core/Reset.h"
#include "network/Neighbours.h"
#include "world/entities/NetworkHooks.h"

namespace DrovaneEngine {

namespace {
CRoleStandIns _rsStandIns;
void ResetRoleStandIns() { _rsStandIns = CRoleStandIns(); }
CResetHook _rhRoleStandIns(&ResetRoleStandIns);
}  // namespace

CRoleStandIns& netRoleStandIns() { return _rsStandIns; }

}  // namespace DrovaneEngine
