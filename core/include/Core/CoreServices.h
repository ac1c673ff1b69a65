// The base library's own service records, all automatic in "Group.Application".
#pragma once

#include "Core/Service.h"

namespace DrovaneEngine {

extern CService _svc_MultiThreading_System;  // level 1: creates the task pool / shuts it down
extern CService _svc_MultiThreading;         // level 2: nothing / waits for the queued tasks
extern CService _svc_Resource;               // level 3: nothing / frees the unused stock
extern CService _svc_ResourceLoader;         // level 4
extern CService _svc_ResourceBrowseInfo;     // level 5
extern CService _svc_PerFrameUpdates;        // level 6: installs the stealth lock / removes it
extern CService _svc_Window_System;          // level 7
extern CService _svc_Window;                 // level 8: creates the workbench window / destroys it

}  // namespace DrovaneEngine
