// Translation of user-visible texts written as "<prefix><Module>.<Key>=<default text>".
#pragma once

#include "Core/String.h"

namespace DrovaneEngine {

// Settings (module "Core").
extern CString str_strTransPrefix;    // the prefix of translatable texts; "ZIZA" is accepted too
extern CString str_strLocaleDir;      // folder of the tables "<locale>.txt", under the root
extern CString str_strCurrentLocale;  // "" uses the default texts

// The current locale's text for "Module.Key", or the default text after "=" when it has none.
// A text without the form comes back unchanged (null gives ""). The result points into the
// caller's text or into a table, and tables are never freed, so it stays valid as long as the
// caller's text does. Safe from any thread.
const char* strTranslate(const char* strText);

// Sets the current locale and loads its table "<locale dir><locale>.txt": lines "Module.Key=text"
// with the escapes \n, \t and \\; lines starting with "#" are comments. A missing file gives
// one warning and the default texts. The new table replaces the old one atomically.
void strReloadTransTables(CString strLocale);

}  // namespace DrovaneEngine
