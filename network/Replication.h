// The member walkers of entity replication: an update is the list of (member index, value)
// pairs of the replicated members that differ from a baseline, packed by the network packer.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "world/entities/NetworkHooks.h"

namespace DrovaneEngine {

// The string table that string indexes of IDENT and resource members refer to while a walker
// runs (set by the caller around the call, null otherwise); while net_paiStringIndexes is set,
// every string index written (or, in collect mode, read) is appended to it. In collect mode the
// reader stores nothing.
extern CStringArray* net_psaStringArray;
extern CStaticStackArray<INDEX>* net_paiStringIndexes;
extern BOOL net_bReadUpdateCollectStrings;

// The most members an update can address: the index travels as one byte.
constexpr INDEX NET_MAX_REPLICATED_MEMBERS = 256;

// Prepares the packer and writes the object's replicated members that differ from the
// baseline's, then finishes the packer. A class without replicated members leaves it empty.
void netWriteUpdateObject(CMetaPointer mpObject, CMetaPointer mpBaseline);
// (netReadUpdateObject and netCopyObject: world/entities/NetworkHooks.h.) The reader takes the packer as
// loaded and rewound; a member index outside the class's list is reported and ends the update,
// and a value cut off by the end of the data is not stored.

// Baselines whose updates may be acknowledged out of order, or given up as lost though they
// arrived, keep two numbers per replicated member (arrays of the member count, -1 at first):
// the general number of the batch that set the member last, and the number of a lost batch
// that carried it (the receiver may or may not hold that value: the member is in doubt).
// Reading an update of batch slGeneral sets only members no newer batch has set, and clears
// the doubt of every member it carries that is older; a late acknowledgement never takes a
// member back.
void netReadUpdateObjectSince(CMetaPointer mpObject, SLONG* aslGenerals, SLONG* aslDoubts, SLONG slGeneral);
// Marks every member the packed update carries as in doubt since batch slGeneral; stores nothing.
void netMarkUpdateMembers(CMetaPointer mpObject, SLONG* aslDoubts, SLONG slGeneral);
// As netWriteUpdateObject, and every member in doubt is written even when it equals the
// baseline's (aslDoubts may be null).
void netWriteUpdateObjectForced(CMetaPointer mpObject, CMetaPointer mpBaseline, const SLONG* aslDoubts);
// The number of members an update of the type addresses (at most 256; 0 without any).
INDEX netCountReplicatedMembers(CDataType* pdt);

// A FLOAT member's value on the wire: round(value x 256) to the nearest integer (ties to even),
// saturated at the SLONG range; NaN goes as 0.
SLONG netQuantiseFloat(FLOAT f);

}  // namespace DrovaneEngine
