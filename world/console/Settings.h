// Settings files, configuration files and command-line settings: reading them into the queue of
// batched commands, running the queue as console commands, and writing the settings file.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// The instance flag of a setting that holds a password or key (beside Core's DIF_* flags): the
// console never shows its value, so assigning or reading it leaves it in neither the output nor
// the log; such settings are never persistent.
constexpr ULONG DIF_SECRET = 0x10;

// The host's entry points. The host chooses the file names; the engine itself only calls
// vmExecuteBatchedCommands, after declaring each meta-data module.

// Remembers the name as the settings file (where vmSaveCvars writes); when the file exists,
// queues its sections and runs the queue.
void vmLoadCvars(const char* strFileName);
// Runs the queue (vmExecuteBatchedCommands).
void vmApplyLoadedCvarValues();
// Queues the sections of a configuration file and runs the queue.
void vmProcessConfigFile(const char* strFileName);
// Queues every "+name value" pair of the command line (from argument 1 on) and runs the queue.
void vmProcessCmdArgs();
// Runs the queued sections whose module is declared (or "Global") and the command-line pairs
// whose setting is found: settings-file sections first (as one batch, errors not reported),
// then configuration sections one by one, then the pairs. The rest stays queued.
void vmExecuteBatchedCommands();
// Writes the persistent settings of every module, then the sections still queued, to the file
// last given to vmLoadCvars (beside it when that file could not be read), replacing it whole
// at the end. Nothing while stealth mode is on.
void vmSaveCvars();

// ---- The pieces, for the host's tools and the tests ----

// One section of a settings or configuration file.
struct CSettingsSection {
  CString ss_strName;  // the identifier between "[" and "]"
  CString ss_strText;  // the text after "]" up to the next section, as the file holds it
};

// Splits a file's text into sections. A "[" ends a section when it is the first token of its
// line or directly follows the section's "]"; any other "[" (an array index) is text. Throws
// CSimpleException on a malformed text ("Expected '['", "Expected identifier", "Expected ']'")
// or a lexer error; the sections before the error are in asecSections by then. An empty text
// gives no section.
void vmSplitSections_t(const char* strSourceName, const char* strText,
                       CStaticStackArray<CSettingsSection>& asecSections);

// Queues the "+name value" pairs of an argument list (argument 0, the program, is skipped);
// a "+name" without a following argument gets the empty value.
void vmQueueCmdArgs(INDEX ctArgs, const char* const* astrArgs);

// The settings-file text of one value: "name = value;\n" lines, for arrays one per element
// ("name[i]"), for classes one per member except temporary ones ("name.member"); "" for a type
// that has no text. A null type or address gives "" and a guard breach.
CString vmFormatSettingText(const char* strName, const CMetaPointer& mp);

// TRUE when the text's braces pair up (strings and comments aside), so that wrapping it in
// "{\n" ... "\n}\n" gives exactly one block: a section cannot close the block it runs in.
// FALSE also for a text the lexer rejects.
BOOL vmIsSingleBlockText(const char* strText);

// The name last given to vmLoadCvars ("" before the first).
const CString& vmGetSettingsFileName();
// Where vmSaveCvars writes: the settings file, or, when the last vmLoadCvars found that file
// but could not read it whole, the file beside it with ".new" appended (the one it could not
// read is left as the user saved it).
CString vmGetSettingsSaveFileName();

}  // namespace DrovaneEngine
