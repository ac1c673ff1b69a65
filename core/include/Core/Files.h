// File functions over soft paths: existence, folder listings, times, sizes, deletion, folder
// creation and numbered file names.
#pragma once

#include "Core/Containers.h"
#include "Core/Stream.h"  // the file settings that streams obey: fil_iWriteCacheSize and others
#include "Core/String.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Soft paths name files relative to the application root ("Bin/...", "Content/...", "Temp/...").
// "/" separates components and "\" is accepted; a leading "./" is dropped. Components ".." and
// a leading "/" are refused: a soft path never leaves the root. Each component is matched
// exactly first, then without regard to ASCII case (the first match in byte order wins). A path
// that starts with "$" is a hard path: the rest is an operating-system path, used unchanged.
// Functions below treat a refused path as a missing file.

// Stored for the settings list; there are no archives on this build, so it changes nothing.
extern BOOL fil_bPreferZips;

// A file (not a folder) exists.
BOOL filExists(const char* strFileName);
// The same as filExists: every file is on disk on this build.
BOOL filExistsOnDisk(const char* strFileName);
// A folder exists.
BOOL filIsDirectory(const char* strDirName);
// Replaces astrFiles by the files (not folders) of one folder whose names match strPattern
// (strMatches: "*" and "?", case-free), as soft paths "<dir>/<name>", sorted by byte order.
// Not recursive. A missing folder gives an empty list.
void filFindFiles(const char* strDir, const char* strPattern, CStringArray& astrFiles);
// The executable's folder as a soft path ending in "/" ("Bin/"), "" when it is the root itself,
// or a "$" hard path when the executable lies outside the root.
CString filGetSoftExePath();
// The modification time in the UTC form of Time (high 32 bits: seconds since 1970). Throws a
// CFileException when the file is missing.
Time filGetFileTime_t(const char* strFileName);
// Bytes of a file, -1 when it is missing or a folder; saturates at 0x7FFFFFFF.
SLONG filGetFileSize(const char* strFileName);
// Deletes a file; throws a CFileException when that fails.
void filDeleteFile_t(const char* strFileName);
// Creates every folder of the path up to its last "/" ("Temp/Shots/" makes that folder;
// "Temp/Shots/a.png" makes the file's folder). FALSE with a warning when one cannot be made.
BOOL filCreateDirectoryPath(const CString& strPath);
// The pattern with its last run of ctDigits digits before the extension replaced by the lowest
// number whose file does not exist ("Temp/Dump_0000.log" gives "Temp/Dump_0000.log",
// "Temp/Dump_0001.log", ...). Creates the folder. Throws when the pattern has no such run, when
// ctDigits is not 1..9, when the folder cannot be made, and when every number is taken.
CString filCreateAvailableFileName_t(const char* strPattern, INDEX ctDigits);
// The absolute operating-system path of a soft path ("" when the path is refused); a hard path
// is returned without its "$".
CString filSoftToHardPath(const CString& strSoftPath);

}  // namespace DrovaneEngine
