// The CPU profiler of a universe and the profiles it records, saved as ".cpuprofile" files.
#pragma once

#include "ES/ESExport.h"
#include "ES/ESForward.h"
#include "MOX/MOXUnicodeString.h"

namespace v8 {
class CpuProfile;
}

namespace ES {

class CpuProfile;

// One per universe (Universe::GetCpuProfiler), made and freed by the universe. It holds only
// the universe; the engine's own profiler is created on first use, when the isolate exists.
class ES_EXPORT CpuProfiler {
 public:
  CpuProfiler(const CpuProfiler& other) = default;
  CpuProfiler& operator=(const CpuProfiler& other) = default;
  CpuProfiler& operator=(CpuProfiler&& other) = default;

  // Starting a title that is already running is ignored, as the engine does.
  void StartProfiling(const MOXUnicodeString& title, bool recordSamples);
  // The finished run of that title; a profile holding nothing when no run has that title.
  CpuProfile StopProfiling(const MOXUnicodeString& title);
  // Marks the embedder idle (or busy) for the samples taken while a run is active.
  void SetIdle(bool idle);
  // Takes effect for runs started afterwards; the engine's default is 1000 microseconds.
  void SetSamplingInterval(int microseconds);

 private:
  friend class V8Universe;
  explicit CpuProfiler(Universe* universe) : universe_(universe) {}
  // Stops the runs still going, then frees the engine's profiler of that universe (and with it
  // every profile it recorded).
  static void ReleaseEngineProfiler(Universe* universe);

  Universe* universe_;
};

// A finished run. The engine owns the recorded data; it lives until the universe is disposed.
class ES_EXPORT CpuProfile {
 public:
  CpuProfile(const CpuProfile& other) = default;
  CpuProfile& operator=(const CpuProfile& other) = default;

  // The two ".cpuprofile" forms. The tree form ("head" with nested "children", 1-based lines
  // and columns, "startTime" 0 and "endTime" the run's length in seconds, "timestamps" in
  // microseconds since the start) is what DevTools' older loader reads. The nodes form is what
  // current viewers read: "nodes" (each with "id", "callFrame" {functionName, scriptId, url,
  // 0-based lineNumber and columnNumber}, "hitCount" and the ids of its "children"), "samples",
  // "timeDeltas" (microseconds since the sample before, the first since "startTime"), and
  // "startTime"/"endTime" in the engine's microseconds; "url" is a file:// URL of the script's
  // absolute path.
  enum EFormat { kTreeFormat, kNodesFormat };

  // The profile in the tree form; empty text for an empty profile.
  MOXUnicodeString ToJSON() const;
  MOXUnicodeString ToJSON(EFormat format) const;
  // Writes name.cpuprofile into the profile folder ("ES_PROFILER_OUT", else "TEMP", else "TMPDIR", else the
  // current folder, as they were when the library was loaded); an empty name gives
  // ESCpuProfile_1, _2, ... in turn. The form is the tree form unless "ES_PROFILER_FORMAT" was
  // "nodes" when the library was loaded. False for an empty profile; false with one log line
  // when the file cannot be written whole.
  bool Save(const MOXUnicodeString& name) const;
  bool Save(const MOXUnicodeString& name, EFormat format) const;

 private:
  friend class CpuProfiler;
  CpuProfile(const v8::CpuProfile* profile, Universe* universe) : universe_(universe), profile_(profile) {}

  Universe* universe_;
  const v8::CpuProfile* profile_;
};

}  // namespace ES
