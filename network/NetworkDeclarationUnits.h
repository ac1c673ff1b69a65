// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header, which
// declares every unit of the list below. network/NetworkDeclarationTable.cpp fills the units'
// entries of start-up's table from the same list; start-up calls them in the order of its
// central list (startup/DeclarationUnits.h). A new unit goes into this list and the central one.
#pragma once

#define NETWORK_DECLARATION_UNITS(X) \
  X(mdDeclareClientInterface)        \
  X(mdDeclareCommunicationInterface) \
  X(mdDeclareDemo)                   \
  X(mdDeclareNetwork)                \
  X(mdDeclareNetworkSession)         \
  X(mdDeclareNetworkStats)           \
  X(mdDeclareServerInterface)        \
  X(mdDeclareOnline)

namespace DrovaneEngine {

#define NETWORK_DECLARE_UNIT_PROTOTYPE(fn) void fn();
NETWORK_DECLARATION_UNITS(NETWORK_DECLARE_UNIT_PROTOTYPE)
#undef NETWORK_DECLARE_UNIT_PROTOTYPE

}  // namespace DrovaneEngine
