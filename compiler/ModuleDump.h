// A text dump of the types, instances and entity classes a compile put into a script module,
// one line per item in module order, for tests and for looking at what a source declares.
#pragma once

#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CScriptModule;

// Lines of the dump, each ending in "\n":
//   class <name> size=<n> base=<base|-> flags=<hex> glue=<hex> ver=<n> [editor=..] [alias=..]
//     member <name>: <type> @<offset> flags=<hex> [id=..] [group=..] [label=..] [context=..]
//       [hint <name>="<value>" ...]
//     hint <name>="<value>"
//     component <name>: <type> "<file>"
//     functions: / states: / latents: <instances of the class tables>
//   function [<owner>::]<name> -> <result> (<arguments as stored>) flags=<hex>
//   state <name> owner=<class> base=<state|-> labels=<names>
//     functions: <the state function table; "-" for an empty entry>
//   latent <owner>::<name> (<arguments>) parts=<Begin>,<Run>,<Abort>
//   enum <name> flags=<0|1>: <entry>=<value> ["<label>"], ...
//   pointer|reference|smartpointer|handle|typedef <name> -> <target>
//   container <name> kind=<n> size=<n> -> <element>
//   instance <name>
//   entityclass <id> <entity class> <properties class>
// With bAddresses, labels get "@<address>/<depth>" and script-code instances " @<address>":
// they depend on the code that bodies generate.
CString sccDumpModuleTypes(const CScriptModule& mod, BOOL bAddresses = FALSE);

}  // namespace DrovaneEngine
