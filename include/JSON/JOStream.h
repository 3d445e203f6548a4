// Writes one JSON object, member by member, in the order the members are added.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "MOX/MOXUnicodeString.h"

namespace JSON {

class JOStream {
 public:
  JOStream();
  JOStream(const JOStream& iOther);
  JOStream& operator=(const JOStream& iOther);
  ~JOStream();

  // Each Add appends a member (a name added twice appears twice). A null name adds nothing.
  // Texts are written as JSON strings, escaped as RFC 8259 requires; a null const char* value
  // is written as null; a double that is not finite is written as null.
  JOStream& Add(const char* iName, const MOXUnicodeString& iValue);
  JOStream& Add(const char* iName, const char* iValue);
  JOStream& Add(const char* iName, int iValue);
  JOStream& Add(const char* iName, unsigned int iValue);
  JOStream& Add(const char* iName, long iValue);
  JOStream& Add(const char* iName, unsigned long iValue);
  JOStream& Add(const char* iName, long long iValue);
  JOStream& Add(const char* iName, unsigned long long iValue);
  JOStream& Add(const char* iName, double iValue);
  JOStream& Add(const char* iName, bool iValue);
  JOStream& Add(const char* iName, const JOStream& iValue);
  JOStream& Add(const char* iName, const std::vector<int>& iValues);
  JOStream& Add(const char* iName, const std::vector<JOStream>& iValues);
  JOStream& Add(const char* iName, const std::vector<MOXUnicodeString>& iValues);

  // The object's text, compact (no spaces): {"a":1,"b":"x"}.
  MOXUnicodeString Stringify() const;
  std::string StringifyUTF8() const;

 private:
  JOStream& AddRaw(const char* iName, std::string iJson);

  std::vector<std::pair<std::string, std::string>> members_;  // escaped name, value's JSON text
};

}  // namespace JSON
