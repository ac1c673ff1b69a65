// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header; start-up
// calls the units in the order of its central list, through the table that
// engine/DeclarationTable.cpp fills with the prototypes below. A new unit goes here and in that
// list.
#pragma once

namespace DrovaneEngine {

void mdDeclareClientInterface();
void mdDeclareCommunicationInterface();
void mdDeclareDemo();
void mdDeclareNetwork();
void mdDeclareNetworkSession();
void mdDeclareNetworkStats();
void mdDeclareServerInterface();
void mdDeclareOnline();

}  // namespace DrovaneEngine
