// Module paths (module/local path/file.js, optionally under "QZ/") and the readers of script
// and data files found along the script-visible list require.paths.
#pragma once

#include "ES/ESExport.h"
#include "ES/ESForward.h"
#include "MOX/MOXUnicodeString.h"

namespace ES {

// mod/sub/file.js gives module "mod", name "file", extension "js". False without a name or an
// extension.
ES_EXPORT bool DecodePath(const MOXUnicodeString& path, MOXUnicodeString& module, MOXUnicodeString& name,
                          MOXUnicodeString& extension);
// Whether the path's extension is "js" in any case; name receives the decoded file name.
ES_EXPORT bool IsAJSPath(const MOXUnicodeString& path, MOXUnicodeString* name);
// Reads path relative to each folder of require.paths in turn (pieces joined with a backslash;
// both separators are accepted). The found path, given to the engine as the script's name, has
// the platform's separators.
ES_EXPORT bool ReadFileInWebApp(World& world, const MOXUnicodeString& path, MOXUnicodeString& content,
                                MOXUnicodeString* foundPath, bool* plainRead);
// A path that names a file as given (absolute, or from the current folder) is that file. Any
// other is searched as ReadFileInWebApp does, dropping a leading "QZ/", and falling back on the
// module's ".index.mk" (Windows line ends accepted) to find the bundle that contains the
// requested source. False for an empty path, and for a folder or an unreadable file named as
// given; the log says why.
ES_EXPORT bool ReadJSInWebApp(World& world, const MOXUnicodeString& path, MOXUnicodeString& content,
                              MOXUnicodeString* foundPath, bool* plainRead);
// The plain reader: every byte of the file (zero bytes included) as narrow text. False when the
// file is absent, a folder or unreadable; all but absence are logged with the reason.
ES_EXPORT bool MOXReadTextStreamBase(const MOXUnicodeString& path, MOXUnicodeString& content);

}  // namespace ES

// Reads a text file, plainly or (when "MemoryCheckCoverage" is set and plainRead is not true)
// through the coverage instrumenter.
ES_EXPORT bool MOXReadTextStream(const MOXUnicodeString& path, MOXUnicodeString& content, bool* plainRead);
