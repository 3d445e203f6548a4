// libES exports its public interface and the platform's, not its internal helpers: every name
// of namespace ES in the library's dynamic symbol table is declared in a public header.
#include "ESTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace EST {
namespace {

std::string PublicHeaders() {
  std::string text;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(ES_SOURCE_DIR) + "/include/ES"))
    if (entry.is_regular_file()) text += ReadBytes(entry.path().string());
  return text;
}

// The first name after "ES::" of every dynamic symbol the library defines.
std::set<std::string> ExportedNames() {
  std::set<std::string> names;
  std::string command = "nm -D --defined-only -C '" + std::string(ES_BINARY_DIR) + "/src/libES.so'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  static const std::regex kName(R"((?:^|[^A-Za-z0-9_:])ES::([A-Za-z_][A-Za-z0-9_]*))");
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    // Only what is defined in namespace ES itself: "ES::Name..." after the type letter and the
    // optional "vtable for " and the like.
    std::smatch match;
    std::string symbol = text.size() > 19 ? text.substr(19) : text;
    for (const char* prefix : {"typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ", "guard variable for "})
      if (symbol.rfind(prefix, 0) == 0) symbol = symbol.substr(std::string(prefix).size());
    if (symbol.rfind("ES::", 0) == 0 && std::regex_search(symbol, match, kName)) names.insert(match[1]);
  }
  pclose(pipe);
  return names;
}

TEST(Exports, OnlyPublicNamesOfNamespaceESAreExported) {
  std::set<std::string> exported = ExportedNames();
  ASSERT_FALSE(exported.empty()) << "nm found no symbols";
  EXPECT_TRUE(exported.count("Value") && exported.count("World") && exported.count("Universe"));
  std::string headers = PublicHeaders();
  for (const std::string& name : exported)
    EXPECT_TRUE(std::regex_search(headers, std::regex("\\b" + name + "\\b"))) << "ES::" << name << " is internal";
}

}  // namespace
}  // namespace EST
