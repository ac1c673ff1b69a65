// The message catalogue: the concrete network messages and the session parameters.
#pragma once

#include "Core/Math.h"
#include "Core/String.h"
#include "network/NetworkMessage.h"

namespace DrovaneEngine {

// What a receiver tells its peer about how it wants to be served. 36 bytes.
struct CSessionParams {
  INDEX sp_iMaxBPS;            // bytes per second
  Handle<CEntity> sp_hAvatar;  // does not travel
  Vector3f sp_vAvatarPosition;
  BOOL sp_bPublicSlotFree = FALSE;   // filled by the server
  BOOL sp_bPrivateSlotFree = FALSE;  // filled by the server
  BOOL sp_bPauseRequested = FALSE;
  BOOL sp_bPaused = FALSE;

  CSessionParams();
  // Positions within 0.3 units count as the same, so small movements send nothing.
  bool operator==(const CSessionParams& sp) const;
  bool operator!=(const CSessionParams& sp) const { return !(*this == sp); }
};
static_assert(sizeof(CSessionParams) == 36);

// The operations every concrete message overrides.
#define NET_MESSAGE_OPERATIONS(C)                             \
  C();                                                        \
  C(const C& nm);                                             \
  C& operator=(const C& nm);                                  \
  ~C() override;                                              \
  void Copy(const CObject* pOther) override;                  \
  CObject* Clone() const override;                            \
  void Clear() override;                                      \
  void AcquireData() override;                                \
  BOOL IsReliable() const override;                           \
  SLONG GetMaxSize() const override;                          \
  void DumpToLog() const override;                            \
  void Pack(UBYTE*& pubCursor, SLONG slSize) const override;  \
  BOOL Unpack(UBYTE*& pubCursor, SLONG slRemaining) override; \
  void PackToStream_t(CStream& strm) const override;          \
  void UnpackFromStream_t(CStream& strm) override

class CNMConnectRequest : public CNetworkMessage {
 public:
  CString cr_strPassword;
  CString cr_strCoreVersion;
  SLONG cr_slMaxBPS = 0;  // not on the wire: the receiver holds its own value
  ULONG cr_ulFlags = 0;   // bit 0 private (VIP) request, bit 1 observer request
  NET_MESSAGE_OPERATIONS(CNMConnectRequest);
  void SetData(BOOL bPrivate, BOOL bObserver);
  BOOL IsPrivateRequest() const { return (cr_ulFlags & 1) != 0; }
  BOOL IsObserverRequest() const { return (cr_ulFlags & 2) != 0; }
};

class CNMConnectResponse : public CNetworkMessage {
 public:
  BOOL crs_bAccepted = FALSE;
  INDEX crs_iClientIndex = -1;  // travels as an unsigned byte
  CString crs_strCoreVersion;
  CString crs_strDescription;
  CString crs_strWorldName;
  Time crs_tmSimulationTime{0};
  NET_MESSAGE_OPERATIONS(CNMConnectResponse);
  void SetData(BOOL bAccepted, const CString& strWorldName, const CString& strDescription,
               SLONG slClientIndex);
};

class CNMDisconnect : public CNetworkMessage {
 public:
  CString dc_strReason;
  NET_MESSAGE_OPERATIONS(CNMDisconnect);
  void SetData(const CString& strReason);
};

class CNMSessionParams : public CNetworkMessage {
 public:
  CSessionParams nsp_spParams;
  NET_MESSAGE_OPERATIONS(CNMSessionParams);
  void SetData(const CSessionParams& sp);
};

// One remapped entity: its id and the sender's handle of it.
struct CRemapListEntry {
  ULONG rle_ulEntityID = ULONG(-1);
  ULONG rle_ulHandle = 0;
};

class CNMRemapList : public CNetworkMessage {
 public:
  static constexpr INDEX RL_MAXENTRIES = 50;
  INDEX rl_ctEntries = 0;
  CRemapListEntry rl_arleEntries[RL_MAXENTRIES];
  NET_MESSAGE_OPERATIONS(CNMRemapList);
  // Takes at most RL_MAXENTRIES entries; returns how many it took.
  SLONG SetData(SLONG ctEntries, const CRemapListEntry* arle);
};

class CNMModuleIndex : public CNetworkMessage {
 public:
  INDEX mi_iModuleIndex = -1;  // travels as a signed byte
  CString mi_strModuleName;
  NET_MESSAGE_OPERATIONS(CNMModuleIndex);
  void SetData(SLONG slIndex, CString strName);
};

class CNMStringIndex : public CNetworkMessage {
 public:
  INDEX si_iStringIndex = -1;
  CString si_strText;
  NET_MESSAGE_OPERATIONS(CNMStringIndex);
  void SetData(SLONG slIndex, CString strText);
};

class CNMCreateEntity : public CNetworkMessage {
 public:
  Handle<CEntity> ce_hEntity;
  ULONG ce_ulTemplateID = ULONG(-1);
  INDEX ce_iModuleIndex = -1;   // travels as an unsigned byte
  SLONG ce_slClassID = -1;      // the entity class resource's id in the module's file
  INDEX ce_ctDataSize = -1;     // below 256; -1 or 0: no data
  UBYTE* ce_pubData = nullptr;  // owned; null without data
  NET_MESSAGE_OPERATIONS(CNMCreateEntity);
  Handle<CEntity> GetTargetEntity() const override { return ce_hEntity; }
  // The data is what the packer holds.
  void SetData(Handle<CEntity> hEntity, ULONG ulTemplateID, SLONG slModuleIndex, SLONG slClassID);
  INDEX GetDataSize() const { return ce_pubData != nullptr && ce_ctDataSize > 0 ? ce_ctDataSize : 0; }
};

class CNMDeleteEntity : public CNetworkMessage {
 public:
  Handle<CEntity> de_hEntity;
  NET_MESSAGE_OPERATIONS(CNMDeleteEntity);
  Handle<CEntity> GetTargetEntity() const override { return de_hEntity; }
};

class CNMUpdateEntity : public CNetworkMessage {
 public:
  Handle<CEntity> ue_hEntity;
  INDEX ue_ctDataSize = -1;     // below 256; -1 or 0: no data
  UBYTE* ue_pubData = nullptr;  // owned; null without data
  NET_MESSAGE_OPERATIONS(CNMUpdateEntity);
  Handle<CEntity> GetTargetEntity() const override { return ue_hEntity; }
  // The data is what the packer holds.
  void SetData(Handle<CEntity> hEntity);
  INDEX GetDataSize() const { return ue_pubData != nullptr && ue_ctDataSize > 0 ? ue_ctDataSize : 0; }
};

// The same fields and layout as an update; reliable.
class CNMInitialUpdate : public CNMUpdateEntity {
 public:
  CNMInitialUpdate();
  CNMInitialUpdate(const CNMInitialUpdate& nm);
  CNMInitialUpdate& operator=(const CNMInitialUpdate& nm);
  CObject* Clone() const override;
  void Clear() override;
  BOOL IsReliable() const override { return TRUE; }
};

// The reliable and the unreliable remote call share fields, layout and behaviour.
#define NET_RPC_MESSAGE(C)                                                                              \
  class C : public CNetworkMessage {                                                                    \
   public:                                                                                              \
    Handle<CEntity> rpc_hTarget;                                                                        \
    SLONG rpc_slFunctionIndex = -1;                                                                     \
    INDEX rpc_ctArgumentSize = 0;                                                                       \
    UBYTE* rpc_pubArguments = nullptr; /* owned; null without arguments */                              \
    BOOL rpc_bScript;                  /* 1: a script function, 0: a native one */                      \
    NET_MESSAGE_OPERATIONS(C);                                                                          \
    Handle<CEntity> GetTargetEntity() const override { return rpc_hTarget; }                            \
    void SetData(BOOL bScript, Handle<CEntity> hTarget, SLONG slFunctionIndex, CStream& strmArguments); \
    INDEX GetArgumentSize() const {                                                                     \
      return rpc_pubArguments != nullptr && rpc_ctArgumentSize > 0 ? rpc_ctArgumentSize : 0;            \
    }                                                                                                   \
  }
NET_RPC_MESSAGE(CNMReliableRPC);
NET_RPC_MESSAGE(CNMUnreliableRPC);
#undef NET_RPC_MESSAGE

class CNMKeepAlive : public CNetworkMessage {
 public:
  NET_MESSAGE_OPERATIONS(CNMKeepAlive);
};

class CNMReliableKeepAlive : public CNMKeepAlive {
 public:
  CNMReliableKeepAlive();
  CNMReliableKeepAlive(const CNMReliableKeepAlive& nm);
  CNMReliableKeepAlive& operator=(const CNMReliableKeepAlive& nm);
  CObject* Clone() const override;
  void Clear() override;
  BOOL IsReliable() const override { return TRUE; }
};

class CNMPreWorldChange : public CNetworkMessage {
 public:
  CString pwc_strWorldName;
  NET_MESSAGE_OPERATIONS(CNMPreWorldChange);
  void SetData(const CString& strWorldName);
};

class CNMPostWorldChange : public CNetworkMessage {
 public:
  BOOL powc_bSuccess = FALSE;
  NET_MESSAGE_OPERATIONS(CNMPostWorldChange);
  void SetData(const BOOL& bSuccess);
};

#undef NET_MESSAGE_OPERATIONS

}  // namespace DrovaneEngine
