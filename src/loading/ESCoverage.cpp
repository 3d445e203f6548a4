/*
 * Passes script files and coverage data to an instrumenter library that is looked up by name at
 * run time. One exported C function takes a path and hands back the instrumented text; another
 * takes the world's coverage as JSON. A missing library, a missing symbol or a negative status
 * ends as false.
 */
#include "loading/ESCoverage.h"

#include <cstdlib>
#include <memory>

#include "ES/Exception.h"
#include "ES/Value.h"
#include "ES/World.h"
#include "HX/Library.h"
#include "MOX/MOXEnv.h"

namespace ES {

namespace {

const char* const kInstrumenter = "Corvalisk";

typedef int (*InstrumentFunction)(const char* path, char** instrumentedSource);
typedef int (*CollectFunction)(const char* coverageJson);

// The instrumenter is loaded for each use and released right after, so a host may replace it
// between runs.
std::unique_ptr<HX::Library> LoadInstrumenter() {
  return std::unique_ptr<HX::Library>(HX::Library::CreateLibrary(kInstrumenter, true));
}

}  // namespace

bool IsCoverageEnabled() { return MOXGetEnv("MemoryCheckCoverage") != nullptr; }

bool MOXReatTextStreamForCoverage(const MOXUnicodeString& path, MOXUnicodeString& content) {
  content = MOXUnicodeString();
  std::unique_ptr<HX::Library> library = LoadInstrumenter();
  if (!library) return false;
  InstrumentFunction instrument = reinterpret_cast<InstrumentFunction>(library->GetSymbolPtr("MCInstrument"));
  if (!instrument) return false;
  char* output = nullptr;
  int status = instrument(path.ConvertToChar(), &output);
  // The text is copied and freed after the library is gone, so it must lie in C heap memory that
  // free accepts, not in the library's own storage.
  library.reset();
  // Only a successful call hands over a buffer.
  if (status < 0 || !output) return false;
  content = MOXUnicodeString(output);
  free(output);
  return true;
}

bool CollectCoverage(World& world) {
  Exception exception;
  Value coverage = world.Evaluate("JSON.stringify(__coverage__);", &exception);
  // In a world where no __coverage__ was defined the evaluation throws, and the library is then
  // not loaded at all.
  if (exception.IsValued()) return false;
  MOXUnicodeString json = coverage.ToString();
  std::unique_ptr<HX::Library> library = LoadInstrumenter();
  if (!library) return false;
  CollectFunction collect = reinterpret_cast<CollectFunction>(library->GetSymbolPtr("MCCollect"));
  if (!collect) return false;
  return collect(json.ConvertToChar()) >= 0;
}

}  // namespace ES
